// Storage of the shared tables and the reset step that opens every run.
#include "driver/tables.h"

#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Both ends of the zero-initialised static storage, set by the linker.
extern "C" char __bss_start[], _end[];
#endif

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// All the zero-initialised static storage, which holds every table of a run,
// is advised for large pages before main runs, so before any table is
// touched: a page touched before the advice stays an ordinary one. Filling
// the tables then takes a few page faults instead of thousands. Where the
// system has no large pages the advice fails, and ordinary pages serve.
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

StarEntry star_table[MAX_STARS];
int32_t star_count;
int32_t known_star_count;
uint32_t star_index[STAR_INDEX_SIZE];
int32_t indexed_star_count;
char name_arena[NAME_ARENA_SIZE];
int32_t name_arena_used;
FilmEntry film_table[MAX_FILMS];
int32_t film_count;
alignas(LARGE_PAGE_ALIGNMENT) int16_t link_matrix[MAX_STARS * MAX_STARS];
int32_t linked_stars = MAX_STARS;  // static storage starts at 0, not NO_LINK: every entry needs its fill
uint64_t link_bits[MAX_STARS][LINK_WORDS];
int32_t query_list[MAX_QUERIES];
int32_t query_count;
int32_t pending_targets;
int32_t search_queue[MAX_STARS];
int32_t parent_slot[MAX_STARS];
char read_buffer[LINE_BUFFER_SIZE];
bool sparse_links_forced = false;
int32_t count_limit = INT32_MAX;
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
}
