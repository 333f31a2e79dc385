// Storage of the shared tables and the reset step that opens every run.
#include "driver/tables.h"

#include <cstring>

// Large pages for the link matrix where the system offers them (Linux): the
// matrix starts on a 2 MiB boundary and madvise asks for the pages. Elsewhere
// it is an ordinary static array; object formats such as PE/COFF cannot even
// express an alignment that large.
#if defined(__linux__)
#include <sys/mman.h>
#define YUND_LARGE_PAGES 1
#else
#define YUND_LARGE_PAGES 0
#endif

namespace {

// Filling a matrix backed by large pages takes a few page faults instead of thousands.
constexpr size_t MATRIX_ALIGNMENT = YUND_LARGE_PAGES ? size_t{2} << 20 : alignof(int16_t);

void ask_for_large_pages() {
#if YUND_LARGE_PAGES && defined(MADV_HUGEPAGE)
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
FilmEntry film_table[MAX_FILMS];
int32_t film_count;
alignas(MATRIX_ALIGNMENT) int16_t link_matrix[MAX_STARS * MAX_STARS];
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
  ask_for_large_pages();
  // NO_LINK is -1, all bits set, so a byte fill of 0xFF sets every entry to it.
  std::memset(link_matrix, 0xFF, sizeof link_matrix);
}
