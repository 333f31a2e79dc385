// The star name table: turns every star name read from either input file into
// a star index, in order of first appearance, and keeps the copies of all names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/tables.h"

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
