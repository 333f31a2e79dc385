// Co-star links: every star's films in file order, and from them the dense
// link matrix with its bits, for an archive that fits it.
#include "loading/star_links.h"

#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(YUND_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "driver/tables.h"

namespace {

// How far ahead in the casts the film lists' counters and places are fetched:
// on a large archive each one lies in a random spot of a table that does not
// fit the cache.
constexpr int32_t FETCH_AHEAD = 16;

// The fewest films-file stars for which the tables filled after loading go
// on large pages: a link matrix square of 4 MiB, which takes over 1,000
// ordinary pages. Every archive past the matrix has more.
constexpr int32_t LARGE_PAGE_STARS = 1449;

// Film lists of an archive within the capacities need no allocation.
int64_t fixed_film_list_start[MAX_STARS + 1];
int32_t fixed_film_list[MAX_FILMS * MAX_CAST];

// Lays film_list out from every star's count of cast entries: on return
// film_list_start[x] is where star x's films begin, the end of the list is
// at film_list_start[known_star_count].
void plan_film_lists() {
  const int32_t stars = known_star_count;
  if (stars + 1 <= MAX_STARS + 1) {
    film_list_start = fixed_film_list_start;
  } else {
    film_list_start = static_cast<int64_t*>(lasting_storage(sizeof(int64_t) * (static_cast<size_t>(stars) + 1)));
  }
  for (int32_t x = 0; x <= stars; ++x) film_list_start[x] = 0;
  for (int32_t f = 0; f < film_count; ++f) {
    const FilmEntry& film = film_table[f];
    const FilmEntry& ahead = film_table[f + 1 < film_count ? f + 1 : f];
    for (int32_t i = 0; i < ahead.cast_count && i < FETCH_AHEAD; ++i) fetch_ahead(&film_list_start[ahead.cast[i] + 1]);
    for (int32_t i = 0; i < film.cast_count; ++i) {
      if (i + FETCH_AHEAD < film.cast_count) fetch_ahead(&film_list_start[film.cast[i + FETCH_AHEAD] + 1]);
      film_list_start[film.cast[i] + 1] += 1;
    }
  }
  for (int32_t x = 0; x < stars; ++x) film_list_start[x + 1] += film_list_start[x];
  const int64_t entries = film_list_start[stars];
  if (entries <= MAX_FILMS * MAX_CAST) {
    film_list = fixed_film_list;
  } else {
    if (static_cast<uint64_t>(entries) > SIZE_MAX / sizeof(int32_t)) stop_out_of_memory();
    film_list = static_cast<int32_t*>(lasting_storage(sizeof(int32_t) * static_cast<size_t>(entries)));
  }
}

// Enters film f in the film list of every member of its cast, once per cast
// entry, after the films entered before it. film_list_start[x] serves as
// star x's cursor, and ends up where star x + 1's films begin.
void link_cast(int32_t f) {
  const FilmEntry& film = film_table[f];
  for (int32_t i = 0; i < film.cast_count; ++i) film_list[film_list_start[film.cast[i]]++] = f;
}

// Fetches the counters of film f's cast members, and the places in
// film_list that the counters already fetched point to.
void fetch_for_cast(int32_t f) {
  const FilmEntry& film = film_table[f];
  for (int32_t i = 0; i < film.cast_count; ++i) fetch_ahead(&film_list_start[film.cast[i]]);
}
void fetch_for_places(int32_t f) {
  const FilmEntry& film = film_table[f];
  for (int32_t i = 0; i < film.cast_count; ++i) fetch_ahead(&film_list[film_list_start[film.cast[i]]]);
}

// Fills every star's film list, films in file order, so that a later film
// comes after an earlier one.
void fill_film_lists() {
  // Eight films ahead their members' counters are fetched, four films ahead
  // the places those counters point to.
  for (int32_t f = 0; f < film_count; ++f) {
    if (f + 8 < film_count) fetch_for_cast(f + 8);
    if (f + 4 < film_count) fetch_for_places(f + 4);
    link_cast(f);
  }
  // Each cursor now stands where the next star's films begin: shifting them
  // one star up gives back the starts.
  for (int32_t x = known_star_count; x > 0; --x) film_list_start[x] = film_list_start[x - 1];
  film_list_start[0] = 0;
}

// The bits of 64 consecutive link matrix entries: bit k set when entry k holds a film.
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

// Writes star x's rows of the link matrix and its bits from x's films in
// file order, so that each co-star's entry ends up naming the last film they
// share. The row is filled with NO_LINK just before, while it is in the
// cache; the diagonal gets the last film that lists x twice, which shows in
// x's films as the same film twice in a row.
void write_row(int32_t x) {
  const int32_t width = link_width;
  int16_t* row = &link_at(x, 0);
  uint64_t* bits = link_bits_of(x);
  // NO_LINK is -1, all bits set, so a byte fill of 0xFF writes it.
  std::memset(row, 0xFF, static_cast<size_t>(width) * sizeof(int16_t));
  int16_t diagonal = NO_LINK;
  for (int64_t at = film_list_start[x]; at < film_list_start[x + 1]; ++at) {
    const int32_t f = film_list[at];
    // The same film again: x stands twice in its cast, which is already written.
    if (at > film_list_start[x] && film_list[at - 1] == f) {
      diagonal = static_cast<int16_t>(f);
      continue;
    }
    const FilmEntry& film = film_table[f];
    for (int32_t i = 0; i < film.cast_count; ++i) row[film.cast[i]] = static_cast<int16_t>(f);
  }
  row[x] = NO_LINK;
  // The bits are taken from the finished row while it is in the cache: one
  // pass of 16-byte compares, cheaper than a bit store per cast entry. The
  // row's last part word is taken entry by entry, since the next row follows
  // right after it.
  const int32_t full_words = width / 64;
  for (int32_t w = 0; w < full_words; ++w) bits[w] = link_word(row + w * 64);
  if (width % 64 != 0) {
    uint64_t word = 0;
    for (int32_t k = 0; k < width % 64; ++k) word |= static_cast<uint64_t>(row[full_words * 64 + k] != NO_LINK) << k;
    bits[full_words] = word;
  }
  row[x] = diagonal;
}

// Writes the square of the link matrix that the films file's stars use, a
// row at a time, which keeps the stores together instead of a row's width
// apart down a column.
void write_dense_links() {
  link_width = known_star_count;
  link_words = (link_width + 63) / 64;
  // Only the pages in use are touched: the rest costs nothing.
  if (large_pages_pay) prefer_large_pages(&link_tables, sizeof link_tables);
  for (int32_t x = 0; x < link_width; ++x) write_row(x);
}

}  // namespace

void link_all_films() {
  memory_stop_doing = "reading film file";
  memory_stop_path = films_path;
  // Both files are read: the index's storage serves the tables built now.
  release_star_index();
  plan_film_lists();
  fill_film_lists();
  dense_links = !sparse_links_forced && known_star_count <= MAX_STARS && film_count <= MAX_FILMS;
  large_pages_pay = known_star_count >= LARGE_PAGE_STARS;
  if (dense_links) write_dense_links();
  reserve_search_tables();
}
