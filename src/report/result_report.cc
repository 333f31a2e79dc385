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

#include "driver/large_pages.h"
#include "driver/prefetch.h"
#include "driver/run_stop.h"
#include "driver/storage.h"
#include "driver/tables.h"

namespace {

// The report's formats, each written as the literal pieces around its fields:
//
//   header          "\n----  Here comes the result for %s  ----\n\n"  the centre
//   unreached star  "yund (%s) = Infinity\n\n"                        the star
//   reached star    "yund (%s) = %d\n"                                the star, its separation
//   link line       "%16s (%d)"                                       the film, the farther star's separation
//                   then per cast member, in cast order, duplicates too:
//                   "\t+%s" the farther star, "\t*%s" the nearer star, "\t %s" any other;
//                   then "\n"
//   entry end       "\n"
constexpr char HEADER_OPEN[] = "\n----  Here comes the result for ";
constexpr char HEADER_CLOSE[] = "  ----\n\n";
constexpr char ENTRY_OPEN[] = "yund (";
constexpr char UNREACHED_CLOSE[] = ") = Infinity\n\n";
constexpr char REACHED_MIDDLE[] = ") = ";
constexpr char LINK_NUMBER_OPEN[] = " (";
constexpr char LINK_NUMBER_CLOSE[] = ")";
constexpr char FARTHER_MEMBER[] = "\t+";
constexpr char NEARER_MEMBER[] = "\t*";
constexpr char OTHER_MEMBER[] = "\t ";
constexpr char LINE_END[] = "\n";
constexpr char ENTRY_END[] = "\n";
constexpr int FILM_FIELD_WIDTH = 16;  // a shorter film name is right-aligned in this many bytes

constexpr int MEMBER_MARK_LENGTH = sizeof OTHER_MEMBER - 1;  // bytes of a member's tab and marker
static_assert(sizeof FARTHER_MEMBER - 1 == MEMBER_MARK_LENGTH && sizeof NEARER_MEMBER - 1 == MEMBER_MARK_LENGTH,
              "a kept cast is marked in place, so every member mark has one length");

constexpr int REPORT_BLOCK_SIZE = 1 << 18;    // bytes of report text gathered before a write
constexpr int KEPT_TEXT_SIZE = 4 << 20;       // bytes kept of casts and link lines: ample for ordinary names
constexpr int KEPT_OFFSETS = 1 << 18;         // member offsets kept for the kept casts
constexpr size_t LONGEST_KEPT_PIECE = 1 << 16;  // bytes of the longest cast or link line kept
constexpr int32_t NOT_KEPT = -1;              // start of text with no copy kept
constexpr int LONGEST_NUMBER = 11;            // bytes of "%d" for any int32_t: a sign and ten digits
static_assert(2 * LONGEST_KEPT_PIECE <= REPORT_BLOCK_SIZE, "a kept piece must fit the block with room to spare");

// Two kinds of report text are written once and then copied, both kept in
// report_text.kept in the order they are first written, while it has room:
// - A film's cast is the same text in every link line that shows the film,
//   but for its two marks. It is kept with every member marked as neither;
//   later showings copy it and mark the linked pair.
// - A whole link line depends only on its farther star: the nearer star
//   is that star's parent, the film is the pair's link and the number is the
//   star's separation. It is kept whole, and every later entry through the
//   same star copies it.
// Text that finds the kept text full, that is longer than LONGEST_KEPT_PIECE,
// or that a hand-over to standard output cut in two is written afresh at
// every showing. A copy is taken from the report text just written, so there
// is one writer of every piece and a kept copy cannot differ from a fresh one.
//
// Block, kept text and offsets are one stretch on a large-page boundary,
// advised MADV_HUGEPAGE for a large archive: a full archive's report first
// touches a few megabytes of it, and on ordinary pages those page faults cost
// about what copying the kept lines saves. A small archive's touches a few pages.
struct alignas(LARGE_PAGE_ALIGNMENT) ReportText {
  char block[REPORT_BLOCK_SIZE];    // report text not yet handed to standard output
  char kept[KEPT_TEXT_SIZE];        // kept casts and link lines
  uint32_t offsets[KEPT_OFFSETS];   // offset of each kept cast member's mark in its kept cast
};
ReportText report_text;
size_t report_used;      // bytes of report_text.block in use
int64_t hand_overs;      // hand-overs so far: text written across one cannot be copied from the block
int32_t kept_text_used;  // bytes of report_text.kept in use

struct KeptCast {
  int32_t start;    // where the film's kept cast starts in report_text.kept, or NOT_KEPT
  int32_t length;   // its bytes
  int32_t offsets;  // where the offsets of its members' marks start in kept_offsets
};
struct KeptLine {
  int32_t start;   // where the queue slot's kept link line starts in report_text.kept, or NOT_KEPT
  int32_t length;  // its bytes
};

// Per film and per queue slot; the fixed tables serve an archive within the
// capacities, storage of the archive's size any other.
KeptCast fixed_kept_casts[MAX_FILMS];
KeptLine fixed_kept_lines[MAX_STARS];
KeptCast* kept_casts;
KeptLine* kept_lines;
uint32_t* const kept_offsets = report_text.offsets;
int32_t kept_offsets_used;

// Hands the block's text to standard output (one fwrite) and starts it afresh.
void hand_over() {
  std::fwrite(report_text.block, 1, report_used, stdout);
  report_used = 0;
  hand_overs += 1;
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
// written since hand-over number `hand_overs_before`, at the end of the kept
// text. Returns where it starts there, or NOT_KEPT when it was cut by a
// hand-over, is too long, or does not fit.
int32_t keep_written(size_t since, int64_t hand_overs_before) {
  if (hand_overs != hand_overs_before) return NOT_KEPT;
  const size_t length = report_used - since;
  if (length > LONGEST_KEPT_PIECE || length > static_cast<size_t>(KEPT_TEXT_SIZE - kept_text_used)) return NOT_KEPT;
  const int32_t start = kept_text_used;
  std::memcpy(report_text.kept + start, report_text.block + since, length);
  kept_text_used += static_cast<int32_t>(length);
  return start;
}

// The one writer of a cast member: its mark for the linked pair, then its name.
void put_member(int32_t member, int32_t farther, int32_t nearer) {
  if (member == farther) {
    put_literal(FARTHER_MEMBER);
  } else if (member == nearer) {
    put_literal(NEARER_MEMBER);
  } else {
    put_literal(OTHER_MEMBER);
  }
  put_star_name(member);
}

// Writes film f's kept cast with the pair marked. It is copied whole into
// the block, after a hand-over when the room left is short, so the marks can
// be set in place.
void put_kept_cast(int32_t f, int32_t farther, int32_t nearer) {
  const FilmEntry& film = film_table[f];
  const KeptCast& kept = kept_casts[f];
  const size_t length = static_cast<size_t>(kept.length);
  if (length > sizeof report_text.block - report_used) hand_over();
  char* const cast = report_text.block + report_used;
  std::memcpy(cast, report_text.kept + kept.start, length);
  report_used += length;
  // A star listed twice in a cast is marked at every place it stands.
  const uint32_t* offsets = kept_offsets + kept.offsets;
  for (int32_t i = 0; i < film.cast_count; ++i) {
    if (film.cast[i] == farther) std::memcpy(cast + offsets[i], FARTHER_MEMBER, MEMBER_MARK_LENGTH);
    if (film.cast[i] == nearer) std::memcpy(cast + offsets[i], NEARER_MEMBER, MEMBER_MARK_LENGTH);
  }
}

// Writes film f's cast with the pair marked, inside a link line being written
// afresh: from the kept copy when there is one, otherwise member by member,
// keeping a copy if it is short enough and the kept text has room.
void put_cast(int32_t f, int32_t farther, int32_t nearer) {
  if (kept_casts[f].start != NOT_KEPT) {
    put_kept_cast(f, farther, nearer);
    return;
  }
  const FilmEntry& film = film_table[f];
  // In a large archive the members' entries and names lie at random spots
  // of storage far larger than the caches: all of them are asked for at
  // once, entries first, so their waits overlap instead of coming one
  // after another as the names are written.
  for (int32_t i = 0; i < film.cast_count; ++i) prefetch(&star_table[film.cast[i]]);
  for (int32_t i = 0; i < film.cast_count; ++i) prefetch(star_table[film.cast[i]].name);
  const bool offsets_fit = film.cast_count <= KEPT_OFFSETS - kept_offsets_used;
  uint32_t* const offsets = kept_offsets + kept_offsets_used;
  const size_t written = report_used;
  const int64_t hand_overs_before = hand_overs;
  for (int32_t i = 0; i < film.cast_count; ++i) {
    if (offsets_fit) offsets[i] = static_cast<uint32_t>(report_used - written);
    put_member(film.cast[i], farther, nearer);
  }
  if (!offsets_fit) return;
  const int32_t start = keep_written(written, hand_overs_before);
  if (start == NOT_KEPT) return;
  for (int32_t i = 0; i < film.cast_count; ++i) {
    std::memcpy(report_text.kept + start + offsets[i], OTHER_MEMBER, MEMBER_MARK_LENGTH);
  }
  kept_casts[f] = {start, kept_text_used - start, kept_offsets_used};
  kept_offsets_used += film.cast_count;
}

void write_link_line(int32_t k, int32_t number) {
  const int32_t f = linking_film(k);
  put_film_name(film_table[f].name);
  put_literal(LINK_NUMBER_OPEN);
  put_number(number);
  put_literal(LINK_NUMBER_CLOSE);
  put_cast(f, search_queue[k], search_queue[parent_slot[k]]);
  put_literal(LINE_END);
}

// Writes the link line of queue slot k, whose star is at separation number:
// a copy of the kept line when there is one, otherwise written and kept.
void put_link_line(int32_t k, int32_t number) {
  KeptLine& kept = kept_lines[k];
  if (kept.start != NOT_KEPT) {
    put_bytes(report_text.kept + kept.start, static_cast<size_t>(kept.length));
    return;
  }
  // With room for the longest kept line, a line short enough to keep lies whole in the block.
  if (LONGEST_KEPT_PIECE > sizeof report_text.block - report_used) hand_over();
  const size_t written = report_used;
  const int64_t hand_overs_before = hand_overs;
  write_link_line(k, number);
  const int32_t start = keep_written(written, hand_overs_before);
  if (start == NOT_KEPT) return;
  kept = {start, kept_text_used - start};
}

void print_entry(int32_t star) {
  put_literal(ENTRY_OPEN);
  put_star_name(star);
  if (star_table[star].mark != MARK_DONE) {
    put_literal(UNREACHED_CLOSE);
    return;
  }
  // The chain runs from the star's own queue slot through each parent slot
  // down to 0: walked once for its length, then for its link lines.
  const int32_t first = reached_slot(star);
  int32_t links = 0;
  for (int32_t k = first; k != 0; k = parent_slot[k]) links += 1;
  put_literal(REACHED_MIDDLE);
  put_number(links);
  put_literal(LINE_END);
  int32_t number = links;
  for (int32_t k = first; k != 0; k = parent_slot[k]) put_link_line(k, number--);
  put_literal(ENTRY_END);
}

// Sets the kept-text tables up for this archive, before the first byte of the
// report, so that memory short for them stops the run with no report at all.
void reserve_kept_tables() {
  memory_stop_doing = "writing the report";
  memory_stop_path = "";
  kept_casts = film_count <= MAX_FILMS
                   ? fixed_kept_casts
                   : static_cast<KeptCast*>(lasting_storage(sizeof(KeptCast) * static_cast<size_t>(film_count)));
  kept_lines = known_star_count <= MAX_STARS
                   ? fixed_kept_lines
                   : static_cast<KeptLine*>(lasting_storage(sizeof(KeptLine) * static_cast<size_t>(known_star_count)));
  for (int32_t f = 0; f < film_count; ++f) kept_casts[f].start = NOT_KEPT;
  for (int32_t k = 0; k < known_star_count; ++k) kept_lines[k].start = NOT_KEPT;
}

}  // namespace

void print_report() {
  if (large_pages_pay) prefer_large_pages(&report_text, sizeof report_text);
  reserve_kept_tables();
  report_used = 0;
  hand_overs = 0;
  kept_text_used = 0;
  kept_offsets_used = 0;
  put_literal(HEADER_OPEN);
  put_star_name(CENTRE);
  put_literal(HEADER_CLOSE);
  for (int32_t q = 0; q < query_count; ++q) print_entry(query_list[q]);
  hand_over();
}
