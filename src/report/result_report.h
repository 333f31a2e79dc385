// The output phase: the result text for every asked-about star.
#pragma once

// Writes to standard output the header naming the centre, then one entry per
// query_list entry in order: "Infinity" for a star the search did not reach,
// otherwise its separation number and one line per link, from the star towards
// the centre, with the film that links the pair and its whole cast marked.
// Reads the tables left by run_search and changes nothing.
void print_report();
