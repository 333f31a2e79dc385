// Storage past the fixed tables: large blocks mapped from the system (mmap,
// advised MADV_HUGEPAGE), smaller ones from the heap, all on a cache line;
// blocks given back in a run serve it again, and mapped tables grow in place
// (mremap). Everything lives until the next reset (in the tool, until the
// process exits).
#pragma once

#include <cstddef>
#include <cstdint>

// Where every block and grown table starts: a cache line, which is more than
// any entry put there asks for, so that no index slot or list entry straddles
// two lines.
constexpr size_t STORAGE_ALIGNMENT = 64;

// Storage of at least this size is mapped whole pages at a time, comes
// zero-filled and, where the system has them, is advised for large pages:
// the large-archive tables are read in random order, and on ordinary pages
// nearly every read would first walk the page tables. Smaller storage comes
// from the heap, unfilled.
constexpr size_t MAPPED_STORAGE_SIZE = size_t{2} << 20;

// Storage for `bytes` bytes on a STORAGE_ALIGNMENT boundary that lives until
// the next reset, zero-filled from MAPPED_STORAGE_SIZE up; stops the run with
// the out-of-memory message when memory is short. Mapped storage given back
// earlier in the run serves first.
void* lasting_storage(size_t bytes);

// Gives back, before the next reset, storage from lasting_storage that the
// run is done with: mapped storage is kept for later requests of the run.
void release_lasting_storage(void* storage);

// The mapped storage from lasting_storage at `storage` enlarged to `bytes`
// bytes where the system can move its pages (mremap), its bytes kept and the
// rest zero-filled; null where it cannot (storage not mapped whole, or not
// Linux), the storage then left as it was.
void* enlarged_lasting_storage(void* storage, size_t bytes);

// Unmaps the mapped storage given back and not taken up again.
void release_spare_storage();

// Gives back all storage lasting_storage handed out since the last reset.
void release_all_lasting_storage();

// The storage for `count` entries of `entry_size` bytes each of a table now at
// `table` with `used` entries in use, which keeps them: `table` itself when it
// has room (*capacity entries), else storage of at least twice the room,
// moved in place where it is mapped, or new with the entries copied; the
// fixed table `fixed` stays where it is. *capacity becomes the new room. The
// out-of-memory stop when memory is short.
void* grown_table(void* table, const void* fixed, int32_t used, int32_t* capacity, int64_t count, size_t entry_size);

// Gives back a table grown by grown_table, of `bytes` bytes.
void release_grown_table(void* table, size_t bytes);
