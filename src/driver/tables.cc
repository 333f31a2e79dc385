// Storage of the shared tables, their growth past the fixed capacities, and
// the reset step that opens every run.
#include "driver/tables.h"

#include <cstdlib>
#include <cstring>

#include "driver/run_stop.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

StarEntry fixed_star_table[MAX_STARS];
size_t fixed_star_name_length[MAX_STARS];
uint64_t fixed_star_index[STAR_INDEX_SIZE];
FilmEntry fixed_film_table[MAX_FILMS];
int32_t fixed_query_list[MAX_QUERIES];
int32_t fixed_search_queue[MAX_STARS];
int32_t fixed_parent_slot[MAX_STARS];
int32_t fixed_link_film[MAX_STARS];
int32_t fixed_target_slot[MAX_STARS];
int32_t fixed_met_through[MAX_STARS];
uint64_t fixed_film_done_bits[(MAX_FILMS + 63) / 64];

// The storage for `count` entries of `entry_size` bytes each of a table now at
// `table` with `used` entries in use, which keeps them: `table` itself when it
// has room (*capacity entries), else new storage of at least twice the room,
// the fixed table `fixed` staying where it is. *capacity becomes the new room.
void* grow_table(void* table, const void* fixed, int32_t used, int32_t* capacity, int64_t count, size_t entry_size) {
  if (count <= *capacity) return table;
  int64_t room = int64_t{*capacity} * 2;
  if (room < count) room = count;
  if (room > INT32_MAX) room = INT32_MAX;
  // On a 32-bit system the bytes of a large table may not even have a size.
  if (static_cast<uint64_t>(room) > SIZE_MAX / entry_size) stop_out_of_memory();
  const size_t bytes = static_cast<size_t>(room) * entry_size;
  void* grown = table == fixed ? std::malloc(bytes) : std::realloc(table, bytes);
  if (grown == nullptr) stop_out_of_memory();
  if (table == fixed) std::memcpy(grown, fixed, static_cast<size_t>(used) * entry_size);
  *capacity = static_cast<int32_t>(room);
  return grown;
}

// A table of `count` star indices: `fixed` when it has room, else new storage.
int32_t* room_for_stars(int32_t* fixed, int32_t count) {
  if (count <= MAX_STARS) return fixed;
  return static_cast<int32_t*>(lasting_storage(sizeof(int32_t) * static_cast<size_t>(count)));
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// All the zero-initialised static storage, which holds every table of a run,
// is advised for large pages before main runs, so before any table is
// touched: a page touched before the advice stays an ordinary one. Filling
// the tables then takes a few page faults instead of thousands. Where the
// system has no large pages the advice fails, and ordinary pages serve.
extern "C" char __bss_start[], _end[];
bool ask_for_large_pages() {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(__bss_start) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(_end);
  return end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
}
#else
bool ask_for_large_pages() { return false; }
#endif

const bool large_pages_asked = ask_for_large_pages();

}  // namespace

StarEntry* star_table = fixed_star_table;
int32_t star_count;
int32_t star_capacity = MAX_STARS;
int32_t known_star_count;
size_t* star_name_length = fixed_star_name_length;
uint64_t* star_index = fixed_star_index;
uint32_t star_index_size = STAR_INDEX_SIZE;
int32_t indexed_star_count;
char name_arena[NAME_ARENA_SIZE];
char* name_room = name_arena;
size_t name_room_left = sizeof name_arena;
FilmEntry* film_table = fixed_film_table;
int32_t film_count;
int32_t film_capacity = MAX_FILMS;
alignas(LARGE_PAGE_ALIGNMENT) int16_t link_matrix[MAX_STARS * MAX_STARS];
int32_t linked_stars = MAX_STARS;  // static storage starts at 0, not NO_LINK: every entry needs its fill
bool dense_links;
uint64_t link_bits[MAX_STARS][LINK_WORDS];
int64_t* film_list_start;
int32_t* film_list;
int32_t* query_list = fixed_query_list;
int32_t query_count;
int32_t query_capacity = MAX_QUERIES;
int32_t pending_targets;
int32_t* search_queue = fixed_search_queue;
int32_t* parent_slot = fixed_parent_slot;
int32_t* link_film = fixed_link_film;
int32_t* target_slot = fixed_target_slot;
uint64_t* film_done_bits = fixed_film_done_bits;
int32_t* met_through = fixed_met_through;
char read_buffer[LINE_BUFFER_SIZE];
const char* films_path = "";
const char* stars_path = "";
bool sparse_links_forced = false;
int32_t count_limit = INT32_MAX;
const char* memory_stop_doing = "reading film file";
const char* memory_stop_path = "";

void reset_tables(const char* centre_name) {
  star_table[CENTRE].name = centre_name != nullptr ? centre_name : DEFAULT_CENTRE_NAME;
  star_name_length[CENTRE] = std::strlen(star_table[CENTRE].name);
  film_count = 0;
  star_table[CENTRE].mark = MARK_DONE;
  star_count = 1;
  known_star_count = 0;
  // An index grown by an earlier run is left behind, so a reset costs the same after any run.
  star_index = fixed_star_index;
  star_index_size = STAR_INDEX_SIZE;
  std::memset(star_index, 0, sizeof fixed_star_index);
  indexed_star_count = 0;
  name_room = name_arena;
  name_room_left = sizeof name_arena;
}

void stop_out_of_memory() {
  if (memory_stop_path[0] == '\0') stop_run("Out of memory %s\n", memory_stop_doing);
  stop_run("Out of memory %s %s\n", memory_stop_doing, memory_stop_path);
}

void* lasting_storage(size_t bytes) {
  void* storage = std::malloc(bytes > 0 ? bytes : 1);
  if (storage == nullptr) stop_out_of_memory();
  return storage;
}

void make_room_for_star() {
  if (star_count < star_capacity) return;
  int32_t length_capacity = star_capacity;
  star_name_length = static_cast<size_t*>(
      grow_table(star_name_length, fixed_star_name_length, star_count, &length_capacity, star_count + 1, sizeof(size_t)));
  star_table = static_cast<StarEntry*>(
      grow_table(star_table, fixed_star_table, star_count, &star_capacity, star_count + 1, sizeof(StarEntry)));
}

void make_room_for_film() {
  film_table = static_cast<FilmEntry*>(
      grow_table(film_table, fixed_film_table, film_count, &film_capacity, film_count + 1, sizeof(FilmEntry)));
}

void make_room_for_query() {
  query_list = static_cast<int32_t*>(
      grow_table(query_list, fixed_query_list, query_count, &query_capacity, query_count + 1, sizeof(int32_t)));
}

void reserve_search_tables() {
  const int32_t count = known_star_count > 1 ? known_star_count : 1;
  search_queue = room_for_stars(fixed_search_queue, count);
  parent_slot = room_for_stars(fixed_parent_slot, count);
  link_film = room_for_stars(fixed_link_film, count);
  target_slot = room_for_stars(fixed_target_slot, count);
  met_through = room_for_stars(fixed_met_through, count);
  const int32_t words = (film_count + 63) / 64;
  film_done_bits = words <= (MAX_FILMS + 63) / 64
                       ? fixed_film_done_bits
                       : static_cast<uint64_t*>(lasting_storage(sizeof(uint64_t) * static_cast<size_t>(words)));
}

void check_count(int32_t count, const char* what, const char* source, const char* path) {
  if (count >= count_limit) {
    stop_run("Too many %s for 32-bit indices in %s %s (at most %d)\n", what, source, path, count_limit);
  }
}
