// Storage of the shared tables and the reset step that opens every run.
#include "driver/tables.h"

#include <cstring>

#if defined(__linux__)
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// The zero-initialised part of each writable segment of the program, which
// holds every table of a run, is advised for large pages before main runs, so
// before any table is touched: a page touched before the advice stays an
// ordinary one. Filling the tables then takes a few page faults instead of
// thousands. Each segment is advised on its own, since the gap the 2 MiB
// alignment of the tables leaves between two segments is not mapped. Where
// large pages are switched off the advice succeeds and changes nothing; where
// the kernel has none it fails, and ordinary pages serve as well.
int advise_zero_filled_segments(dl_phdr_info* program, size_t, void* all_advised) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int i = 0; i < program->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = program->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0 || segment.p_memsz <= segment.p_filesz) continue;
    // The zero-filled pages start at the first page boundary past the file's bytes.
    const uintptr_t start = program->dlpi_addr + segment.p_vaddr;
    const uintptr_t first = (start + segment.p_filesz + page - 1) & ~(page - 1);
    const uintptr_t end = start + segment.p_memsz;
    if (end <= first) continue;
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) != 0) {
      *static_cast<bool*>(all_advised) = false;
    }
  }
  return 1;  // the program itself comes first; the libraries' storage is not the tables'
}

// The flag, itself static storage, is set only once the advice is given.
__attribute__((constructor)) void ask_for_large_pages() {
  bool all_advised = true;
  dl_iterate_phdr(advise_zero_filled_segments, &all_advised);
  large_pages_advised = all_advised;
}
#endif

}  // namespace

bool large_pages_advised;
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
