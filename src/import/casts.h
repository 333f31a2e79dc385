// Putting the casts together: the credits kept while the tables were read,
// in any order, become each film's cast in cast_table.
#pragma once

#include <cstdint>

// Fills cast_table and every film's cast_begin and cast_count from
// credit_table, each cast ordered by the credits' ordering (the order they
// were read in where two are equal), and counts each person's credits.
// A person credited twice in one film is kept once, at the first place.
// Empties credit_table. Returns the number of credits dropped as repeats.
uint64_t build_casts();
