// The star name table: turns every star name read from either input file into
// a star index, in order of first appearance, and keeps the copies of all names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/tables.h"

// Bytes of the fixed name arena: every name an archive within the capacities
// can copy at its longest, zero byte included: all stars but the centre, and
// every film. Names past it go to blocks allocated as they are needed.
constexpr int NAME_ARENA_SIZE = (MAX_STARS - 1 + MAX_FILMS) * LINE_BUFFER_SIZE;

// Slots of the fixed star_index: a power of two above twice MAX_STARS, so
// probe runs stay short. A run starts with its first FIRST_STAR_INDEX_SIZE
// slots, and the index doubles whenever it is half full, within the fixed
// index and then past it.
constexpr int STAR_INDEX_SIZE = 8192;
constexpr int FIRST_STAR_INDEX_SIZE = 512;

// Hash index over star_table names, open addressing. A used slot's entry
// holds, from its low bits up, the star index + 1 (32 bits; 0 is a free
// slot), the name's length (22 bits, all set for 2^22 - 1 bytes or more) and
// the top 10 bits of the name's hash as a tag. Beside it, a name of at most
// SLOT_NAME_BYTES bytes, zeros after it, so that a lookup of a name that
// short reads the one slot and no other table: in a large archive each
// table read is a wait on memory. A longer name has its first
// SLOT_HEAD_BYTES bytes there and then the address of its stored copy, so
// that its lookup reads the copy and nothing else. Two slots share a cache
// line: the index's storage starts on a cache line (STORAGE_ALIGNMENT), so
// no slot straddles two. The type itself asks for no more than its fields
// do, so that a copy of slots in any storage is sound.
constexpr int SLOT_NAME_BYTES = 24;
constexpr int SLOT_HEAD_BYTES = SLOT_NAME_BYTES - static_cast<int>(sizeof(const char*));
struct IndexSlot {
  uint64_t entry;               // star index + 1, length and tag; 0 when the slot is free
  char name[SLOT_NAME_BYTES];  // the name, or its head and the address of its copy, when the slot is used
};
static_assert(sizeof(IndexSlot) == 32, "two index slots fill half a cache line each");
extern IndexSlot* star_index;
extern uint32_t star_index_size;    // slots of star_index, a power of two; 0 before the first reset
extern int32_t indexed_star_count;  // entries of star_table entered in star_index so far

extern char name_arena[NAME_ARENA_SIZE];  // the fixed storage of copied names, reused after every reset
extern char* name_room;                   // where the next name copy goes: in name_arena or in the newest block
extern size_t name_room_left;             // bytes left there

// Empties star_index and the name arena for a new run: the run starts again
// in the fixed index, with FIRST_STAR_INDEX_SIZE slots. Part of reset_tables.
void reset_star_names();

// Gives a grown star index's storage back for the tables built once both
// files are read. No name can be looked up after this until the next reset.
void release_star_index();

// Returns the index of the entry of star_table whose name equals `name` byte for
// byte (the centre, entry 0, included); otherwise appends an entry with a copy of
// `name` and MARK_KNOWN and returns its index. With count_limit stars already
// in star_table the run stops with "Too many stars for 32-bit indices in
// <source> <path> (at most N)"; `source` ("film file" or "stars file") and
// `path` name the file being read. Memory short: the out-of-memory stop.
int32_t intern_star(const char* name, const char* source, const char* path);

// intern_star for the `length` bytes at `name`, which need no zero byte after
// them and hold none among them.
int32_t intern_star_bytes(const char* name, size_t length, const char* source, const char* path);

// intern_star_bytes for a name whose star_name_hash is already known.
int32_t intern_star_hashed(const char* name, size_t length, uint64_t hash, const char* source, const char* path);

// Asks the processor to start fetching the index slot where the probe run
// for a name of this hash begins, so that a batch of names read ahead of
// their lookups does not wait on memory one name at a time. Changes nothing.
void prefetch_star_slot(uint64_t hash);

// Then, once that slot has arrived, for a name longer than an index slot
// holds, the rest of the name a lookup of this hash and length would compare
// first with it. Changes nothing.
void prefetch_star_name(uint64_t hash, size_t length);

// An exact-length copy of the `length` bytes at `name`, with a zero byte
// after them, kept until the process exits: in the fixed name arena while it
// has room, then in blocks allocated as needed (the out-of-memory stop when
// memory is short). The next reset reuses the fixed arena.
const char* copy_name(const char* name, size_t length);

// The hash that star_index files the `length` bytes of `name` under: its low
// bits pick the first slot of the probe run, its top 10 bits are the tag kept
// in the slot.
uint64_t star_name_hash(const char* name, size_t length);

// Whether the `length` bytes at `a` and `b` are the same. Names are mostly
// short: up to 32 bytes are compared with a few loads of each side that
// overlap and stay within the bytes, rather than through a library call.
inline bool same_name_bytes(const char* a, const char* b, size_t length) {
  const auto word = [](const char* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  const auto half = [](const char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  if (length >= 8) {
    const uint64_t ends = (word(a) ^ word(b)) | (word(a + length - 8) ^ word(b + length - 8));
    if (length <= 16) return ends == 0;
    if (length > 32) return ends == 0 && std::memcmp(a, b, length) == 0;
    return (ends | (word(a + 8) ^ word(b + 8)) | (word(a + length - 16) ^ word(b + length - 16))) == 0;
  }
  if (length >= 4) return ((half(a) ^ half(b)) | (half(a + length - 4) ^ half(b + length - 4))) == 0;
  for (size_t at = 0; at < length; ++at) {
    if (a[at] != b[at]) return false;
  }
  return true;
}
