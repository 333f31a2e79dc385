// Star name lookup and insertion over star_table.
#include "loading/star_names.h"

#include <cstdlib>
#include <cstring>

#include "driver/run_stop.h"
#include "driver/tables.h"

namespace {

// An exact-length copy of name, owned by the table entry it goes into.
const char* copy_name(const char* name) {
  const size_t size = std::strlen(name) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) stop_run("Out of memory while storing the name %.64s\n", name);
  std::memcpy(copy, name, size);
  return copy;
}

}  // namespace

int32_t intern_star(const char* name, const char* source, const char* path) {
  for (int32_t i = 0; i < star_count; ++i) {
    if (std::strcmp(star_table[i].name, name) == 0) return i;
  }
  if (star_count == MAX_STARS) stop_run("Too many stars in %s %s (at most %d)\n", source, path, MAX_STARS);
  star_table[star_count].name = copy_name(name);
  star_table[star_count].mark = MARK_KNOWN;
  return star_count++;
}
