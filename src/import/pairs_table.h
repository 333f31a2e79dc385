// The pairs source: a two-column table (film, performer), one row per cast
// entry, from any other source of film data.
#pragma once

#include <cstdint>
#include <string>

// What the table gave.
struct PairsCounts {
  uint64_t rows;          // rows read, the header line and empty lines not counted
  uint64_t empty_lines;   // lines with nothing on them, passed over
};

// Reads the table at path into title_table, person_table and credit_table:
// films in order of their first row, each cast in row order. A film or
// performer is its text with white space made into one "_" (its token form),
// so texts that differ only in white space name one film or person; the
// text first met is the one shown. With `header` the first line is skipped.
// Stops on a row of another width than two fields or a field with nothing
// but white space.
void read_pairs(const std::string& path, bool header, PairsCounts& counts);
