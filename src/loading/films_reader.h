// The films file reader: the first half of the initialisation phase.
#pragma once

#include <cstdint>
#include <cstdio>

// Reads the open films file to its end and closes it: skips the header up to
// the exact line "%%DATABASE", then fills film_table and star_table from the
// body's tokens, writes every entry of link_matrix (each star's row from its
// films in file order, NO_LINK everywhere else, rows no star uses included) and
// sets known_star_count and linked_rows. Stops the run (the file stays open) on a file with no marker
// line, a read error, a token longer than MAX_NAME_LENGTH, or a 3001st film,
// 3001st star or 51st cast entry. A star token before the first film is ignored.
void load_films(FILE* films_file);

// Enters film f in the film list of every member of its cast, once per cast
// entry, after the films entered before it; load_films then writes each star's
// row of link_matrix from that list. Call it for the films in file order, so
// that a later film overwrites an earlier one's index for the same pair.
void link_cast(int32_t f);
