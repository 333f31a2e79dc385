// Co-star links: every star's films in file order, and from them the dense
// link matrix with its bits, for an archive that fits it.
#include "loading/star_links.h"

#include <algorithm>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(YUND_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "driver/large_pages.h"
#include "driver/run_stop.h"
#include "driver/storage.h"
#include "driver/tables.h"
#include "loading/star_names.h"

namespace {

// The fewest films-file stars for which the tables filled after loading go
// on large pages: a link matrix square of 4 MiB, which takes over 1,000
// ordinary pages. Every archive past the matrix has more.
constexpr int32_t LARGE_PAGE_STARS = 1449;

// Film lists of an archive within the capacities need no allocation.
int64_t fixed_film_list_start[MAX_STARS + 1];
int32_t fixed_film_list[MAX_FILMS * MAX_CAST];

// Film lists are built a range of RANGE_STARS stars at a time, a bucket
// partition: a pass over the casts sorts every entry out to its range's
// stretch of film_list, then each range is counted and placed star by star
// while it stays in the cache. Placing every cast entry straight at its
// star's place would land each at a random spot far outside the cache.
constexpr int RANGE_BITS = 13;
constexpr int32_t RANGE_STARS = int32_t{1} << RANGE_BITS;

// Fills film_list_start for stars [first, first + stars), whose films start
// at film_list[base], and their films, from their cast entries in file
// order, which `each_entry(visit)` hands to visit(film, place in the range)
// one by one: counts per star, their running sums, then every film at its
// star's cursor.
template <typename EachEntry>
void fill_range(int32_t first, int32_t stars, int64_t base, EachEntry each_entry) {
  int64_t* start = &film_list_start[first];
  for (int32_t x = 0; x <= stars; ++x) start[x] = 0;
  each_entry([start](int32_t, uint32_t place) { start[place + 1] += 1; });
  start[0] = base;
  for (int32_t x = 0; x < stars; ++x) start[x + 1] += start[x];
  // Each start serves as its star's cursor, and ends up where the next
  // star's films begin: shifting them one star up gives back the starts.
  each_entry([start](int32_t f, uint32_t place) { film_list[start[place]++] = f; });
  for (int32_t x = stars; x > 0; --x) start[x] = start[x - 1];
  start[0] = base;
}

// Builds every star's film list, films in file order, so that a later film
// comes after an earlier one, one entry per place the star holds in a cast.
void build_film_lists() {
  const int32_t stars = known_star_count;
  film_list_start = stars + 1 <= MAX_STARS + 1
                        ? fixed_film_list_start
                        : static_cast<int64_t*>(lasting_storage(sizeof(int64_t) * (static_cast<size_t>(stars) + 1)));
  int64_t entries = 0;
  for (int32_t f = 0; f < film_count; ++f) entries += film_table[f].cast_count;
  if (entries <= MAX_FILMS * MAX_CAST) {
    film_list = fixed_film_list;
  } else {
    if (static_cast<uint64_t>(entries) > SIZE_MAX / sizeof(int32_t)) stop_out_of_memory();
    film_list = static_cast<int32_t*>(lasting_storage(sizeof(int32_t) * static_cast<size_t>(entries)));
  }
  const auto each_cast_entry = [](auto visit) {
    for (int32_t f = 0; f < film_count; ++f) {
      const FilmEntry& film = film_table[f];
      for (int32_t i = 0; i < film.cast_count; ++i) visit(f, static_cast<uint32_t>(film.cast[i]));
    }
  };
  if (stars <= RANGE_STARS) {
    // One range: its entries are the casts themselves, film after film.
    fill_range(0, stars, 0, each_cast_entry);
    return;
  }
  // Where each range's stretch begins, and then, as its cursor, where its next entry goes.
  const int32_t ranges = (stars + RANGE_STARS - 1) / RANGE_STARS;
  int64_t* range_at = static_cast<int64_t*>(lasting_storage(sizeof(int64_t) * (static_cast<size_t>(ranges) + 1)));
  for (int32_t r = 0; r <= ranges; ++r) range_at[r] = 0;
  each_cast_entry([range_at](int32_t, uint32_t x) { range_at[(x >> RANGE_BITS) + 1] += 1; });
  for (int32_t r = 0; r < ranges; ++r) range_at[r + 1] += range_at[r];
  int64_t longest = 0;  // entries of the range with the most
  for (int32_t r = 0; r < ranges; ++r) longest = std::max(longest, range_at[r + 1] - range_at[r]);
  if (static_cast<uint64_t>(entries) > SIZE_MAX / sizeof(uint16_t)) stop_out_of_memory();
  uint16_t* places = static_cast<uint16_t*>(lasting_storage(sizeof(uint16_t) * static_cast<size_t>(entries)));
  int32_t* films = static_cast<int32_t*>(lasting_storage(sizeof(int32_t) * static_cast<size_t>(longest)));
  each_cast_entry([range_at, places](int32_t f, uint32_t x) {
    const int64_t at = range_at[x >> RANGE_BITS]++;
    film_list[at] = f;
    places[at] = static_cast<uint16_t>(x & (RANGE_STARS - 1));
  });
  // Each cursor now stands where the next range's stretch begins.
  int64_t base = 0;
  for (int32_t r = 0; r < ranges; ++r) {
    const int64_t end = range_at[r];
    const int32_t first = r * RANGE_STARS;
    std::memcpy(films, film_list + base, sizeof(int32_t) * static_cast<size_t>(end - base));
    fill_range(first, stars - first < RANGE_STARS ? stars - first : RANGE_STARS, base,
               [films, places, base, end](auto visit) {
                 for (int64_t at = base; at < end; ++at) visit(films[at - base], places[at]);
               });
    base = end;
  }
  release_lasting_storage(films);
  release_lasting_storage(places);
  release_lasting_storage(range_at);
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
  build_film_lists();
  dense_links = !sparse_links_forced && known_star_count <= MAX_STARS && film_count <= MAX_FILMS;
  large_pages_pay = known_star_count >= LARGE_PAGE_STARS;
  if (dense_links) write_dense_links();
  reserve_search_tables();
}
