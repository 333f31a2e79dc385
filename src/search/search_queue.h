// What the two searches share: the queue of reached stars, and taking a star
// into it.
#pragma once

#include <cstdint>

#include "driver/tables.h"

extern int32_t queue_head;  // slot being expanded
extern int32_t queue_last;  // last filled slot

// Takes star j into the next queue slot, reached from queue_head, and
// records the slot of a target; true when that was the last pending target,
// which ends the search. `was_target` is whether j was a target.
inline bool enqueue(int32_t j, bool was_target) {
  queue_last += 1;
  search_queue[queue_last] = j;
  parent_slot[queue_last] = queue_head;
  if (!was_target) return false;
  star_table[j].mark = MARK_DONE;
  if (dense_links) {
    link_at(j, j) = static_cast<int16_t>(-queue_last);
  } else {
    target_slot[j] = queue_last;
  }
  pending_targets -= 1;
  return pending_targets == 0;
}

// The search over the link bits, for an archive within the link matrix
// (dense_links), and the search over the film lists and casts, for any
// other; each goes on from the queue as run_search sets it up.
void search_dense();
void search_film_lists();
