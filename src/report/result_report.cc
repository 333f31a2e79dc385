// Result report: separation numbers and chains of films, read back from the
// search queue, the parent slots and the link matrix. The text is assembled in
// one large block and handed to standard output a block at a time, which
// writes the same bytes as one formatted write per piece at a fraction of the
// cost. Nothing is flushed here: standard output keeps its own buffering.
#include "report/result_report.h"

#include <cstdio>
#include <cstring>

#include "driver/tables.h"

namespace {

constexpr int REPORT_BLOCK_SIZE = 1 << 20;  // bytes of report text gathered before a write
constexpr int FILM_FIELD_WIDTH = 16;        // a film name is right-aligned in this many bytes
constexpr int CAST_TEXT_SIZE = 4 << 20;     // bytes kept of films' rendered casts: ample for casts of ordinary names
constexpr int32_t NOT_RENDERED = -1;        // cast_text_start of a film not rendered yet
constexpr int32_t NOT_KEPT = -2;            // cast_text_start of a film whose cast did not fit

// A film's cast is the same text in every link line that shows the film, but
// for its two markers. It is rendered once, with blank markers, into
// cast_text; a link line copies it whole and sets the two markers.
char cast_text[CAST_TEXT_SIZE];               // rendered casts, "\t Name" per member
int32_t cast_text_used;                       // bytes of cast_text in use
int32_t cast_text_start[MAX_FILMS];           // where film f's cast starts in cast_text
int32_t cast_text_length[MAX_FILMS];          // bytes of film f's rendered cast
uint16_t marker_offset[MAX_FILMS][MAX_CAST];  // offset of each cast member's marker in it
static_assert(MAX_CAST * (2 + LINE_BUFFER_SIZE) <= 65535, "marker offsets must fit 16 bits");

char report_block[REPORT_BLOCK_SIZE];  // report text not yet handed to standard output
size_t report_used;                    // bytes of report_block in use
size_t star_name_length[MAX_STARS];    // strlen of every star's name, measured once per report

void hand_over() {
  std::fwrite(report_block, 1, report_used, stdout);
  report_used = 0;
}

void put_bytes(const char* bytes, size_t length) {
  // Most pieces fit the room left: one copy, no loop.
  if (length <= sizeof report_block - report_used) {
    std::memcpy(report_block + report_used, bytes, length);
    report_used += length;
    return;
  }
  while (length > 0) {
    if (report_used == sizeof report_block) hand_over();
    size_t take = sizeof report_block - report_used;
    if (take > length) take = length;
    std::memcpy(report_block + report_used, bytes, take);
    report_used += take;
    bytes += take;
    length -= take;
  }
}

void put_text(const char* text) { put_bytes(text, std::strlen(text)); }

void put_number(int32_t number) {
  char digits[16];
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

// Renders film f's cast into cast_text unless it is there already or no
// longer fits; films that do not fit are written member by member instead.
void render_cast(int32_t f) {
  if (cast_text_start[f] != NOT_RENDERED) return;
  const FilmEntry& film = film_table[f];
  size_t length = 0;
  for (int32_t i = 0; i < film.cast_count; ++i) length += 2 + star_name_length[film.cast[i]];
  if (length > static_cast<size_t>(CAST_TEXT_SIZE - cast_text_used)) {
    cast_text_start[f] = NOT_KEPT;
    return;
  }
  char* text = cast_text + cast_text_used;
  size_t at = 0;
  for (int32_t i = 0; i < film.cast_count; ++i) {
    const int32_t member = film.cast[i];
    text[at] = '\t';
    text[at + 1] = ' ';
    marker_offset[f][i] = static_cast<uint16_t>(at + 1);
    std::memcpy(text + at + 2, star_table[member].name, star_name_length[member]);
    at += 2 + star_name_length[member];
  }
  cast_text_start[f] = cast_text_used;
  cast_text_length[f] = static_cast<int32_t>(length);
  cast_text_used += static_cast<int32_t>(length);
}

void put_cast(int32_t f, int32_t nearer_out, int32_t nearer_in) {
  const FilmEntry& film = film_table[f];
  render_cast(f);
  if (cast_text_start[f] == NOT_KEPT) {
    for (int32_t i = 0; i < film.cast_count; ++i) {
      const int32_t member = film.cast[i];
      put_bytes(member == nearer_out ? "\t+" : member == nearer_in ? "\t*" : "\t ", 2);
      put_bytes(star_table[member].name, star_name_length[member]);
    }
    return;
  }
  const size_t length = static_cast<size_t>(cast_text_length[f]);
  if (length > sizeof report_block - report_used) hand_over();
  char* line = report_block + report_used;
  std::memcpy(line, cast_text + cast_text_start[f], length);
  report_used += length;
  // A star listed twice in a cast is marked at every place it stands.
  for (int32_t i = 0; i < film.cast_count; ++i) {
    if (film.cast[i] == nearer_out) {
      line[marker_offset[f][i]] = '+';
    } else if (film.cast[i] == nearer_in) {
      line[marker_offset[f][i]] = '*';
    }
  }
}

void print_link(int32_t nearer_out, int32_t nearer_in, int32_t number) {
  const int32_t f = link_at(nearer_out, nearer_in);
  put_film_name(film_table[f].name);
  put_bytes(" (", 2);
  put_number(number);
  put_bytes(")", 1);
  put_cast(f, nearer_out, nearer_in);
  put_bytes("\n", 1);
}

void print_entry(int32_t star) {
  put_bytes("yund (", 6);
  if (star_table[star].mark != MARK_DONE) {
    put_bytes(star_table[star].name, star_name_length[star]);
    put_bytes(") = Infinity\n\n", 14);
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
  const int32_t reached = search_queue[chain[0]];
  put_bytes(star_table[reached].name, star_name_length[reached]);
  put_bytes(") = ", 4);
  put_number(links);
  put_bytes("\n", 1);
  for (int32_t m = 0; m < links; ++m) {
    print_link(search_queue[chain[m]], search_queue[chain[m + 1]], links - m);
  }
  put_bytes("\n", 1);
}

}  // namespace

void print_report() {
  report_used = 0;
  cast_text_used = 0;
  for (int32_t f = 0; f < film_count; ++f) cast_text_start[f] = NOT_RENDERED;
  for (int32_t star = 0; star < star_count; ++star) star_name_length[star] = std::strlen(star_table[star].name);
  put_text("\n----  Here comes the result for ");
  put_text(star_table[CENTRE].name);
  put_text("  ----\n\n");
  for (int32_t q = 0; q < query_count; ++q) print_entry(query_list[q]);
  hand_over();
}
