// The search over the film lists and casts, for an archive past the link
// matrix: prefetches along the queue, a ring of the films still open, and a
// radix sort of the stars one expansion meets.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "driver/prefetch.h"
#include "driver/tables.h"
#include "search/search_queue.h"

namespace {

bool bit_of(const uint64_t* bits, int32_t k) { return (bits[k / 64] >> (k % 64) & 1) != 0; }
bool film_done(int32_t f) { return bit_of(film_done_bits, f); }

// The prefetching steps below only read tables and issue prefetches, and
// GCC judges a function that does no more free of effects and drops every
// call to it: they are forced inline, where the prefetches stay.

// How many queue slots ahead of the one being expanded each table is
// prefetched for. Most expansions go through films an earlier one went
// through and cost little next to one read from memory, so the prefetches
// run a few dozen slots ahead (farther, more of them are under way at once
// and crowd each other), and each step's prefetch is read back, at hand, by
// the next step a few slots nearer: film_list_start, then the film list, then the films' entries of
// the films not yet gone through, then their casts.
constexpr int32_t FETCH_LIST_START_AHEAD = 24;
constexpr int32_t FETCH_LIST_AHEAD = 16;
constexpr int32_t FETCH_FILMS_AHEAD = 9;
constexpr int32_t FETCH_CASTS_AHEAD = 3;
constexpr int64_t LINE_BYTES = 64;  // bytes of a cache line

// Prefetches the whole of the `bytes` bytes at start.
[[gnu::always_inline]] inline void prefetch_stretch(const void* start, int64_t bytes) {
  const char* at = static_cast<const char*>(start);
  for (int64_t offset = 0; offset < bytes; offset += LINE_BYTES) prefetch(at + offset);
  if (bytes > 0) prefetch(at + bytes - 1);
}

// The films of the stars of the next few slots that no expansion had gone
// through when their entries were prefetched, in film-list order, so that the
// later steps and the expansion go through those alone rather than the whole
// film list: most of a star's films are gone through by then. open_films is
// a ring, its positions counted on from the start of the search; a slot's
// films are listed only where the ring has room for all of them.
constexpr int64_t OPEN_FILM_ROOM = 4096;
constexpr int32_t OPEN_SLOT_ROOM = 16;  // a power of two past FETCH_FILMS_AHEAD
static_assert(OPEN_SLOT_ROOM > FETCH_FILMS_AHEAD);
int32_t open_films[OPEN_FILM_ROOM];
struct OpenFilms {
  int32_t slot;   // queue slot whose films these are, or -1
  int64_t first;  // positions in open_films
  int64_t end;
};
OpenFilms open_of_slot[OPEN_SLOT_ROOM];  // the record of slot q at q % OPEN_SLOT_ROOM
int64_t open_first;  // oldest position in use
int64_t open_end;    // next position to write

// On a large archive every table the search reads lies in random spots of
// storage that does not fit the cache, and each read depends on the one
// before: the queue slot's star, its film list's place, the list, the films'
// entries, their casts. Each is prefetched for the star some slots ahead in
// the queue, one step further for each slot nearer, so the star being
// expanded finds them all at hand. The step that prefetches the films'
// entries lists the films in open_films too.
[[gnu::always_inline]] inline void prefetch_along_queue() {
  const int32_t h = queue_head;
  if (h + FETCH_LIST_START_AHEAD <= queue_last) prefetch(&film_list_start[search_queue[h + FETCH_LIST_START_AHEAD]]);
  if (h + FETCH_LIST_AHEAD <= queue_last) {
    const int32_t t = search_queue[h + FETCH_LIST_AHEAD];
    const int64_t first = film_list_start[t];
    prefetch_stretch(&film_list[first], (film_list_start[t + 1] - first) * static_cast<int64_t>(sizeof(int32_t)));
  }
  if (h + FETCH_FILMS_AHEAD <= queue_last) {
    const int32_t q = h + FETCH_FILMS_AHEAD;
    const int32_t t = search_queue[q];
    OpenFilms& open = open_of_slot[q % OPEN_SLOT_ROOM];
    open.slot = -1;
    const int64_t first = film_list_start[t];
    const int64_t end = film_list_start[t + 1];
    const bool room = open_end - open_first + (end - first) <= OPEN_FILM_ROOM;
    open.first = open_end;
    for (int64_t at = first; at < end; ++at) {
      const int32_t f = film_list[at];
      if (film_done(f)) continue;
      prefetch(&film_table[f]);
      if (room) open_films[open_end++ % OPEN_FILM_ROOM] = f;
    }
    if (room) {
      open.end = open_end;
      open.slot = q;
    }
  }
  if (h + FETCH_CASTS_AHEAD <= queue_last) {
    const int32_t q = h + FETCH_CASTS_AHEAD;
    const OpenFilms& open = open_of_slot[q % OPEN_SLOT_ROOM];
    const auto prefetch_cast = [](int32_t f) {
      if (!film_done(f))
        prefetch_stretch(film_table[f].cast, film_table[f].cast_count * static_cast<int64_t>(sizeof(int32_t)));
    };
    if (open.slot == q) {
      for (int64_t at = open.first; at < open.end; ++at) prefetch_cast(open_films[at % OPEN_FILM_ROOM]);
    } else {
      const int32_t t = search_queue[q];
      for (int64_t at = film_list_start[t]; at < film_list_start[t + 1]; ++at) prefetch_cast(film_list[at]);
    }
  }
}

// A star in many films can meet a large part of the archive in one
// expansion, and a comparison sort of that many stars, which mispredicts a
// branch at nearly every comparison, would cost more than all the rest of
// the search. From this many on they are put in order by a radix sort
// instead: a few passes that compare nothing.
constexpr int32_t RADIX_SORT_LEAST = 128;
constexpr int DIGIT_BITS_MOST = 11;  // a pass's counts take 8 KiB, well within the nearest cache

// Sorts the `count` distinct star indices at met in ascending order, each
// film at `films` moved along with its star: for a few, an insertion sort;
// for more, a least-significant-digit radix sort: a stable counting pass for
// each digit of (index - lowest index) from the lowest digit up, through
// `met_scratch` and `film_scratch`, which have room for as many.
void order_met(int32_t* met, int32_t* films, int32_t* met_scratch, int32_t* film_scratch, int32_t count) {
  if (count < RADIX_SORT_LEAST) {
    for (int32_t k = 1; k < count; ++k) {
      const int32_t j = met[k];
      const int32_t f = films[k];
      int32_t at = k;
      for (; at > 0 && met[at - 1] > j; --at) {
        met[at] = met[at - 1];
        films[at] = films[at - 1];
      }
      met[at] = j;
      films[at] = f;
    }
    return;
  }
  const auto [lowest_at, highest_at] = std::minmax_element(met, met + count);
  const int32_t lowest = *lowest_at;
  const int bits = static_cast<int>(std::bit_width(static_cast<uint32_t>(*highest_at - lowest)));
  const int passes = (bits + DIGIT_BITS_MOST - 1) / DIGIT_BITS_MOST;
  const int digit_bits = (bits + passes - 1) / passes;
  const uint32_t digit_mask = (uint32_t{1} << digit_bits) - 1;
  int32_t* from = met;
  int32_t* to = met_scratch;
  int32_t* films_from = films;
  int32_t* films_to = film_scratch;
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * digit_bits;
    const auto digit = [&](int32_t j) { return (static_cast<uint32_t>(j - lowest) >> shift) & digit_mask; };
    int32_t place[size_t{1} << DIGIT_BITS_MOST];  // per digit: how many have it, then where the next goes
    for (uint32_t d = 0; d <= digit_mask; ++d) place[d] = 0;
    for (int32_t k = 0; k < count; ++k) place[digit(from[k])] += 1;
    int32_t next = 0;
    for (uint32_t d = 0; d <= digit_mask; ++d) {
      const int32_t with_digit = place[d];
      place[d] = next;
      next += with_digit;
    }
    for (int32_t k = 0; k < count; ++k) {
      const int32_t at = place[digit(from[k])]++;
      to[at] = from[k];
      films_to[at] = films_from[k];
    }
    std::swap(from, to);
    std::swap(films_from, films_to);
  }
  if (from != met) {
    std::memcpy(met, from, sizeof(int32_t) * static_cast<size_t>(count));
    std::memcpy(films, films_from, sizeof(int32_t) * static_cast<size_t>(count));
  }
}

// Expands star s over its film list: goes through the casts of s's films
// from the last one back, skipping films an earlier expansion went through,
// and meets every unreached member; then takes those into the queue in
// ascending index, the order the dense search reaches them in. True when
// the search is over.
bool expand_sparse(int32_t s) {
  prefetch_along_queue();
  const int32_t first_new = queue_last + 1;
  int32_t met_end = first_new;  // the met stars wait in the queue's free slots
  const auto go_through = [&met_end](int32_t f) {
    uint64_t& done_word = film_done_bits[f / 64];
    const uint64_t done_bit = uint64_t{1} << (f % 64);
    if ((done_word & done_bit) != 0) return;
    done_word |= done_bit;
    const FilmEntry& film = film_table[f];
    for (int32_t i = 0; i < film.cast_count; ++i) {
      const int32_t j = film.cast[i];
      uint64_t& unmet_word = unmet_bits[j / 64];
      const uint64_t unmet_bit = uint64_t{1} << (j % 64);
      if ((unmet_word & unmet_bit) == 0) continue;
      unmet_word &= ~unmet_bit;  // a star is met only once
      search_queue[met_end] = j;
      link_film[met_end] = f;
      met_end += 1;
    }
  };
  // s's films that were open when its slot's were listed, or else all of them.
  const OpenFilms& open = open_of_slot[queue_head % OPEN_SLOT_ROOM];
  if (open.slot == queue_head) {
    for (int64_t at = open.end - 1; at >= open.first; --at) go_through(open_films[at % OPEN_FILM_ROOM]);
    open_first = open.end;
  } else {
    for (int64_t at = film_list_start[s + 1] - 1; at >= film_list_start[s]; --at) go_through(film_list[at]);
  }
  // The met stars' parent slots are yet to be written: scratch until then.
  order_met(search_queue + first_new, link_film + first_new, parent_slot + first_new, film_scratch,
            met_end - first_new);
  for (int32_t k = first_new; k < met_end; ++k) {
    const int32_t j = search_queue[k];
    // Stars met but not taken when the search ends here keep their marks:
    // none of them is a target.
    if (enqueue(j, bit_of(target_bits, j))) return true;
  }
  return false;
}

}  // namespace

void search_film_lists() {
  const int32_t words = (film_count + 63) / 64;
  for (int32_t w = 0; w < words; ++w) film_done_bits[w] = 0;
  const int32_t star_words = (known_star_count + 63) / 64;
  for (int32_t w = 0; w < star_words; ++w) {
    unmet_bits[w] = 0;
    target_bits[w] = 0;
  }
  for (int32_t j = 0; j < known_star_count; ++j) {
    const uint64_t bit = uint64_t{1} << (j % 64);
    if (star_table[j].mark > MARK_DONE) unmet_bits[j / 64] |= bit;
    if (star_table[j].mark == MARK_TARGET) target_bits[j / 64] |= bit;
  }
  target_slot[CENTRE] = 0;
  for (OpenFilms& open : open_of_slot) open.slot = -1;
  open_first = 0;
  open_end = 0;
  if (pending_targets == 0) return;
  do {
    if (expand_sparse(search_queue[queue_head])) return;
    queue_head += 1;
  } while (queue_head <= queue_last);
}
