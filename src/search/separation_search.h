// The calculation phase: breadth-first search from the centre over the links.
#pragma once

// Visits the films file's stars breadth first from CENTRE, reaching each
// expanded star's unreached co-stars in ascending star index, so every star is
// reached along the shortest chain whose star indices, read from the centre
// out, come first in dictionary order. Fills search_queue and parent_slot and
// marks every reached target MARK_DONE. With dense_links it takes the links from
// the link bits and stores each reached target's negated queue slot on its
// diagonal entry of the link matrix (0 for the centre); without, it takes them
// from the film lists and casts, and stores each reached target's slot in
// target_slot and the linking film of every slot in link_film: the last film
// in the file that holds both stars. Stops once pending_targets drops to 0 or
// the queue is exhausted; unreached targets and every star nobody asked about
// keep their marks.
void run_search();
