// The stars file reader: the last step of the initialisation phase.
#pragma once

#include <cstdio>

// Reads the open stars file to its end and closes it. Every non-empty line is a
// name, of any length, nothing trimmed: it is interned (names in no film get
// indices at or above known_star_count), marked MARK_TARGET and appended to
// query_list; pending_targets counts the distinct films-file stars so named,
// the centre aside. Empty lines ask about nobody. Stops the run on a read
// error, a count past count_limit, or memory that runs out. Runs after
// load_films.
void load_queries(FILE* stars_file);
