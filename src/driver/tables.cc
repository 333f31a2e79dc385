// The shared tables, their growth past the fixed capacities, and the reset
// step that opens every run.
#include "driver/tables.h"

#include <cstring>

#include "driver/helping_threads.h"
#include "driver/storage.h"

namespace {

StarEntry fixed_star_table[MAX_STARS];
size_t fixed_star_name_length[MAX_STARS];
alignas(STORAGE_ALIGNMENT) IndexSlot fixed_star_index[STAR_INDEX_SIZE];
FilmEntry fixed_film_table[MAX_FILMS];
int32_t fixed_query_list[MAX_QUERIES];
int32_t fixed_search_queue[MAX_STARS];
int32_t fixed_parent_slot[MAX_STARS];
int32_t fixed_link_film[MAX_STARS];
int32_t fixed_target_slot[MAX_STARS];
int32_t fixed_film_scratch[MAX_STARS];
uint64_t fixed_unmet_bits[(MAX_STARS + 63) / 64];
uint64_t fixed_target_bits[(MAX_STARS + 63) / 64];
uint64_t fixed_film_done_bits[(MAX_FILMS + 63) / 64];

// Gives back every table grown past its fixed storage, which it then takes up again.
void release_grown_tables() {
  if (star_table != fixed_star_table) {
    release_grown_table(star_table, sizeof(StarEntry) * static_cast<size_t>(star_capacity));
    release_grown_table(star_name_length, sizeof(size_t) * static_cast<size_t>(star_capacity));
    star_table = fixed_star_table;
    star_name_length = fixed_star_name_length;
    star_capacity = MAX_STARS;
  }
  if (film_table != fixed_film_table) {
    release_grown_table(film_table, sizeof(FilmEntry) * static_cast<size_t>(film_capacity));
    film_table = fixed_film_table;
    film_capacity = MAX_FILMS;
  }
  if (query_list != fixed_query_list) {
    release_grown_table(query_list, sizeof(int32_t) * static_cast<size_t>(query_capacity));
    query_list = fixed_query_list;
    query_capacity = MAX_QUERIES;
  }
}

// A table of `count` star indices: `fixed` when it has room, else new storage.
int32_t* room_for_stars(int32_t* fixed, int32_t count) {
  if (count <= MAX_STARS) return fixed;
  return static_cast<int32_t*>(lasting_storage(sizeof(int32_t) * static_cast<size_t>(count)));
}

}  // namespace

StarEntry* star_table = fixed_star_table;
int32_t star_count;
int32_t star_capacity = MAX_STARS;
int32_t known_star_count;
size_t* star_name_length = fixed_star_name_length;
IndexSlot* star_index = fixed_star_index;
uint32_t star_index_size;
int32_t indexed_star_count;
char name_arena[NAME_ARENA_SIZE];
char* name_room = name_arena;
size_t name_room_left = sizeof name_arena;
FilmEntry* film_table = fixed_film_table;
int32_t film_count;
int32_t film_capacity = MAX_FILMS;
LinkTables link_tables;
int32_t link_width;
int32_t link_words;
bool dense_links;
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
int32_t* film_scratch = fixed_film_scratch;
uint64_t* unmet_bits = fixed_unmet_bits;
uint64_t* target_bits = fixed_target_bits;
const char* films_path = "";
const char* stars_path = "";
bool sparse_links_forced = false;

void reset_tables(const char* centre_name) {
  wait_for_page_filler();
  release_all_lasting_storage();
  release_grown_tables();
  star_table[CENTRE].name = centre_name != nullptr ? centre_name : DEFAULT_CENTRE_NAME;
  star_name_length[CENTRE] = std::strlen(star_table[CENTRE].name);
  film_count = 0;
  star_table[CENTRE].mark = MARK_DONE;
  star_count = 1;
  known_star_count = 0;
  // The run starts again in the fixed index. Only the slots the run before
  // could use hold entries: its first star_index_size, or all of it once the
  // index grew past it; static storage starts as free slots.
  const uint32_t used = star_index_size < STAR_INDEX_SIZE ? star_index_size : STAR_INDEX_SIZE;
  std::memset(fixed_star_index, 0, sizeof(IndexSlot) * used);
  star_index = fixed_star_index;
  star_index_size = FIRST_STAR_INDEX_SIZE;
  indexed_star_count = 0;
  name_room = name_arena;
  name_room_left = sizeof name_arena;
}

void make_room_for_star() {
  if (star_count < star_capacity) return;
  int32_t length_capacity = star_capacity;
  star_name_length = static_cast<size_t*>(grown_table(star_name_length, fixed_star_name_length, star_count,
                                                      &length_capacity, star_count + 1, sizeof(size_t)));
  star_table = static_cast<StarEntry*>(
      grown_table(star_table, fixed_star_table, star_count, &star_capacity, star_count + 1, sizeof(StarEntry)));
}

void make_room_for_film() {
  film_table = static_cast<FilmEntry*>(
      grown_table(film_table, fixed_film_table, film_count, &film_capacity, film_count + 1, sizeof(FilmEntry)));
}

void make_room_for_query() {
  query_list = static_cast<int32_t*>(
      grown_table(query_list, fixed_query_list, query_count, &query_capacity, query_count + 1, sizeof(int32_t)));
}

void reserve_search_tables() {
  const int32_t count = known_star_count > 1 ? known_star_count : 1;
  const int32_t film_words = (film_count + 63) / 64;
  const int32_t star_words = (count + 63) / 64;
  const auto room_for_bits = [](uint64_t* fixed, int32_t words, int32_t fixed_words) {
    if (words <= fixed_words) return fixed;
    return static_cast<uint64_t*>(lasting_storage(sizeof(uint64_t) * static_cast<size_t>(words)));
  };
  search_queue = room_for_stars(fixed_search_queue, count);
  parent_slot = room_for_stars(fixed_parent_slot, count);
  link_film = room_for_stars(fixed_link_film, count);
  target_slot = room_for_stars(fixed_target_slot, count);
  film_scratch = room_for_stars(fixed_film_scratch, count);
  unmet_bits = room_for_bits(fixed_unmet_bits, star_words, (MAX_STARS + 63) / 64);
  target_bits = room_for_bits(fixed_target_bits, star_words, (MAX_STARS + 63) / 64);
  film_done_bits = room_for_bits(fixed_film_done_bits, film_words, (MAX_FILMS + 63) / 64);
}

void release_star_index() {
  // The filler works only on the index, which is of no more use now: the
  // thread ends here, before any storage changes hands.
  wait_for_page_filler();
  if (star_index == fixed_star_index) return;
  // What the loading gave back and did not take up again is of no more use:
  // the index, the largest block, serves what follows.
  release_spare_storage();
  release_lasting_storage(star_index);
  // The fixed index stands in, with the entries it held before the index
  // grew past it; the next reset empties it whole.
  star_index = fixed_star_index;
  star_index_size = STAR_INDEX_SIZE;
}
