// Result report: separation numbers and chains of films, read back from the
// search queue, the parent slots and the link matrix.
#include "report/result_report.h"

#include <cstdio>

#include "driver/tables.h"

namespace {

void print_link(int32_t nearer_out, int32_t nearer_in, int32_t number) {
  const FilmEntry& film = film_table[link_at(nearer_out, nearer_in)];
  std::printf("%16s (%d)", film.name, number);
  for (int32_t i = 0; i < film.cast_count; ++i) {
    const int32_t member = film.cast[i];
    const char marker = member == nearer_out ? '+' : member == nearer_in ? '*' : ' ';
    std::printf("\t%c%s", marker, star_table[member].name);
  }
  std::printf("\n");
}

void print_entry(int32_t star) {
  if (star_table[star].mark != MARK_DONE) {
    std::printf("yund (%s) = Infinity\n\n", star_table[star].name);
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
  std::printf("yund (%s) = %d\n", star_table[search_queue[chain[0]]].name, links);
  for (int32_t m = 0; m < links; ++m) {
    print_link(search_queue[chain[m]], search_queue[chain[m + 1]], links - m);
  }
  std::printf("\n");
}

}  // namespace

void print_report() {
  std::printf("\n----  Here comes the result for %s  ----\n\n", star_table[CENTRE].name);
  for (int32_t q = 0; q < query_count; ++q) print_entry(query_list[q]);
}
