// Storage of the shared tables, their growth past the fixed capacities, and
// the reset step that opens every run.
#include "driver/tables.h"

#include <cstdlib>
#include <cstring>

#include "driver/run_stop.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Storage of at least this size is mapped whole pages at a time and, where
// the system has them, advised for large pages: the large-archive tables are
// read in random order, and on ordinary pages nearly every read would first
// have to walk the page tables.
constexpr size_t MAPPED_STORAGE_SIZE = size_t{2} << 20;

// Whether new_storage maps storage of `bytes` bytes (whole pages, from the
// system) rather than taking it from the heap: on Linux, from
// MAPPED_STORAGE_SIZE up; elsewhere never.
bool mapped_size(size_t bytes) {
#if defined(__linux__)
  return bytes >= MAPPED_STORAGE_SIZE;
#else
  (void)bytes;
  return false;
#endif
}

// The thread fill_pages_ahead starts, while it may still be at work. Only
// one runs at a time. A step that unmaps, moves or hands on mapped storage
// the thread works on waits for it first, so it never works on storage that
// has changed hands; other storage needs no wait, since no new mapping can
// land where mapped storage stands.
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
struct PageFill {
  void* start;
  size_t bytes;
};
PageFill page_fill;
pthread_t page_filler;
bool page_filler_running = false;

// The filler's stack: it calls one system function and holds nothing.
constexpr size_t PAGE_FILLER_STACK_SIZE = size_t{64} << 10;

void* fill_pages(void* fill) {
  const PageFill& pages = *static_cast<const PageFill*>(fill);
  // madvise(MADV_POPULATE_WRITE) backs every page of the stretch as a write
  // would, without writing: pages the caller has written meanwhile keep
  // their bytes. Where the system has no such advice it fails and changes nothing.
  madvise(pages.start, pages.bytes, MADV_POPULATE_WRITE);
  return nullptr;
}
#endif

// wait_for_page_filler when the `bytes` bytes at `storage` take in any the
// filler works on.
void wait_for_page_filler_on(const void* storage, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!page_filler_running) return;
  const auto at = reinterpret_cast<uintptr_t>(storage);
  const auto filled_at = reinterpret_cast<uintptr_t>(page_fill.start);
  if (at < filled_at + page_fill.bytes && filled_at < at + bytes) wait_for_page_filler();
#else
  (void)storage;
  (void)bytes;
#endif
}

// Heap storage of `bytes` bytes on a STORAGE_ALIGNMENT boundary, zero-filled
// when `zeroed`; null when memory is short. malloc promises less than a
// cache line (glibc's larger blocks sit 16 bytes past a page), so the block
// is asked for with room to spare and the address malloc gave is kept in
// the bytes just before the aligned start, for release_heap.
void* aligned_heap(size_t bytes, bool zeroed) {
  if (bytes > SIZE_MAX - STORAGE_ALIGNMENT) return nullptr;
  void* base = zeroed ? std::calloc(bytes + STORAGE_ALIGNMENT, 1) : std::malloc(bytes + STORAGE_ALIGNMENT);
  if (base == nullptr) return nullptr;
  // malloc's blocks are aligned for a pointer at least, so the start lies at
  // least a pointer's size past base, and at most STORAGE_ALIGNMENT.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + STORAGE_ALIGNMENT) & ~(uintptr_t{STORAGE_ALIGNMENT} - 1);
  char* const storage = reinterpret_cast<char*>(start);
  std::memcpy(storage - sizeof base, &base, sizeof base);
  return storage;
}

void release_heap(void* storage) {
  void* base;
  std::memcpy(&base, static_cast<char*>(storage) - sizeof base, sizeof base);
  std::free(base);
}

// New storage of `bytes` bytes, zero-filled from MAPPED_STORAGE_SIZE up; null
// when memory is short.
void* new_storage(size_t bytes) {
#if defined(__linux__)
  if (mapped_size(bytes)) {
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
    madvise(mapped, bytes, MADV_HUGEPAGE);  // where large pages are off, ordinary ones serve
#endif
    return mapped;
  }
#endif
  // Elsewhere large storage comes from the heap, zero-filled as mapped storage is.
  return aligned_heap(bytes, bytes >= MAPPED_STORAGE_SIZE);
}

// Gives back storage from new_storage, of the size it was asked for, or
// whole pages of mapped storage (`mapped`, as storage from new_storage of at
// least MAPPED_STORAGE_SIZE bytes is).
void release_storage(void* storage, size_t bytes, bool mapped) {
#if defined(__linux__)
  if (mapped) {
    wait_for_page_filler_on(storage, bytes);
    munmap(storage, bytes);
    return;
  }
#endif
  (void)bytes;
  (void)mapped;
  release_heap(storage);
}
void release_storage(void* storage, size_t bytes) { release_storage(storage, bytes, mapped_size(bytes)); }

// Mapped storage of `bytes` bytes at `storage` enlarged to `grown_bytes`,
// its bytes kept, by moving its pages rather than copying them, so a table
// that doubles again and again neither copies its entries nor fills fresh
// pages for the part it already had; the larger part stays advised as the
// mapping was. Null when the storage is not mapped whole or the system
// cannot move it: the caller then copies.
void* resized_storage(void* storage, size_t bytes, size_t grown_bytes) {
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
  if (bytes >= MAPPED_STORAGE_SIZE) {
    wait_for_page_filler_on(storage, bytes);
    void* moved = mremap(storage, bytes, grown_bytes, MREMAP_MAYMOVE);
    if (moved != MAP_FAILED) return moved;
  }
#endif
  (void)storage;
  (void)bytes;
  (void)grown_bytes;
  return nullptr;
}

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
  const size_t outgrown_bytes = static_cast<size_t>(*capacity) * entry_size;
  void* grown = table != fixed ? resized_storage(table, outgrown_bytes, bytes) : nullptr;
  if (grown == nullptr) {
    grown = new_storage(bytes);
    if (grown == nullptr) stop_out_of_memory();
    std::memcpy(grown, table, static_cast<size_t>(used) * entry_size);
    if (table != fixed) release_storage(table, outgrown_bytes);
  }
  *capacity = static_cast<int32_t>(room);
  return grown;
}

// The storage lasting_storage has handed out since the last reset, so the
// next reset can give it back: a run of the tool resets once, but the tests
// and the fuzz target run thousands of archives in one process.
struct StorageBlock {
  void* at;
  size_t bytes;
  bool mapped;  // whole pages of a mapping, given back by unmapping them
};
StorageBlock* run_blocks;
size_t run_block_count;
size_t run_block_room;

// Mapped storage the run gave back before the reset, kept for the requests
// that follow rather than unmapped: its pages are in memory already, while
// the system fills each fresh page with zeros on its first touch, which on a
// large archive is a good part of the run. Requests take whole pages of it.
StorageBlock* spare_blocks;
size_t spare_block_count;
size_t spare_block_room;

// Appends `block` to a list of blocks that has room for `*room`, growing it.
void keep_block(StorageBlock** blocks, size_t* count, size_t* room, StorageBlock block) {
  if (*count == *room) {
    const size_t grown_room = *room > 0 ? *room * 2 : 64;
    void* grown = std::realloc(*blocks, sizeof(StorageBlock) * grown_room);
    if (grown == nullptr) stop_out_of_memory();
    *blocks = static_cast<StorageBlock*>(grown);
    *room = grown_room;
  }
  (*blocks)[(*count)++] = block;
}

size_t page_size() {
#if defined(__linux__)
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
#else
  return 4096;
#endif
}

// Whole pages from the smallest spare block with room for `bytes`, or null.
void* spare_storage(size_t bytes) {
  const size_t pages = (bytes + page_size() - 1) / page_size() * page_size();
  size_t best = spare_block_count;
  for (size_t i = 0; i < spare_block_count; ++i) {
    if (spare_blocks[i].bytes >= pages && (best == spare_block_count || spare_blocks[i].bytes < spare_blocks[best].bytes)) {
      best = i;
    }
  }
  if (best == spare_block_count || pages == 0) return nullptr;
  StorageBlock& spare = spare_blocks[best];
  void* storage = spare.at;
  spare.at = static_cast<char*>(spare.at) + pages;
  spare.bytes -= pages;
  if (spare.bytes == 0) spare = spare_blocks[--spare_block_count];
  keep_block(&run_blocks, &run_block_count, &run_block_room, {storage, pages, true});
  return storage;
}

void unmap_spare_storage() {
  for (size_t i = 0; i < spare_block_count; ++i) release_storage(spare_blocks[i].at, spare_blocks[i].bytes, true);
  spare_block_count = 0;
}

// Gives back every block of the run, and every table grown past its fixed
// storage, which it then takes up again.
void release_run_storage() {
  for (size_t i = 0; i < run_block_count; ++i) release_storage(run_blocks[i].at, run_blocks[i].bytes, run_blocks[i].mapped);
  run_block_count = 0;
  unmap_spare_storage();
  if (star_table != fixed_star_table) {
    release_storage(star_table, sizeof(StarEntry) * static_cast<size_t>(star_capacity));
    release_storage(star_name_length, sizeof(size_t) * static_cast<size_t>(star_capacity));
    star_table = fixed_star_table;
    star_name_length = fixed_star_name_length;
    star_capacity = MAX_STARS;
  }
  if (film_table != fixed_film_table) {
    release_storage(film_table, sizeof(FilmEntry) * static_cast<size_t>(film_capacity));
    film_table = fixed_film_table;
    film_capacity = MAX_FILMS;
  }
  if (query_list != fixed_query_list) {
    release_storage(query_list, sizeof(int32_t) * static_cast<size_t>(query_capacity));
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
bool large_pages_pay;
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
char read_buffer[LINE_BUFFER_SIZE];
const char* films_path = "";
const char* stars_path = "";
bool sparse_links_forced = false;
int32_t count_limit = INT32_MAX;
bool helping_threads_refused = false;
const char* memory_stop_doing = "reading film file";
const char* memory_stop_path = "";

void reset_tables(const char* centre_name) {
  wait_for_page_filler();
  release_run_storage();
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

bool prefer_large_pages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // A large page is used only where the advice covers the whole of it.
  // Where large pages are switched off the advice succeeds and changes nothing.
  const size_t whole = (bytes + LARGE_PAGE_ALIGNMENT - 1) & ~(LARGE_PAGE_ALIGNMENT - 1);
  return madvise(start, whole, MADV_HUGEPAGE) == 0;
#else
  (void)start;
  (void)bytes;
  return false;
#endif
}

void stop_out_of_memory() {
  if (memory_stop_path[0] == '\0') stop_run("Out of memory %s\n", memory_stop_doing);
  stop_run("Out of memory %s %s\n", memory_stop_doing, memory_stop_path);
}

void* lasting_storage(size_t bytes) {
  if (void* spare = spare_storage(bytes)) {
    if (bytes >= MAPPED_STORAGE_SIZE) std::memset(spare, 0, bytes);  // as fresh mapped storage is
    return spare;
  }
  void* storage = new_storage(bytes);
  if (storage == nullptr) stop_out_of_memory();
  keep_block(&run_blocks, &run_block_count, &run_block_room, {storage, bytes, mapped_size(bytes)});
  return storage;
}

void release_lasting_storage(void* storage) {
  for (size_t i = run_block_count; i-- > 0;) {
    if (run_blocks[i].at != storage) continue;
    const StorageBlock block = run_blocks[i];
    run_blocks[i] = run_blocks[--run_block_count];
    if (block.mapped) {
      wait_for_page_filler_on(block.at, block.bytes);  // the block may serve a request right away
      keep_block(&spare_blocks, &spare_block_count, &spare_block_room, block);
    } else {
      release_storage(block.at, block.bytes, false);
    }
    return;
  }
}

void* enlarged_lasting_storage(void* storage, size_t bytes) {
  for (size_t i = 0; i < run_block_count; ++i) {
    StorageBlock& block = run_blocks[i];
    if (block.at != storage) continue;
    if (!block.mapped || block.bytes < MAPPED_STORAGE_SIZE) return nullptr;
    void* enlarged = resized_storage(storage, block.bytes, bytes);
    if (enlarged == nullptr) return nullptr;
    block = {enlarged, bytes, true};
    return enlarged;
  }
  return nullptr;
}

bool helping_threads_pay() {
#if defined(__linux__) && defined(CPU_COUNT)
  // The processors the process may run on: fewer than the machine has
  // under taskset, a container's processor set or a job scheduler.
  cpu_set_t usable;
  if (sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable) > 1;
#endif
  return true;
}

#if defined(__linux__)
bool start_helping_thread(pthread_t* thread, void* (*work)(void*), void* argument, size_t stack_bytes) {
  if (helping_threads_refused) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, stack_bytes);
  const bool started = pthread_create(thread, &attributes, work, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}
#endif

void fill_pages_ahead(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  wait_for_page_filler();
  if (!helping_threads_pay()) return;
  page_fill = {start, bytes};
  page_filler_running = start_helping_thread(&page_filler, fill_pages, &page_fill, PAGE_FILLER_STACK_SIZE);
#else
  (void)start;
  (void)bytes;
#endif
}

void wait_for_page_filler() {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (!page_filler_running) return;
  pthread_join(page_filler, nullptr);
  page_filler_running = false;
#endif
}

void release_star_index() {
  // The filler works only on the index, which is of no more use now: the
  // thread ends here, before any storage changes hands.
  wait_for_page_filler();
  if (star_index == fixed_star_index) return;
  // What the loading gave back and did not take up again is of no more use:
  // the index, the largest block, serves what follows.
  unmap_spare_storage();
  release_lasting_storage(star_index);
  // The fixed index stands in, with the entries it held before the index
  // grew past it; the next reset empties it whole.
  star_index = fixed_star_index;
  star_index_size = STAR_INDEX_SIZE;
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

void check_count(int32_t count, const char* what, const char* source, const char* path) {
  if (count >= count_limit) {
    stop_run("Too many %s for 32-bit indices in %s %s (at most %d)\n", what, source, path, count_limit);
  }
}
