// Films file reader: header scan, body tokens into film_table and star_table,
// and the co-star links in link_matrix.
#include "loading/films_reader.h"

#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(YUND_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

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

void open_film(const char* name, size_t length) {
  if (film_count == MAX_FILMS) stop_run("Too many films in film file %s (at most %d)\n", films_path, MAX_FILMS);
  FilmEntry& film = film_table[film_count];
  film.name = copy_name(name, length);
  film.cast_count = 0;
  film_count += 1;
}

void add_cast_member(const char* name, size_t length) {
  // A star before the first film has no cast to join: it is not even interned.
  if (film_count == 0) return;
  const int32_t star = intern_star_bytes(name, length, FILM_SOURCE, films_path);
  FilmEntry& film = film_table[film_count - 1];
  if (film.cast_count == MAX_CAST) {
    stop_run("Too many stars in the cast of %s in film file %s (at most %d)\n", film.name, films_path, MAX_CAST);
  }
  film.cast[film.cast_count] = star;
  film.cast_count += 1;
}

// Tokens are taken where they lie in the block; only one that crosses a block
// edge is put together in read_buffer.
void read_body() {
  for (;;) {
    const char* token = nullptr;
    const int32_t length = take_text_token(&films_input, read_buffer, &token);
    if (length < 0) break;
    if (length > MAX_NAME_LENGTH) {
      stop_run("Name longer than %d bytes in film file %s\n", MAX_NAME_LENGTH, films_path);
    }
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

// Every star's films, in file order, one entry per place the star holds in a
// cast: star x's lie at film_list[film_list_start[x]] up to, not including,
// film_list[film_list_start[x + 1]]. Built from the casts once the body is read.
int32_t film_list_start[MAX_STARS + 1];
int32_t film_list_next[MAX_STARS];        // where link_cast puts each star's next film
int16_t film_list[MAX_FILMS * MAX_CAST];  // film indices; every cast entry is one

// Sets the first `width` entries of rows first up to, not including, end to
// NO_LINK. NO_LINK is -1, all bits set, so a byte fill of 0xFF does it.
void clear_rows(int32_t first, int32_t end, int32_t width) {
  if (first >= end) return;
  if (width == MAX_STARS) {
    std::memset(&link_at(first, 0), 0xFF, static_cast<size_t>(end - first) * MAX_STARS * sizeof(int16_t));
    return;
  }
  for (int32_t x = first; x < end; ++x) {
    std::memset(&link_at(x, 0), 0xFF, static_cast<size_t>(width) * sizeof(int16_t));
  }
}

// Counts every star's cast entries and lays out film_list from the counts.
void plan_film_lists() {
  for (int32_t x = 0; x <= star_count; ++x) film_list_start[x] = 0;
  for (int32_t f = 0; f < film_count; ++f) {
    for (int32_t i = 0; i < film_table[f].cast_count; ++i) film_list_start[film_table[f].cast[i] + 1] += 1;
  }
  for (int32_t x = 0; x < star_count; ++x) {
    film_list_start[x + 1] += film_list_start[x];
    film_list_next[x] = film_list_start[x];
  }
}

// The bits of 64 consecutive link_matrix entries: bit k set when entry k holds a film.
uint64_t link_word(const int16_t* entries) {
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(YUND_PORTABLE_SCAN)
  const __m128i none = _mm_set1_epi16(NO_LINK);
  const __m128i* eights = reinterpret_cast<const __m128i*>(entries);  // 8 entries each
  uint64_t empty = 0;
  for (int32_t k = 0; k < 4; ++k) {
    const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(eights + 2 * k), none);
    const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(eights + 2 * k + 1), none);
    // Packed to one byte per entry, the 16 comparisons give 16 bits.
    const int mask = _mm_movemask_epi8(_mm_packs_epi16(low, high));
    empty |= static_cast<uint64_t>(static_cast<uint16_t>(mask)) << (16 * k);
  }
  return ~empty;
#else
  uint64_t word = 0;
  for (int32_t k = 0; k < 64; ++k) word |= static_cast<uint64_t>(entries[k] != NO_LINK) << k;
  return word;
#endif
}

// Writes star x's rows of link_matrix and link_bits from x's films in file
// order, so that each co-star's entry ends up naming the last film they share.
// The row's first `width` entries are filled with NO_LINK just before, while
// the row is in the cache; the diagonal gets the last film that lists x twice,
// which shows in x's films as the same film twice in a row.
void write_row(int32_t x, int32_t width) {
  int16_t* row = &link_at(x, 0);
  uint64_t* bits = link_bits[x];
  clear_rows(x, x + 1, width);
  int16_t diagonal = NO_LINK;
  for (int32_t at = film_list_start[x]; at < film_list_start[x + 1]; ++at) {
    const int16_t f = film_list[at];
    if (at > film_list_start[x] && film_list[at - 1] == f) diagonal = f;
    const FilmEntry& film = film_table[f];
    for (int32_t i = 0; i < film.cast_count; ++i) row[film.cast[i]] = f;
  }
  row[x] = NO_LINK;
  // The bits are taken from the finished row while it is in the cache: one
  // pass of 16-byte compares, cheaper than a bit store per cast entry.
  // Only the words that cover the films file's stars: no other bit is read.
  const int32_t words = (star_count + 63) / 64;
  constexpr int32_t FULL_WORDS = MAX_STARS / 64;
  for (int32_t w = 0; w < words && w < FULL_WORDS; ++w) bits[w] = link_word(row + w * 64);
  if (words > FULL_WORDS) {
    uint64_t word = 0;
    for (int32_t k = 0; k < MAX_STARS - FULL_WORDS * 64; ++k) {
      word |= static_cast<uint64_t>(row[FULL_WORDS * 64 + k] != NO_LINK) << k;
    }
    bits[FULL_WORDS] = word;
  }
  row[x] = diagonal;
}

// Enters film f in the film list of every member of its cast, once per cast
// entry, after the films entered before it. Called for the films in file
// order, so that a later film overwrites an earlier one's index for the same
// pair when the rows are written.
void link_cast(int32_t f) {
  const FilmEntry& film = film_table[f];
  for (int32_t i = 0; i < film.cast_count; ++i) {
    film_list[film_list_next[film.cast[i]]++] = static_cast<int16_t>(f);
  }
}

// Writes link_matrix row by row once the whole body has been read: the
// stars' rows, then NO_LINK over the rows an earlier run may have left
// entries in. Past linked_stars every row and column holds only NO_LINK, so
// only the entries before max(star_count, linked_stars) need the fill.
// Reading first keeps the star names and their index in the cache while they
// are looked up, and writing a row at a time keeps the stores together instead
// of 6 KB apart down a column.
void link_all_films() {
  plan_film_lists();
  for (int32_t f = 0; f < film_count; ++f) link_cast(f);
  const int32_t width = star_count > linked_stars ? star_count : linked_stars;
  for (int32_t x = 0; x < star_count; ++x) write_row(x, width);
  clear_rows(star_count, linked_stars, linked_stars);
  linked_stars = star_count;
}

}  // namespace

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
