// The films file reader: the first half of the initialisation phase.
#pragma once

#include <cstdio>

// Reads the open films file to its end and closes it: skips the header up to
// the exact line "%%DATABASE", then fills film_table and star_table from the
// body's tokens and sets known_star_count; the co-star links are built once
// the stars file is read too (link_all_films). Names, casts and tables of
// any size are taken; the run stops (the file stays open) on a file with no
// marker line, a read error, a count past count_limit, or memory that runs
// out. A star token before the first film is ignored.
void load_films(FILE* films_file);
