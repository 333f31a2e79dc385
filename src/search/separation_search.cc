// Breadth-first separation search over the dense link matrix.
#include "search/separation_search.h"

#include <cstring>

#include "driver/tables.h"

namespace {

constexpr int32_t STEP = 4;                  // matrix entries tested at once for "no link at all"
constexpr uint64_t NO_LINKS = ~uint64_t{0};  // STEP entries that are all NO_LINK

int32_t queue_head;  // slot being expanded
int32_t queue_last;  // last filled slot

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

// Expands the star in slot queue_head in ascending star index; true when the
// search is over. Most entries of a row are NO_LINK, so the row is read STEP
// entries at a time and only a step holding a link is looked at entry by entry.
bool expand(const int16_t* row) {
  int32_t j = 0;
  for (; j + STEP <= known_star_count; j += STEP) {
    uint64_t step;
    std::memcpy(&step, row + j, sizeof step);
    if (step == NO_LINKS) continue;
    for (int32_t k = j; k < j + STEP; ++k) {
      if (row[k] != NO_LINK && star_table[k].mark > MARK_DONE && reach(k)) return true;
    }
  }
  for (; j < known_star_count; ++j) {
    if (row[j] != NO_LINK && star_table[j].mark > MARK_DONE && reach(j)) return true;
  }
  return false;
}

}  // namespace

void run_search() {
  queue_head = 0;
  queue_last = 0;
  search_queue[0] = CENTRE;
  parent_slot[0] = -1;
  link_at(CENTRE, CENTRE) = 0;
  star_table[CENTRE].mark = MARK_DONE;  // undoes a MARK_TARGET from the stars file
  do {
    if (expand(&link_matrix[search_queue[queue_head] * MAX_STARS])) return;
    queue_head += 1;
  } while (queue_head <= queue_last);
}
