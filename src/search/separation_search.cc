// Breadth-first separation search over the dense link matrix.
#include "search/separation_search.h"

#include "driver/tables.h"

void run_search() {
  int32_t queue_head = 0;
  int32_t queue_last = 0;
  search_queue[0] = CENTRE;
  parent_slot[0] = -1;
  link_at(CENTRE, CENTRE) = 0;
  star_table[CENTRE].mark = MARK_DONE;  // undoes a MARK_TARGET from the stars file
  do {
    const int32_t star = search_queue[queue_head];
    const int16_t* row = &link_matrix[star * MAX_STARS];
    for (int32_t j = 0; j < known_star_count; ++j) {
      if (star_table[j].mark <= MARK_DONE || row[j] == NO_LINK) continue;
      queue_last += 1;
      search_queue[queue_last] = j;
      parent_slot[queue_last] = queue_head;
      if (star_table[j].mark == MARK_TARGET) {
        star_table[j].mark = MARK_DONE;
        link_at(j, j) = static_cast<int16_t>(-queue_last);
        pending_targets -= 1;
        if (pending_targets == 0) return;
      }
      star_table[j].mark = MARK_DONE;
    }
    queue_head += 1;
  } while (queue_head <= queue_last);
}
