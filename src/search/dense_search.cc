// The search over the link bits: the link matrix as bits, for an archive
// that fits it.
#include <bit>
#include <cstdint>

#include "driver/tables.h"
#include "search/search_queue.h"

namespace {

// The films file's stars the search has yet to meet (mark above MARK_DONE),
// as bits like a row of link bits. Expanding a star ands its row of link bits
// with these, 64 stars at a time, instead of reading its matrix row; a star
// met here is taken into the queue at once.
uint64_t unmet[LINK_WORDS];
int32_t unmet_words;  // words of unmet that can hold a set bit

// enqueue for the dense search, kept out of line: the expansion's
// loop over the link bits keeps more in registers with the call than with
// the taking written into it.
[[gnu::noinline]] bool enqueue_from_bits(int32_t j, bool was_target) { return enqueue(j, was_target); }

// Expands star s over the link bits: every unmet star it links to is met
// and taken into the queue, in ascending index. True when the search is over.
bool expand_dense(int32_t s) {
  const uint64_t* row = link_bits_of(s);
  bool left = false;  // whether any unmet star is left
  for (int32_t w = 0; w < unmet_words; ++w) {
    uint64_t found = row[w] & unmet[w];
    unmet[w] &= ~found;
    left = left || unmet[w] != 0;
    for (; found != 0; found &= found - 1) {
      const int32_t j = w * 64 + std::countr_zero(found);
      if (enqueue_from_bits(j, star_table[j].mark == MARK_TARGET)) return true;
    }
  }
  return !left;
}

}  // namespace

void search_dense() {
  link_at(CENTRE, CENTRE) = 0;
  unmet_words = link_words;
  bool left = false;
  for (int32_t w = 0; w < unmet_words; ++w) unmet[w] = 0;
  for (int32_t j = 0; j < known_star_count; ++j) {
    if (star_table[j].mark > MARK_DONE) {
      unmet[j / 64] |= uint64_t{1} << (j % 64);
      left = true;
    }
  }
  if (!left) return;
  do {
    if (expand_dense(search_queue[queue_head])) return;
    queue_head += 1;
  } while (queue_head <= queue_last);
}
