// Shared state of an import: the films and people kept from the source
// tables, their credits and casts, and the index that finds a film or a person
// by its key. Every table grows with what is kept, never with the input size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A run of bytes in text_bytes.
struct TextSpan {
  uint64_t offset;  // first byte in text_bytes
  uint32_t length;  // bytes
};

// An open-addressing index from byte strings to rows 0, 1, 2, ... in the order
// the strings were added; it keeps its own copy of every key.
struct KeyIndex {
  std::vector<uint64_t> slots;       // per slot: hash bits above 32 | (row + 1); 0 for an empty slot
  std::vector<uint64_t> key_ends;    // row r's key is key_bytes[key_ends[r - 1] (0 for row 0), key_ends[r])
  std::vector<char> key_bytes;       // every key, one after another
};

// One film being imported: a kept title, or a film named in a table of pairs.
struct ImportFilm {
  TextSpan text;         // its displayed name: the title and " (year)" for IMDb, the table's text for pairs
  uint64_t cast_begin;   // first entry of its cast in cast_table
  uint32_t cast_count;   // entries of its cast (each person once)
  TextSpan token;        // its token in the films file, "[" and "]" included
};

// One person being imported: someone with at least one credit in a kept film.
struct ImportPerson {
  TextSpan name;         // displayed name; empty when the names table has none
  bool named;            // whether the names table had a row for the person
  uint32_t credits;      // films of the import the person is in
  TextSpan token;        // star token in the films file
};

// One kept credit as read, before the casts are put together.
struct Credit {
  uint32_t film;      // row of title_table
  uint32_t person;    // row of person_table
  int64_t ordering;   // position in the film's cast: IMDb's ordering, a table's line number
};

extern std::vector<char> text_bytes;             // displayed names and tokens, one after another
extern std::vector<ImportFilm> title_table;      // films, in the order they are written out
extern std::vector<ImportPerson> person_table;   // people, in order of their first credit
extern std::vector<Credit> credit_table;         // kept credits as read; emptied once the casts are built
extern std::vector<uint32_t> cast_table;         // every film's cast, film after film: rows of person_table
extern KeyIndex film_keys;                       // films by key (IMDb: tconst; pairs: the film's text)
extern KeyIndex person_keys;                     // people by key (IMDb: nconst; pairs: the performer's text)

// Empties every table above, so that a test or a second import starts afresh.
void reset_import_tables();

// Appends `length` bytes to text_bytes; the span they take.
TextSpan add_text(const char* bytes, size_t length);

// A span's bytes as a string (for tests and messages).
std::string span_text(TextSpan span);

// The row of `index` whose key equals the `length` bytes at `key`, or -1.
int64_t find_key(const KeyIndex& index, const char* key, size_t length);

// The row whose key equals the bytes; a new row, the next in order, when
// there is none yet. *added says which of the two happened.
uint64_t add_key(KeyIndex& index, const char* key, size_t length, bool* added);

// Rows in the index.
inline uint64_t key_count(const KeyIndex& index) { return index.key_ends.size(); }

// Row r's key, as a pointer into the index and its length.
const char* key_at(const KeyIndex& index, uint64_t row, size_t* length);
