// Casts from credits by a counting sort on the film, then a sort of each
// cast on its ordering: linear in the credits, whatever order they came in.
#include "import/casts.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "import/import_tables.h"

namespace {

constexpr uint64_t NO_FILM = std::numeric_limits<uint64_t>::max();  // a person not yet seen in any cast

// A credit in its film's place, before the cast is sorted.
struct CastSlot {
  int64_t ordering;
  uint32_t person;
};

}  // namespace

uint64_t build_casts() {
  const uint64_t film_count = title_table.size();
  std::vector<uint64_t> start(film_count + 1, 0);
  for (const Credit& credit : credit_table) ++start[credit.film + 1];
  for (uint64_t film = 0; film < film_count; ++film) start[film + 1] += start[film];
  std::vector<CastSlot> slots(credit_table.size());
  {
    std::vector<uint64_t> next(start.begin(), start.end() - 1);
    for (const Credit& credit : credit_table) slots[next[credit.film]++] = {credit.ordering, credit.person};
  }
  credit_table = {};

  cast_table.clear();
  cast_table.reserve(slots.size());
  std::vector<uint64_t> last_film_of(person_table.size(), NO_FILM);
  uint64_t repeats = 0;
  for (uint64_t film = 0; film < film_count; ++film) {
    const auto first = slots.begin() + static_cast<std::ptrdiff_t>(start[film]);
    const auto last = slots.begin() + static_cast<std::ptrdiff_t>(start[film + 1]);
    std::stable_sort(first, last, [](const CastSlot& a, const CastSlot& b) { return a.ordering < b.ordering; });
    title_table[film].cast_begin = cast_table.size();
    for (auto slot = first; slot != last; ++slot) {
      if (last_film_of[slot->person] == film) {
        ++repeats;
        continue;
      }
      last_film_of[slot->person] = film;
      cast_table.push_back(slot->person);
      ++person_table[slot->person].credits;
    }
    title_table[film].cast_count = static_cast<uint32_t>(cast_table.size() - title_table[film].cast_begin);
  }
  return repeats;
}
