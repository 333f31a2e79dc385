// Films file reader: header scan, then the body's tokens into film_table and
// star_table, each film's cast in cast storage that grows with the archive.
#include "loading/films_reader.h"

#include <cstring>

#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/star_links.h"
#include "loading/star_names.h"
#include "loading/text_input.h"

namespace {

constexpr char MARKER[] = "%%DATABASE";
constexpr int32_t MARKER_LENGTH = sizeof MARKER - 1;
constexpr char FILM_SOURCE[] = "film file";

// Casts that no more fit the fixed cast storage go to blocks of at least this many entries.
constexpr int64_t CAST_BLOCK_ENTRIES = int64_t{1} << 20;

TextInput films_input;  // the films file's block buffer; static, it is 64 KiB

// The casts of an archive within the capacities; past it, blocks allocated as
// needed. Each film's cast is one stretch that never moves once the next
// film opens: the newest film's cast is moved whole to a new block when it
// outgrows the room left.
int32_t fixed_cast_storage[MAX_FILMS * MAX_CAST];
int32_t* cast_room;     // where the newest film's next cast entry goes
int64_t cast_room_left;  // entries left there

// Consumes header lines up to and including the marker line; false when the
// content ends first. A line counts only if it is exactly the marker's bytes.
bool skip_header() {
  for (;;) {
    const int32_t length = read_text_line(&films_input, read_buffer);
    if (length < 0) return false;
    if (length == MARKER_LENGTH && std::memcmp(read_buffer, MARKER, MARKER_LENGTH) == 0) return true;
  }
}

void open_film(const char* name, size_t length) {
  check_count(film_count, "films", FILM_SOURCE, films_path);
  make_room_for_film();
  FilmEntry& film = film_table[film_count];
  film.name = copy_name(name, length);
  film.cast_count = 0;
  film.cast = cast_room;
  film_count += 1;
}

// Moves the newest film's cast to a block with room for twice its entries,
// or for CAST_BLOCK_ENTRIES when that is more.
void move_cast(FilmEntry& film) {
  int64_t entries = int64_t{film.cast_count} * 2;
  if (entries < CAST_BLOCK_ENTRIES) entries = CAST_BLOCK_ENTRIES;
  if (static_cast<uint64_t>(entries) > SIZE_MAX / sizeof(int32_t)) stop_out_of_memory();
  int32_t* block = static_cast<int32_t*>(lasting_storage(sizeof(int32_t) * static_cast<size_t>(entries)));
  std::memcpy(block, film.cast, sizeof(int32_t) * static_cast<size_t>(film.cast_count));
  film.cast = block;
  cast_room = block + film.cast_count;
  cast_room_left = entries - film.cast_count;
}

void add_cast_member(const char* name, size_t length) {
  // A star before the first film has no cast to join: it is not even interned.
  if (film_count == 0) return;
  const int32_t star = intern_star_bytes(name, length, FILM_SOURCE, films_path);
  FilmEntry& film = film_table[film_count - 1];
  check_count(film.cast_count, "cast entries", FILM_SOURCE, films_path);
  if (cast_room_left == 0) move_cast(film);
  *cast_room++ = star;
  cast_room_left -= 1;
  film.cast_count += 1;
}

// Tokens are taken where they lie in the block; only one that crosses a block
// edge is put together.
void read_body() {
  for (;;) {
    const char* token = nullptr;
    const int64_t length = take_text_token(&films_input, &token);
    if (length < 0) break;
    // A zero byte ends the name there.
    const char* zero = static_cast<const char*>(std::memchr(token, '\0', static_cast<size_t>(length)));
    const size_t name_length = static_cast<size_t>(zero != nullptr ? zero - token : length);
    if (name_length > 0 && token[0] == '[') {
      open_film(token, name_length);
    } else {
      add_cast_member(token, name_length);
    }
  }
}

}  // namespace

void load_films(FILE* films_file) {
  memory_stop_doing = "reading film file";
  memory_stop_path = films_path;
  cast_room = fixed_cast_storage;
  cast_room_left = MAX_FILMS * MAX_CAST;
  open_text_input(&films_input, films_file);
  const bool has_marker = skip_header();
  if (films_input.failed) stop_run("Can't read film file %s\n", films_path);
  if (!has_marker) stop_run("No %s line in film file %s\n", MARKER, films_path);
  read_body();
  if (films_input.failed) stop_run("Can't read film file %s\n", films_path);
  known_star_count = star_count;
  link_all_films();
  std::fclose(films_file);
}
