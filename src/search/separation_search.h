// The calculation phase: breadth-first search from the centre over the links.
#pragma once

// Visits the films file's stars breadth first from CENTRE, taking each
// expanded star's links (its row of link_bits) in ascending star index, so
// every star is reached along the shortest chain whose star indices, read from
// the centre out, come first in dictionary order. Fills search_queue and parent_slot, marks every reached
// star MARK_DONE, and stores each reached target's negated queue slot on its
// diagonal entry (0 for the centre). Stops once pending_targets drops to 0 or
// the queue is exhausted; unreached stars keep their marks.
void run_search();
