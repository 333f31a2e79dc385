// The outputs of an import, written from title_table, person_table and
// cast_table with large buffered writes.
#include "import/films_writer.h"

#include <algorithm>
#include <cstring>

#include "import/import_tables.h"
#include "import/output_files.h"

namespace {

// Prints the finished import tables as text, for files and for direct lookups. Names and tokens
// are spans into text_bytes and keys come from the key indexes, where a film or person has the
// same row number as in its table, so one number reaches everything about it. The row printers
// serve both the names table and write_matches, which keeps their columns alike. The file writers
// take their stream from begin_output and leave it open, so the caller has to run finish_outputs
// after the last of them. Casts and tokens must be ready before any of this runs.
void put_span(FILE* out, TextSpan span) { std::fwrite(text_bytes.data() + span.offset, 1, span.length, out); }

void put_key(FILE* out, const KeyIndex& keys, uint64_t row) {
  size_t length = 0;
  const char* key = key_at(keys, row, &length);
  std::fwrite(key, 1, length, out);
}

// The lengths are compared first, so memcmp stays within both texts. An empty span equals an empty
// text.
bool span_is(TextSpan span, const std::string& text) {
  return span.length == text.size() && std::memcmp(text_bytes.data() + span.offset, text.data(), text.size()) == 0;
}

bool key_is(const KeyIndex& keys, uint64_t row, const std::string& text) {
  size_t length = 0;
  const char* key = key_at(keys, row, &length);
  return length == text.size() && std::memcmp(key, text.data(), length) == 0;
}

bool film_matches(uint64_t film, const std::string& name) {
  const ImportFilm& entry = title_table[film];
  return span_is(entry.text, name) || span_is(entry.token, name) || key_is(film_keys, film, name);
}

void put_film_row(FILE* out, uint64_t film) {
  const ImportFilm& entry = title_table[film];
  std::fputs("film\t", out);
  put_span(out, entry.token);
  std::fputc('\t', out);
  put_key(out, film_keys, film);
  std::fputc('\t', out);
  put_span(out, entry.text);
  std::fprintf(out, "\t%lu\n", static_cast<unsigned long>(entry.cast_count));
}

// Has the same five columns as a film's row. The last is the credits build_casts counted, where a
// person listed twice in one film counts once.
void put_person_row(FILE* out, uint64_t person) {
  const ImportPerson& entry = person_table[person];
  std::fputs("star\t", out);
  put_span(out, entry.token);
  std::fputc('\t', out);
  put_key(out, person_keys, person);
  std::fputc('\t', out);
  put_span(out, entry.name);
  std::fprintf(out, "\t%lu\n", static_cast<unsigned long>(entry.credits));
}

// The people `name` names, most credits first (the one with the bare token
// before those told apart from it), the first met first among equals.
std::vector<uint64_t> matching_people(const std::string& name) {
  std::vector<uint64_t> people;
  for (uint64_t person = 0; person < person_table.size(); ++person) {
    if (person_matches(person, name)) people.push_back(person);
  }
  // People were gathered in row order and the sort is stable, so ties stay in that order: rows 4,
  // 7 and 9 with 2, 5 and 2 credits come out as 7, 4, 9.
  std::stable_sort(people.begin(), people.end(),
                   [](uint64_t a, uint64_t b) { return person_table[a].credits > person_table[b].credits; });
  return people;
}

}  // namespace

bool person_matches(uint64_t person, const std::string& name) {
  const ImportPerson& entry = person_table[person];
  return span_is(entry.name, name) || span_is(entry.token, name) || key_is(person_keys, person, name);
}

void write_films_file(const std::string& path, const std::vector<std::string>& header_lines) {
  FILE* out = begin_output(path);
  for (std::string line : header_lines) {
    for (char& byte : line) {
      // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
      // byte without the cast. Zero bytes become "?" too, so fputs below doesn't end a line early.
      if (static_cast<unsigned char>(byte) < 0x20) byte = '?';
    }
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
  }
  std::fputs("%%DATABASE\n", out);
  for (const ImportFilm& film : title_table) {
    put_span(out, film.token);
    // A cast is a half-open range of cast_table: cast_begin 5 and cast_count 3 print entries 5, 6
    // and 7. An empty cast leaves the film's token alone on its line.
    for (uint64_t entry = film.cast_begin; entry < film.cast_begin + film.cast_count; ++entry) {
      std::fputc(' ', out);
      put_span(out, person_table[cast_table[entry]].token);
    }
    std::fputc('\n', out);
  }
}

std::vector<std::string> write_stars_file(const std::string& path, const std::vector<std::string>& asked) {
  FILE* out = begin_output(path);
  bool first = true;
  // Both loops below share `first` through this lambda, so the check falls on the first star
  // really written, even if the first names asked for match nobody.
  auto put_star = [&](uint64_t person) {
    const TextSpan token = person_table[person].token;
    // yund skips a UTF-8 byte-order mark at the very start of a file, so a
    // first token that begins with one (a name starting with U+FEFF) would
    // be asked without it. An empty line before it, which yund passes over,
    // keeps it whole.
    if (first && token.length >= 3 && std::memcmp(text_bytes.data() + token.offset, "\xEF\xBB\xBF", 3) == 0) {
      std::fputc('\n', out);
    }
    first = false;
    put_span(out, token);
    std::fputc('\n', out);
  };
  std::vector<std::string> unknown;
  for (uint64_t person = 0; asked.empty() && person < person_table.size(); ++person) put_star(person);
  for (const std::string& name : asked) {
    const std::vector<uint64_t> people = matching_people(name);
    for (uint64_t person : people) put_star(person);
    if (people.empty()) unknown.push_back(name);
  }
  return unknown;
}

void write_names_table(const std::string& path) {
  FILE* out = begin_output(path);
  // These columns must stay in the order in which put_film_row and put_person_row print them.
  std::fputs("kind\ttoken\tkey\tname\tcredits\n", out);
  for (uint64_t film = 0; film < title_table.size(); ++film) put_film_row(out, film);
  for (uint64_t person = 0; person < person_table.size(); ++person) put_person_row(out, person);
}

bool write_matches(FILE* out, const std::string& name) {
  bool found = false;
  for (uint64_t film = 0; film < title_table.size(); ++film) {
    if (film_matches(film, name)) {
      put_film_row(out, film);
      found = true;
    }
  }
  // Films were printed in row order; people follow in the order of matching_people, most credits
  // first.
  for (uint64_t person : matching_people(name)) {
    put_person_row(out, person);
    found = true;
  }
  return found;
}
