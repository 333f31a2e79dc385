// Breadth-first separation search over the dense link matrix.
#include "search/separation_search.h"

#include "driver/tables.h"

namespace {

int32_t queue_head;  // slot being expanded
int32_t queue_last;  // last filled slot

// The films file's stars the search has yet to reach (mark above MARK_DONE),
// in ascending star index. Expanding a star only needs to look at these, and
// once the first rings around the centre are reached most rows of an archive
// need a few entries read instead of all of them.
int32_t unreached[MAX_STARS];
int32_t unreached_count;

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

// Expands one star's row of link_matrix: every unreached star it links to is
// reached, in ascending index, and leaves the unreached list, which keeps its
// order. True when the search is over.
bool expand(const int16_t* row) {
  int32_t kept = 0;
  for (int32_t i = 0; i < unreached_count; ++i) {
    const int32_t j = unreached[i];
    if (row[j] == NO_LINK) {
      unreached[kept++] = j;
    } else if (reach(j)) {
      return true;
    }
  }
  unreached_count = kept;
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
  unreached_count = 0;
  for (int32_t j = 0; j < known_star_count; ++j) {
    if (star_table[j].mark > MARK_DONE) unreached[unreached_count++] = j;
  }
  do {
    if (expand(&link_matrix[search_queue[queue_head] * MAX_STARS])) return;
    queue_head += 1;
  } while (queue_head <= queue_last && unreached_count > 0);
}
