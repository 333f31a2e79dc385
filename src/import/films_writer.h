// Writing what was imported: the films file, and on request a stars file and
// the names table; all of them in place only once every one is complete.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Writes the films file at path: the header lines (each byte below 0x20 shown
// as "?", so that no path or name can split a line or make a marker line),
// then the "%%DATABASE" line, then one line per film of title_table, its
// token followed by its cast's tokens, separated by single blanks. Begun as a
// partial file (finish_outputs puts it in place). Its first bytes are the
// first header line's, never those of a byte-order mark that yund would skip.
void write_films_file(const std::string& path, const std::vector<std::string>& header_lines);

// Writes the stars file at path, one star token per line: for each of
// `asked`, in order, every person it names (see person_matches); every person
// of person_table when `asked` is empty. Returns the entries of `asked` that
// name nobody. A first token that begins with the bytes of a UTF-8
// byte-order mark, which yund would skip, comes after an empty line.
std::vector<std::string> write_stars_file(const std::string& path, const std::vector<std::string>& asked);

// Writes the names table at path: a header line "kind, token, key, name,
// credits" (tab-separated), then a row per film ("film", its token, key, text,
// cast entries) and a row per person ("star", token, key, name, credits).
void write_names_table(const std::string& path);

// Writes to `out` the names-table rows of every film and person whose key,
// token or text equals `name`; false when there is none.
bool write_matches(FILE* out, const std::string& name);

// Whether `name` is the person's key, token or displayed name.
bool person_matches(uint64_t person, const std::string& name);
