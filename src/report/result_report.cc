// Result report: separation numbers and chains of films, read back from the
// search queue, the parent slots and the link matrix. The text is gathered in
// a block and handed to standard output a block at a time, which writes the
// same bytes as one formatted write per piece at a fraction of the cost.
// Every byte goes through stdio, never past it to a file descriptor, so the
// report keeps its place among whatever else is written to standard output,
// on any stream, a memory stream with no descriptor included. Nothing is
// flushed here: standard output keeps its own buffering.
#include "report/result_report.h"

#include <cstdio>
#include <cstring>

#include "driver/tables.h"

namespace {

// The report's formats, each written as the literal pieces around its fields:
//
//   header          "\n----  Here comes the result for %s  ----\n\n"  the centre
//   unreached star  "yund (%s) = Infinity\n\n"                        the star
//   reached star    "yund (%s) = %d\n"                                the star, its separation
//   link line       "%16s (%d)"                                       the film, the nearer-out star's separation
//                   then per cast member, in cast order, duplicates too:
//                   "\t+%s" the nearer-out star, "\t*%s" the nearer-in star, "\t %s" any other;
//                   then "\n"
//   entry end       "\n"
constexpr char HEADER_OPEN[] = "\n----  Here comes the result for ";
constexpr char HEADER_CLOSE[] = "  ----\n\n";
constexpr char ENTRY_OPEN[] = "yund (";
constexpr char UNREACHED_CLOSE[] = ") = Infinity\n\n";
constexpr char REACHED_MIDDLE[] = ") = ";
constexpr char LINK_NUMBER_OPEN[] = " (";
constexpr char LINK_NUMBER_CLOSE[] = ")";
constexpr char NEARER_OUT_MEMBER[] = "\t+";
constexpr char NEARER_IN_MEMBER[] = "\t*";
constexpr char OTHER_MEMBER[] = "\t ";
constexpr char LINE_END[] = "\n";
constexpr char ENTRY_END[] = "\n";
constexpr int FILM_FIELD_WIDTH = 16;  // a shorter film name is right-aligned in this many bytes

constexpr int MEMBER_MARK_LENGTH = sizeof OTHER_MEMBER - 1;  // bytes of a member's tab and marker
static_assert(sizeof NEARER_OUT_MEMBER - 1 == MEMBER_MARK_LENGTH && sizeof NEARER_IN_MEMBER - 1 == MEMBER_MARK_LENGTH,
              "a kept cast is marked in place, so every member mark has one length");

constexpr int REPORT_BLOCK_SIZE = 1 << 20;    // bytes of report text gathered before a write
constexpr int KEPT_TEXT_SIZE = 4 << 20;       // bytes kept of casts and link lines: ample for ordinary names
constexpr int32_t NOT_KEPT = -1;              // cast_start or line_start of text with no copy kept
constexpr int LONGEST_NUMBER = 11;            // bytes of "%d" for any int32_t: a sign and ten digits

// The most bytes one link line can take. Every name in it comes from a films
// file token, so none is longer than MAX_NAME_LENGTH: the centre, whose name
// may come from the command line, is in a cast only when a token names it.
constexpr size_t LONGEST_LINK_LINE = MAX_NAME_LENGTH + (sizeof LINK_NUMBER_OPEN - 1) + LONGEST_NUMBER +
                                     (sizeof LINK_NUMBER_CLOSE - 1) +
                                     MAX_CAST * (MEMBER_MARK_LENGTH + MAX_NAME_LENGTH) + (sizeof LINE_END - 1);
static_assert(LONGEST_LINK_LINE <= REPORT_BLOCK_SIZE, "a link line must fit one report block");

// Two kinds of report text are written once and then copied, both kept in
// report_text.kept in the order they are first written, while it has room:
// - A film's cast is the same text in every link line that shows the film,
//   but for its two marks. It is kept with every member marked as neither;
//   later showings copy it and mark the linked pair.
// - A whole link line depends only on its nearer-out star: the nearer-in star
//   is that star's parent, the film is the pair's link and the number is the
//   star's separation. It is kept whole, and every later entry through the
//   same star copies it.
// Text that finds the kept text full is written afresh at every showing. A
// copy is taken from the report text just written, so there is one writer of
// every piece and a kept copy cannot differ from a fresh one. A line is
// written afresh only with room for LONGEST_LINK_LINE left in the block, so
// it and its cast lie whole there when they are copied.
//
// Block and kept text are one stretch on a large-page boundary (where the
// system has large pages, all static storage is advised for them): on a full
// archive the report first touches a few megabytes of it, and on ordinary
// pages those page faults cost about what copying the kept lines saves.
struct ReportText {
  char block[REPORT_BLOCK_SIZE];  // report text not yet handed to standard output
  char kept[KEPT_TEXT_SIZE];      // kept casts and link lines
};
alignas(LARGE_PAGE_ALIGNMENT) ReportText report_text;
size_t report_used;      // bytes of report_text.block in use
int32_t kept_text_used;  // bytes of report_text.kept in use

int32_t cast_start[MAX_FILMS];                // where film f's kept cast starts in report_text.kept, or NOT_KEPT
int32_t cast_length[MAX_FILMS];               // bytes of film f's kept cast
uint16_t member_offset[MAX_FILMS][MAX_CAST];  // offset of each cast member's mark in it
static_assert(MAX_CAST * (MEMBER_MARK_LENGTH + LINE_BUFFER_SIZE) <= 65535, "member offsets must fit 16 bits");
int32_t line_start[MAX_STARS];   // where queue slot k's kept link line starts in report_text.kept, or NOT_KEPT
int32_t line_length[MAX_STARS];  // bytes of queue slot k's kept link line

size_t star_name_length[MAX_STARS];  // strlen of every star's name, measured once per report


void hand_over() {
  std::fwrite(report_text.block, 1, report_used, stdout);
  report_used = 0;
}

void put_bytes(const char* bytes, size_t length) {
  // Most pieces fit the room left: one copy, no loop.
  if (length <= sizeof report_text.block - report_used) {
    std::memcpy(report_text.block + report_used, bytes, length);
    report_used += length;
    return;
  }
  while (length > 0) {
    if (report_used == sizeof report_text.block) hand_over();
    size_t take = sizeof report_text.block - report_used;
    if (take > length) take = length;
    std::memcpy(report_text.block + report_used, bytes, take);
    report_used += take;
    bytes += take;
    length -= take;
  }
}

// A literal piece of a format, its length taken from the literal.
template <size_t N>
void put_literal(const char (&piece)[N]) {
  put_bytes(piece, N - 1);
}

void put_text(const char* text) { put_bytes(text, std::strlen(text)); }

void put_star_name(int32_t star) { put_bytes(star_table[star].name, star_name_length[star]); }

void put_number(int32_t number) {
  char digits[LONGEST_NUMBER + 1];
  const int length = std::snprintf(digits, sizeof digits, "%d", number);
  put_bytes(digits, static_cast<size_t>(length));
}

// "%16s": leading blanks up to the field width in bytes; a longer name whole.
void put_film_name(const char* name) {
  static const char blanks[FILM_FIELD_WIDTH + 1] = "                ";
  const size_t length = std::strlen(name);
  if (length < FILM_FIELD_WIDTH) put_bytes(blanks, FILM_FIELD_WIDTH - length);
  put_bytes(name, length);
}

// Keeps a copy of the report text from report_text.block[since] to the end,
// written with no hand_over in between, at the end of the kept text. Returns
// where it starts there, or NOT_KEPT when it does not fit.
int32_t keep_written(size_t since) {
  const size_t length = report_used - since;
  if (length > static_cast<size_t>(KEPT_TEXT_SIZE - kept_text_used)) return NOT_KEPT;
  const int32_t start = kept_text_used;
  std::memcpy(report_text.kept + start, report_text.block + since, length);
  kept_text_used += static_cast<int32_t>(length);
  return start;
}

// The one writer of a cast member: its mark for the linked pair, then its name.
void put_member(int32_t member, int32_t nearer_out, int32_t nearer_in) {
  if (member == nearer_out) {
    put_literal(NEARER_OUT_MEMBER);
  } else if (member == nearer_in) {
    put_literal(NEARER_IN_MEMBER);
  } else {
    put_literal(OTHER_MEMBER);
  }
  put_star_name(member);
}

// Writes film f's cast with the pair marked, inside a link line being written
// afresh: from the kept copy when there is one, otherwise member by member,
// keeping a copy if the kept text has room.
void put_cast(int32_t f, int32_t nearer_out, int32_t nearer_in) {
  const FilmEntry& film = film_table[f];
  if (cast_start[f] != NOT_KEPT) {
    const size_t length = static_cast<size_t>(cast_length[f]);
    char* const cast = report_text.block + report_used;
    std::memcpy(cast, report_text.kept + cast_start[f], length);
    report_used += length;
    // A star listed twice in a cast is marked at every place it stands.
    for (int32_t i = 0; i < film.cast_count; ++i) {
      if (film.cast[i] == nearer_out) std::memcpy(cast + member_offset[f][i], NEARER_OUT_MEMBER, MEMBER_MARK_LENGTH);
      if (film.cast[i] == nearer_in) std::memcpy(cast + member_offset[f][i], NEARER_IN_MEMBER, MEMBER_MARK_LENGTH);
    }
    return;
  }
  const size_t written = report_used;
  for (int32_t i = 0; i < film.cast_count; ++i) {
    member_offset[f][i] = static_cast<uint16_t>(report_used - written);
    put_member(film.cast[i], nearer_out, nearer_in);
  }
  const int32_t start = keep_written(written);
  if (start == NOT_KEPT) return;
  for (int32_t i = 0; i < film.cast_count; ++i) {
    std::memcpy(report_text.kept + start + member_offset[f][i], OTHER_MEMBER, MEMBER_MARK_LENGTH);
  }
  cast_start[f] = start;
  cast_length[f] = kept_text_used - start;
}

void write_link_line(int32_t nearer_out, int32_t nearer_in, int32_t number) {
  const int32_t f = link_at(nearer_out, nearer_in);
  put_film_name(film_table[f].name);
  put_literal(LINK_NUMBER_OPEN);
  put_number(number);
  put_literal(LINK_NUMBER_CLOSE);
  put_cast(f, nearer_out, nearer_in);
  put_literal(LINE_END);
}

// Writes the link line of queue slot k, whose star is at separation number:
// a copy of the kept line when there is one, otherwise written and kept.
void put_link_line(int32_t k, int32_t number) {
  if (line_start[k] != NOT_KEPT) {
    put_bytes(report_text.kept + line_start[k], static_cast<size_t>(line_length[k]));
    return;
  }
  if (LONGEST_LINK_LINE > sizeof report_text.block - report_used) hand_over();
  const size_t written = report_used;
  write_link_line(search_queue[k], search_queue[parent_slot[k]], number);
  const int32_t start = keep_written(written);
  if (start == NOT_KEPT) return;
  line_start[k] = start;
  line_length[k] = kept_text_used - start;
}

void print_entry(int32_t star) {
  put_literal(ENTRY_OPEN);
  put_star_name(star);
  if (star_table[star].mark != MARK_DONE) {
    put_literal(UNREACHED_CLOSE);
    return;
  }
  // chain[0] is the star's own queue slot, then each parent slot down to 0.
  static int32_t chain[MAX_STARS];
  chain[0] = -link_at(star, star);
  int32_t links = 0;
  while (chain[links] != 0) {
    chain[links + 1] = parent_slot[chain[links]];
    links += 1;
  }
  put_literal(REACHED_MIDDLE);
  put_number(links);
  put_literal(LINE_END);
  for (int32_t m = 0; m < links; ++m) put_link_line(chain[m], links - m);
  put_literal(ENTRY_END);
}

}  // namespace

void print_report() {
  report_used = 0;
  kept_text_used = 0;
  for (int32_t f = 0; f < film_count; ++f) cast_start[f] = NOT_KEPT;
  for (int32_t k = 0; k < MAX_STARS; ++k) line_start[k] = NOT_KEPT;
  for (int32_t star = 0; star < star_count; ++star) star_name_length[star] = std::strlen(star_table[star].name);
  put_literal(HEADER_OPEN);
  put_text(star_table[CENTRE].name);
  put_literal(HEADER_CLOSE);
  for (int32_t q = 0; q < query_count; ++q) print_entry(query_list[q]);
  hand_over();
}
