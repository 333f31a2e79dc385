// The layout of a slot of the star name index, apart from the index's code
// so that the tables, which hold the index, need nothing else of it.
#pragma once

#include <cstdint>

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
