// The films file reader: the first half of the initialisation phase.
#pragma once

#include <cstdint>
#include <cstdio>

// Reads the open films file to its end and closes it: skips the header up to
// the exact line "%%DATABASE", then fills film_table and star_table from the
// body's tokens, makes every entry of link_matrix hold its link or NO_LINK
// (each star's row written from its films in file order, rows no star uses
// included), writes link_bits, and sets known_star_count and linked_stars.
// Stops the run (the file stays open) on a file with no marker line, a read
// error, a token longer than MAX_NAME_LENGTH, or a 3001st film, 3001st star or
// 51st cast entry. A star token before the first film is ignored.
void load_films(FILE* films_file);
