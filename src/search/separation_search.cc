// The calculation phase: the queue set up from the centre, then the search
// that fits the archive's links.
#include "search/separation_search.h"

#include "driver/tables.h"
#include "search/search_queue.h"

int32_t queue_head;
int32_t queue_last;

void run_search() {
  queue_head = 0;
  queue_last = 0;
  search_queue[0] = CENTRE;
  parent_slot[0] = -1;
  star_table[CENTRE].mark = MARK_DONE;  // undoes a MARK_TARGET from the stars file
  if (dense_links) {
    search_dense();
  } else {
    search_film_lists();
  }
}
