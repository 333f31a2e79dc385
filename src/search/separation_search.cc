// Breadth-first separation search over link_bits, the link matrix as bits.
#include "search/separation_search.h"

#include <bit>

#include "driver/tables.h"

namespace {

int32_t queue_head;  // slot being expanded
int32_t queue_last;  // last filled slot

// The films file's stars the search has yet to reach (mark above MARK_DONE),
// as bits like a row of link_bits. Expanding a star ands its row of link_bits
// with these, 64 stars at a time, instead of reading its matrix row.
uint64_t unreached[LINK_WORDS];
int32_t unreached_words;  // words of unreached that can hold a set bit

// Takes star j into the queue, reached from queue_head; true when that was the
// last pending target, which ends the search.
bool reach(int32_t j) {
  queue_last += 1;
  search_queue[queue_last] = j;
  parent_slot[queue_last] = queue_head;
  const bool target = star_table[j].mark == MARK_TARGET;
  star_table[j].mark = MARK_DONE;
  if (!target) return false;
  link_at(j, j) = static_cast<int16_t>(-queue_last);
  pending_targets -= 1;
  return pending_targets == 0;
}

// Expands star s: every unreached star it links to is reached, in ascending
// index, and leaves unreached. True when the search is over.
bool expand(int32_t s) {
  const uint64_t* row = link_bits[s];
  bool left = false;  // whether any unreached star is left
  for (int32_t w = 0; w < unreached_words; ++w) {
    uint64_t found = row[w] & unreached[w];
    unreached[w] &= ~found;
    left = left || unreached[w] != 0;
    for (; found != 0; found &= found - 1) {
      if (reach(w * 64 + std::countr_zero(found))) return true;
    }
  }
  return !left;
}

}  // namespace

void run_search() {
  queue_head = 0;
  queue_last = 0;
  search_queue[0] = CENTRE;
  parent_slot[0] = -1;
  link_at(CENTRE, CENTRE) = 0;
  star_table[CENTRE].mark = MARK_DONE;  // undoes a MARK_TARGET from the stars file
  unreached_words = (known_star_count + 63) / 64;
  bool left = false;
  for (int32_t w = 0; w < unreached_words; ++w) unreached[w] = 0;
  for (int32_t j = 0; j < known_star_count; ++j) {
    if (star_table[j].mark > MARK_DONE) {
      unreached[j / 64] |= uint64_t{1} << (j % 64);
      left = true;
    }
  }
  if (!left) return;
  do {
    if (expand(search_queue[queue_head])) return;
    queue_head += 1;
  } while (queue_head <= queue_last);
}
