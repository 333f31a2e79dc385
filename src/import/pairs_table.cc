// Reading a table of pairs: film TAB performer, rows of one film together or not.
#include "import/pairs_table.h"

#include "import/import_tables.h"
#include "import/table_reader.h"
#include "import/tokens.h"

// Turns each two-field row into one credit_table entry that holds its film and performer as
// indexes. Token-form keys decide whether a name is new, and a new key gets its title_table or
// person_table entry at once, which keeps key rows and table positions in step. The counts are
// added to, never reset, so the caller sets their start.
void read_pairs(const std::string& path, bool header, PairsCounts& counts) {
  TableFile table{};
  open_table(table, path);
  if (header) read_row(table);
  std::string film_key;
  std::string person_key;
  while (read_row(table)) {
    // Spreadsheets often end their exports with an empty line or two.
    if (table.fields.size() == 1 && table.fields[0].length == 0) {
      ++counts.empty_lines;
      continue;
    }
    if (table.fields.size() != 2) {
      stop_at_line(table, "%llu field%s where a pair has 2 (film, performer)",
                   static_cast<unsigned long long>(table.fields.size()), table.fields.size() == 1 ? "" : "s");
    }
    ++counts.rows;
    const Field& film_text = table.fields[0];
    const Field& person_text = table.fields[1];
    // append_token_text only appends, so text left from the previous row would run into this key.
    film_key.clear();
    person_key.clear();
    append_token_text(film_key, film_text.bytes, film_text.length);
    append_token_text(person_key, person_text.bytes, person_text.length);
    if (film_key.empty()) stop_at_line(table, "no film in the first field");
    if (person_key.empty()) stop_at_line(table, "no performer in the second field");
    bool added = false;
    const uint64_t film = add_key(film_keys, film_key.data(), film_key.size(), &added);
    if (added) title_table.push_back({add_text(film_text.bytes, film_text.length), 0, 0, {0, 0}});
    const uint64_t person = add_key(person_keys, person_key.data(), person_key.size(), &added);
    if (added) person_table.push_back({add_text(person_text.bytes, person_text.length), true, 0, {0, 0}});
    credit_table.push_back(
        {static_cast<uint32_t>(film), static_cast<uint32_t>(person), static_cast<int64_t>(table.line)});
  }
  close_table(table);
}
