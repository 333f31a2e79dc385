// Storage of the shared tables and the reset step that opens every run.
#include "driver/tables.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// The matrix starts on a 2 MiB boundary so that the system can back it with
// large pages: filling it then takes a few page faults instead of thousands.
constexpr size_t LARGE_PAGE_SIZE = 2u << 20;

void ask_for_large_pages() {
#if defined(MADV_HUGEPAGE)
  static bool asked = false;
  if (asked) return;
  asked = true;
  // Where the system has no large pages this fails, and ordinary pages serve.
  madvise(link_matrix, sizeof link_matrix, MADV_HUGEPAGE);
#endif
}

}  // namespace

StarEntry star_table[MAX_STARS];
int32_t star_count;
int32_t known_star_count;
uint32_t star_index[STAR_INDEX_SIZE];
int32_t indexed_star_count;
char name_arena[NAME_ARENA_SIZE];
int32_t name_arena_used;
FilmEntry film_table[MAX_FILMS];
int32_t film_count;
alignas(LARGE_PAGE_SIZE) int16_t link_matrix[MAX_STARS * MAX_STARS];
int32_t linked_rows = MAX_STARS;  // static storage starts at 0, not NO_LINK: every row needs its fill
int32_t query_list[MAX_QUERIES];
int32_t query_count;
int32_t pending_targets;
int32_t search_queue[MAX_STARS];
int32_t parent_slot[MAX_STARS];
char read_buffer[LINE_BUFFER_SIZE];
const char* films_path = "";
const char* stars_path = "";

void reset_tables(const char* centre_name) {
  star_table[CENTRE].name = centre_name != nullptr ? centre_name : DEFAULT_CENTRE_NAME;
  film_count = 0;
  star_table[CENTRE].mark = MARK_DONE;
  star_count = 1;
  known_star_count = 0;
  std::memset(star_index, 0, sizeof star_index);
  indexed_star_count = 0;
  name_arena_used = 0;
  ask_for_large_pages();
}
