// Mapped and heap storage, its reuse within a run, and growth in place. The
// words: system storage is what the system gives, mapped (mmap) from
// MAPPED_STORAGE_SIZE up on Linux and from the heap otherwise; lasting
// storage is system storage a run keeps until the next reset; spare storage
// is mapped lasting storage given back in the run, kept for its next requests.
#include "driver/storage.h"

#include <cstdlib>
#include <cstring>

#include "driver/helping_threads.h"
#include "driver/run_stop.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Whether system_storage maps storage of `bytes` bytes (whole pages, from the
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
void* system_storage(size_t bytes) {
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

// Gives back storage from system_storage, of the size it was asked for, or
// whole pages of mapped storage (`mapped`, as storage from system_storage of at
// least MAPPED_STORAGE_SIZE bytes is).
void release_system_storage(void* storage, size_t bytes, bool mapped) {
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
void release_system_storage(void* storage, size_t bytes) { release_system_storage(storage, bytes, mapped_size(bytes)); }

// Mapped storage of `bytes` bytes at `storage` enlarged to `grown_bytes`,
// its bytes kept, by moving its pages rather than copying them, so a table
// that doubles again and again neither copies its entries nor fills fresh
// pages for the part it already had; the larger part stays advised as the
// mapping was. Null when the storage is not mapped whole or the system
// cannot move it: the caller then copies.
void* moved_system_storage(void* storage, size_t bytes, size_t grown_bytes) {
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
void append_block(StorageBlock** blocks, size_t* count, size_t* room, StorageBlock block) {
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
void* spare_lasting_storage(size_t bytes) {
  const size_t pages = (bytes + page_size() - 1) / page_size() * page_size();
  size_t best = spare_block_count;
  for (size_t i = 0; i < spare_block_count; ++i) {
    if (spare_blocks[i].bytes >= pages &&
        (best == spare_block_count || spare_blocks[i].bytes < spare_blocks[best].bytes)) {
      best = i;
    }
  }
  if (best == spare_block_count || pages == 0) return nullptr;
  StorageBlock& spare = spare_blocks[best];
  void* storage = spare.at;
  spare.at = static_cast<char*>(spare.at) + pages;
  spare.bytes -= pages;
  if (spare.bytes == 0) spare = spare_blocks[--spare_block_count];
  append_block(&run_blocks, &run_block_count, &run_block_room, {storage, pages, true});
  return storage;
}

}  // namespace

void release_spare_storage() {
  for (size_t i = 0; i < spare_block_count; ++i) {
    release_system_storage(spare_blocks[i].at, spare_blocks[i].bytes, true);
  }
  spare_block_count = 0;
}

void release_all_lasting_storage() {
  for (size_t i = 0; i < run_block_count; ++i) {
    release_system_storage(run_blocks[i].at, run_blocks[i].bytes, run_blocks[i].mapped);
  }
  run_block_count = 0;
  release_spare_storage();
}

void* lasting_storage(size_t bytes) {
  if (void* spare = spare_lasting_storage(bytes)) {
    if (bytes >= MAPPED_STORAGE_SIZE) std::memset(spare, 0, bytes);  // as fresh mapped storage is
    return spare;
  }
  void* storage = system_storage(bytes);
  if (storage == nullptr) stop_out_of_memory();
  append_block(&run_blocks, &run_block_count, &run_block_room, {storage, bytes, mapped_size(bytes)});
  return storage;
}

void release_lasting_storage(void* storage) {
  for (size_t i = run_block_count; i-- > 0;) {
    if (run_blocks[i].at != storage) continue;
    const StorageBlock block = run_blocks[i];
    run_blocks[i] = run_blocks[--run_block_count];
    if (block.mapped) {
      wait_for_page_filler_on(block.at, block.bytes);  // the block may serve a request right away
      append_block(&spare_blocks, &spare_block_count, &spare_block_room, block);
    } else {
      release_system_storage(block.at, block.bytes, false);
    }
    return;
  }
}

void* enlarged_lasting_storage(void* storage, size_t bytes) {
  for (size_t i = 0; i < run_block_count; ++i) {
    StorageBlock& block = run_blocks[i];
    if (block.at != storage) continue;
    if (!block.mapped || block.bytes < MAPPED_STORAGE_SIZE) return nullptr;
    void* enlarged = moved_system_storage(storage, block.bytes, bytes);
    if (enlarged == nullptr) return nullptr;
    block = {enlarged, bytes, true};
    return enlarged;
  }
  return nullptr;
}

void* grown_table(void* table, const void* fixed, int32_t used, int32_t* capacity, int64_t count, size_t entry_size) {
  if (count <= *capacity) return table;
  int64_t room = int64_t{*capacity} * 2;
  if (room < count) room = count;
  if (room > INT32_MAX) room = INT32_MAX;
  // On a 32-bit system the bytes of a large table may not even have a size.
  if (static_cast<uint64_t>(room) > SIZE_MAX / entry_size) stop_out_of_memory();
  const size_t bytes = static_cast<size_t>(room) * entry_size;
  const size_t outgrown_bytes = static_cast<size_t>(*capacity) * entry_size;
  void* grown = table != fixed ? moved_system_storage(table, outgrown_bytes, bytes) : nullptr;
  if (grown == nullptr) {
    grown = system_storage(bytes);
    if (grown == nullptr) stop_out_of_memory();
    std::memcpy(grown, table, static_cast<size_t>(used) * entry_size);
    if (table != fixed) release_system_storage(table, outgrown_bytes);
  }
  *capacity = static_cast<int32_t>(room);
  return grown;
}

void release_grown_table(void* table, size_t bytes) { release_system_storage(table, bytes); }
