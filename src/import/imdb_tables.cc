// Reading IMDb's tables: tab-separated, a header line naming the columns,
// "\N" for a missing field. Columns are found by name, so added columns or a
// new column order do not matter.
#include "import/imdb_tables.h"

#include <cstring>

#include "import/import_stop.h"
#include "import/import_tables.h"
#include "import/output_files.h"
#include "import/table_reader.h"
#include "import/tokens.h"

namespace {

const char MISSING[] = "\\N";  // a field with no value

// The header line, or a stop when the file is empty.
void read_header(TableFile& table, const char* kind) {
  if (!read_row(table)) column_of(table, "", kind);
}

bool is_missing(const Field& field) { return field_is(field, MISSING); }

bool field_is_text(const Field& field, const std::string& text) {
  return field.length == text.size() && std::memcmp(field.bytes, text.data(), text.size()) == 0;
}

// How much of a field a message shows: enough for any id, bounded for a wrong one.
int excerpt(const Field& field) { return static_cast<int>(field.length < 64 ? field.length : 64); }

// The path of one table in the folder, gzipped or not.
std::string table_in(const std::string& folder, const char* name) {
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
  for (const char* suffix : {".tsv.gz", ".tsv"}) {
    const std::string path = prefix + name + suffix;
    if (path_exists(path)) return path;
  }
  stop_import("no %s.tsv.gz or %s.tsv in %s", name, name, folder.c_str());
}

// The whole number in a field, or a stop.
int64_t ordering_of(const TableFile& table, const Field& field) {
  int64_t value = 0;
  bool digits = field.length > 0 && field.length <= 18;
  for (size_t i = 0; digits && i < field.length; ++i) {
    const char byte = field.bytes[i];
    digits = byte >= '0' && byte <= '9';
    value = value * 10 + (byte - '0');
  }
  if (!digits) {
    stop_at_line(table, "ordering \"%.*s\" is not a whole number", excerpt(field), field.bytes);
  }
  return value;
}

void require_key(const TableFile& table, const Field& field, const char* column) {
  if (field.length == 0 || is_missing(field)) stop_at_line(table, "no %s", column);
}

}  // namespace

ImdbPaths imdb_paths_in(const std::string& folder) {
  return {table_in(folder, "title.basics"), table_in(folder, "title.principals"), table_in(folder, "name.basics")};
}

void read_title_basics(const std::string& path, const std::vector<std::string>& kinds, bool adult,
                       ImdbCounts& counts) {
  TableFile table{};
  open_table(table, path);
  const char* kind = "title.basics";
  read_header(table, kind);
  const size_t tconst = column_of(table, "tconst", kind);
  const size_t title_type = column_of(table, "titleType", kind);
  const size_t primary_title = column_of(table, "primaryTitle", kind);
  const size_t is_adult = column_of(table, "isAdult", kind);
  const size_t start_year = column_of(table, "startYear", kind);
  const size_t width = table.fields.size();
  std::string text;
  std::string probe;
  while (read_row(table)) {
    check_width(table, width);
    ++counts.title_rows;
    bool wanted = false;
    for (const std::string& wanted_kind : kinds) {
      wanted = wanted || field_is(table.fields[title_type], wanted_kind.c_str());
    }
    if (!wanted) {
      ++counts.other_kinds;
      continue;
    }
    if (!adult && field_is(table.fields[is_adult], "1")) {
      ++counts.adult_titles;
      continue;
    }
    const Field& id = table.fields[tconst];
    require_key(table, id, "tconst");
    bool added = false;
    add_key(film_keys, id.bytes, id.length, &added);
    if (!added) stop_at_line(table, "title %.*s listed again", excerpt(id), id.bytes);
    const Field& title = table.fields[primary_title];
    const Field& year = table.fields[start_year];
    text.clear();
    probe.clear();
    if (!is_missing(title)) append_token_text(probe, title.bytes, title.length);
    // With no title the token is the id, and a year alone would say nothing.
    if (!probe.empty()) {
      text.assign(title.bytes, title.length);
      if (!is_missing(year) && year.length > 0) text.append(" (").append(year.bytes, year.length).append(")");
    }
    title_table.push_back({add_text(text.data(), text.size()), 0, 0, {0, 0}});
  }
  close_table(table);
}

void read_title_principals(const std::string& path, ImdbCounts& counts) {
  TableFile table{};
  open_table(table, path);
  const char* kind = "title.principals";
  read_header(table, kind);
  const size_t tconst = column_of(table, "tconst", kind);
  const size_t ordering = column_of(table, "ordering", kind);
  const size_t nconst = column_of(table, "nconst", kind);
  const size_t category = column_of(table, "category", kind);
  const size_t width = table.fields.size();
  // IMDb lists a title's principals together: the title of the row before
  // saves most lookups, each of which is a cache miss in a large index.
  std::string last_title;
  int64_t film = -1;
  while (read_row(table)) {
    check_width(table, width);
    ++counts.principal_rows;
    const Field& title = table.fields[tconst];
    if (!field_is_text(title, last_title)) {
      last_title.assign(title.bytes, title.length);
      film = find_key(film_keys, title.bytes, title.length);
    }
    if (film < 0) {
      ++counts.titles_not_kept;
      continue;
    }
    const Field& role = table.fields[category];
    if (!field_is(role, "actor") && !field_is(role, "actress") && !field_is(role, "self")) {
      ++counts.other_categories;
      continue;
    }
    const int64_t place = ordering_of(table, table.fields[ordering]);
    const Field& id = table.fields[nconst];
    require_key(table, id, "nconst");
    bool added = false;
    const uint64_t person = add_key(person_keys, id.bytes, id.length, &added);
    if (added) person_table.push_back({{0, 0}, false, 0, {0, 0}});
    credit_table.push_back({static_cast<uint32_t>(film), static_cast<uint32_t>(person), place});
    ++counts.credits_kept;
  }
  close_table(table);
}

void read_name_basics(const std::string& path, ImdbCounts& counts) {
  TableFile table{};
  open_table(table, path);
  const char* kind = "name.basics";
  read_header(table, kind);
  const size_t nconst = column_of(table, "nconst", kind);
  const size_t primary_name = column_of(table, "primaryName", kind);
  const size_t width = table.fields.size();
  while (read_row(table)) {
    check_width(table, width);
    ++counts.name_rows;
    const Field& id = table.fields[nconst];
    const int64_t person = find_key(person_keys, id.bytes, id.length);
    if (person < 0) continue;
    ImportPerson& entry = person_table[static_cast<size_t>(person)];
    if (entry.named) stop_at_line(table, "person %.*s listed again", excerpt(id), id.bytes);
    entry.named = true;
    ++counts.people_named;
    const Field& name = table.fields[primary_name];
    if (!is_missing(name)) entry.name = add_text(name.bytes, name.length);
  }
  close_table(table);
}
