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

char report_block[REPORT_BLOCK_SIZE];  // report text not yet handed to standard output
size_t report_used;                    // bytes of report_block in use

void hand_over() {
  std::fwrite(report_block, 1, report_used, stdout);
  report_used = 0;
}

void put_bytes(const char* bytes, size_t length) {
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

void print_link(int32_t nearer_out, int32_t nearer_in, int32_t number) {
  const FilmEntry& film = film_table[link_at(nearer_out, nearer_in)];
  put_film_name(film.name);
  put_bytes(" (", 2);
  put_number(number);
  put_bytes(")", 1);
  for (int32_t i = 0; i < film.cast_count; ++i) {
    const int32_t member = film.cast[i];
    put_bytes(member == nearer_out ? "\t+" : member == nearer_in ? "\t*" : "\t ", 2);
    put_text(star_table[member].name);
  }
  put_bytes("\n", 1);
}

void print_entry(int32_t star) {
  put_bytes("yund (", 6);
  if (star_table[star].mark != MARK_DONE) {
    put_text(star_table[star].name);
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
  put_text(star_table[search_queue[chain[0]]].name);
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
  put_text("\n----  Here comes the result for ");
  put_text(star_table[CENTRE].name);
  put_text("  ----\n\n");
  for (int32_t q = 0; q < query_count; ++q) print_entry(query_list[q]);
  hand_over();
}
