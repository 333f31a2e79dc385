// Films file reader: header scan, body tokens into film_table and star_table,
// and the co-star links in link_matrix.
#include "loading/films_reader.h"

#include <cstring>

#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/star_names.h"
#include "loading/text_input.h"

namespace {

constexpr char MARKER[] = "%%DATABASE";
constexpr int32_t MARKER_LENGTH = sizeof MARKER - 1;
constexpr char FILM_SOURCE[] = "film file";

TextInput films_input;  // the films file's block buffer; static, it is 64 KiB

// Consumes header lines up to and including the marker line; false when the
// content ends first. A line counts only if it is exactly the marker's bytes.
bool skip_header() {
  for (;;) {
    const int32_t length = read_text_line(&films_input, read_buffer);
    if (length < 0) return false;
    if (length == MARKER_LENGTH && std::memcmp(read_buffer, MARKER, MARKER_LENGTH) == 0) return true;
  }
}

void open_film() {
  if (film_count == MAX_FILMS) stop_run("Too many films in film file %s (at most %d)\n", films_path, MAX_FILMS);
  FilmEntry& film = film_table[film_count];
  film.name = copy_name(read_buffer, std::strlen(read_buffer), "film");
  film.cast_count = 0;
  film_count += 1;
}

void add_cast_member() {
  // A star before the first film has no cast to join: it is not even interned.
  if (film_count == 0) return;
  const int32_t star = intern_star(read_buffer, FILM_SOURCE, films_path);
  FilmEntry& film = film_table[film_count - 1];
  if (film.cast_count == MAX_CAST) {
    stop_run("Too many stars in the cast of %s in film file %s (at most %d)\n", film.name, films_path, MAX_CAST);
  }
  film.cast[film.cast_count] = star;
  film.cast_count += 1;
}

void read_body() {
  for (;;) {
    const int32_t length = read_text_token(&films_input, read_buffer);
    if (length < 0) break;
    if (length > MAX_NAME_LENGTH) {
      stop_run("Name longer than %d bytes in film file %s\n", MAX_NAME_LENGTH, films_path);
    }
    if (read_buffer[0] == '[') {
      open_film();
    } else {
      add_cast_member();
    }
  }
}

// Links every film's cast, film after film in file order, once the whole body
// has been read: a later film still overwrites an earlier one's index for the
// same pair, so the matrix is the one that linking each film as the next one
// opens would give. Reading first keeps the star names and their index in
// the cache while they are looked up, instead of having the matrix writes of
// each film push them out.
void link_all_films() {
  for (int32_t f = 0; f < film_count; ++f) link_cast(f);
}

}  // namespace

void link_cast(int32_t f) {
  const FilmEntry& film = film_table[f];
  const int16_t film_index = static_cast<int16_t>(f);
  for (int32_t i = 0; i + 1 < film.cast_count; ++i) {
    for (int32_t k = i + 1; k < film.cast_count; ++k) {
      link_at(film.cast[i], film.cast[k]) = film_index;
      link_at(film.cast[k], film.cast[i]) = film_index;
    }
  }
}

void load_films(FILE* films_file) {
  open_text_input(&films_input, films_file);
  const bool has_marker = skip_header();
  if (films_input.failed) stop_run("Can't read film file %s\n", films_path);
  if (!has_marker) stop_run("No %s line in film file %s\n", MARKER, films_path);
  read_body();
  if (films_input.failed) stop_run("Can't read film file %s\n", films_path);
  link_all_films();
  known_star_count = star_count;
  std::fclose(films_file);
}
