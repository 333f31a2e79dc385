// The films file reader: the first half of the initialisation phase.
#pragma once

#include <cstdint>
#include <cstdio>

// Reads the open films file to its end and closes it: skips the header up to
// the exact line "%%DATABASE", then fills film_table and star_table from the
// body's tokens, links every film's cast in file order and sets
// known_star_count. Stops the run (the file stays open) on a file with no marker
// line, a read error, a token longer than MAX_NAME_LENGTH, or a 3001st film,
// 3001st star or 51st cast entry. A star token before the first film is ignored.
void load_films(FILE* films_file);

// Records every pair of film f's cast in link_matrix, both ways, as film f;
// a later film overwrites an earlier one's index for the same pair.
void link_cast(int32_t f);
