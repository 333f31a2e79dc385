// The IMDb source: title.basics, title.principals and name.basics, read in
// that order into title_table, person_table and credit_table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What each IMDb table gave and what was left out of it.
struct ImdbCounts {
  uint64_t title_rows;          // rows of title.basics
  uint64_t other_kinds;         // titles of a kind not asked for
  uint64_t adult_titles;        // adult titles of the kinds asked for, left out
  uint64_t principal_rows;      // rows of title.principals
  uint64_t credits_kept;        // actor, actress and self rows of kept titles
  uint64_t other_categories;    // rows of kept titles in another category (director, writer...)
  uint64_t titles_not_kept;     // rows of titles left out or not in title.basics
  uint64_t name_rows;           // rows of name.basics
  uint64_t people_named;        // people of kept credits that name.basics names
};

// The three files of an IMDb import: found in a folder, or given one by one.
struct ImdbPaths {
  std::string basics;
  std::string principals;
  std::string names;
};

// The files in `folder`: for each table its .tsv.gz, or its .tsv when there
// is no .tsv.gz. Stops with "no title.basics.tsv.gz or title.basics.tsv in
// FOLDER" (and so on) when neither is there.
ImdbPaths imdb_paths_in(const std::string& folder);

// Reads title.basics: one film in title_table per title whose titleType is
// one of `kinds`, adult titles (isAdult 1) only with `adult`, in file order,
// keyed by tconst in film_keys; its text is primaryTitle and " (startYear)"
// when there is a year, empty when there is no title. Stops on a table
// without the columns tconst, titleType, primaryTitle, isAdult and
// startYear, a row of another width than the header, an empty tconst or one
// listed twice among kept titles.
void read_title_basics(const std::string& path, const std::vector<std::string>& kinds, bool adult,
                       ImdbCounts& counts);

// Reads title.principals: every actor, actress and self row of a kept title
// becomes a credit, its person found or added in person_keys by nconst.
// Stops on missing columns (tconst, ordering, nconst, category), a row of
// another width, an ordering that is not a whole number or an empty nconst.
void read_title_principals(const std::string& path, ImdbCounts& counts);

// Reads name.basics: every person of a kept credit gets primaryName as the
// name (none for \N); other rows are passed over. Stops on missing columns
// (nconst, primaryName), a row of another width, or a person named twice.
void read_name_basics(const std::string& path, ImdbCounts& counts);
