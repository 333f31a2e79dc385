// Star name lookup and insertion over star_table, through the hash index
// star_index so that a name costs one probe run instead of a scan of the table,
// and the storage of every copied name.
#include "loading/star_names.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "driver/helping_threads.h"
#include "driver/prefetch.h"
#include "driver/run_stop.h"
#include "driver/storage.h"
#include "driver/tables.h"

namespace {


// A used slot, from its low bits up: the star index + 1, the name's length
// (saturated), and the top bits of its hash; 0 is a free slot. A name is
// compared only with names of its own length field whose tag agrees.
constexpr int SLOT_STAR_BITS = 32;
constexpr int SLOT_LENGTH_BITS = 22;
constexpr uint64_t SLOT_STAR_MASK = (uint64_t{1} << SLOT_STAR_BITS) - 1;
constexpr uint64_t LONGEST_LENGTH_FIELD = (uint64_t{1} << SLOT_LENGTH_BITS) - 1;
constexpr uint64_t SLOT_TAG_MASK = ~((uint64_t{1} << (SLOT_STAR_BITS + SLOT_LENGTH_BITS)) - 1);
static_assert((STAR_INDEX_SIZE & (STAR_INDEX_SIZE - 1)) == 0 && STAR_INDEX_SIZE > 2 * MAX_STARS,
              "star_index must be a power of two with room to spare");

// Names that fit no more in the fixed arena go to blocks of at least this many bytes.
constexpr size_t NAME_BLOCK_SIZE = size_t{4} << 20;


struct NameKey {
  uint64_t hash;
  size_t length;
};

// The stored copy of the name of a slot whose name is longer than the slot holds.
const char* long_name_of(const IndexSlot& filed) {
  const char* name;
  std::memcpy(&name, filed.name + SLOT_HEAD_BYTES, sizeof name);
  return name;
}

// The slot value that files `star` under its name's key.
uint64_t slot_entry(NameKey key, int32_t star) {
  const uint64_t length = key.length < LONGEST_LENGTH_FIELD ? key.length : LONGEST_LENGTH_FIELD;
  return (key.hash & SLOT_TAG_MASK) | length << SLOT_STAR_BITS | static_cast<uint64_t>(star + 1);
}

// The slot holding the key.length bytes at `name`, or the free slot where they belong.
uint64_t find_slot(const char* name, NameKey key) {
  const uint64_t wanted = slot_entry(key, -1);  // tag and length, no star
  const uint64_t mask = star_index_size - 1;
  for (uint64_t slot = key.hash & mask;; slot = (slot + 1) & mask) {
    const uint64_t entry = star_index[slot].entry;
    if (entry == 0) return slot;
    if ((entry & ~SLOT_STAR_MASK) != wanted) continue;
    if (key.length <= SLOT_NAME_BYTES) {
      if (same_name_bytes(star_index[slot].name, name, key.length)) return slot;
      continue;
    }
    if (!same_name_bytes(star_index[slot].name, name, SLOT_HEAD_BYTES)) continue;
    // A saturated length field leaves the lengths to compare in full, before
    // any byte past the head: the stored copy may be shorter than the name.
    const int32_t star = static_cast<int32_t>((entry & SLOT_STAR_MASK) - 1);
    if (key.length >= LONGEST_LENGTH_FIELD && star_name_length[star] != key.length) continue;
    if (same_name_bytes(long_name_of(star_index[slot]) + SLOT_HEAD_BYTES, name + SLOT_HEAD_BYTES,
                        key.length - SLOT_HEAD_BYTES)) {
      return slot;
    }
  }
}

void fill_slot(uint64_t slot, NameKey key, int32_t star) {
  IndexSlot& filled = star_index[slot];
  filled.entry = slot_entry(key, star);
  std::memset(filled.name, 0, SLOT_NAME_BYTES);
  if (key.length <= SLOT_NAME_BYTES) {
    std::memcpy(filled.name, star_table[star].name, key.length);
  } else {
    std::memcpy(filled.name, star_table[star].name, SLOT_HEAD_BYTES);
    std::memcpy(filled.name + SLOT_HEAD_BYTES, &star_table[star].name, sizeof(const char*));
  }
}

void index_star(int32_t star, uint64_t hash) {
  const NameKey key = {hash, star_name_length[star]};
  fill_slot(find_slot(star_table[star].name, key), key, star);
}

// The hash a used slot's name is filed under, from the slot's own bytes
// when it holds the whole name.
uint64_t hash_of_slot(const IndexSlot& filed) {
  const int32_t star = static_cast<int32_t>((filed.entry & SLOT_STAR_MASK) - 1);
  const uint64_t length_field = filed.entry >> SLOT_STAR_BITS & LONGEST_LENGTH_FIELD;
  const size_t length = length_field < LONGEST_LENGTH_FIELD ? length_field : star_name_length[star];
  return star_name_hash(length <= SLOT_NAME_BYTES ? filed.name : long_name_of(filed), length);
}

// Files `filed` in the first free slot from its place in star_index on; no
// comparison is needed, since every name is filed once.
void file_slot(const IndexSlot& filed, uint64_t hash) {
  const uint64_t mask = star_index_size - 1;
  uint64_t slot = hash & mask;
  while (star_index[slot].entry != 0) slot = (slot + 1) & mask;
  star_index[slot] = filed;
}

// Files the used slots of `outgrown`, an index of `outgrown_size` slots, in
// star_index, twice its size, in slot order. A slot's place in the larger
// index is its place in the smaller one or that plus outgrown_size, give or
// take its probe run, so both indices are read and written in two streams
// that move along together, rather than at random spots as filing the
// stars in star order would: in a large archive nearly every one a wait on
// memory. The names the slots hold are hashed again; the entries need no
// change.
void refile_slots(const IndexSlot* outgrown, uint32_t outgrown_size) {
  for (uint32_t at = 0; at < outgrown_size; ++at) {
    if (outgrown[at].entry != 0) file_slot(outgrown[at], hash_of_slot(outgrown[at]));
  }
}

// Slots that split_index sets aside, to file once every other slot is final.
IndexSlot* set_aside;
size_t set_aside_count;
size_t set_aside_room;

void put_aside(const IndexSlot& filed) {
  if (set_aside_count == set_aside_room) {
    const size_t room = set_aside_room > 0 ? set_aside_room * 2 : 64;
    if (room > SIZE_MAX / sizeof(IndexSlot)) stop_out_of_memory();
    void* grown = std::realloc(set_aside, sizeof(IndexSlot) * room);
    if (grown == nullptr) stop_out_of_memory();
    set_aside = static_cast<IndexSlot*>(grown);
    set_aside_room = room;
  }
  set_aside[set_aside_count++] = filed;
}

// Refiles, in place, the slots of an index of `half` slots whose storage has
// just doubled to star_index_size = 2 * half slots, the upper half free. A
// slot's place in the doubled index is its old place or that plus half, give
// or take its probe run, so the index is read and written in two streams
// that move along together and no fresh storage is needed. Taken in order
// from a free slot on, each slot is emptied and filed again: it lands at its
// old place or at that plus half, or before, every slot it passes over is
// final, and no probe run reaches a run not yet refiled. The run that wraps
// past the last slot would break that: its slots are set aside first, and
// filed once all others are.
void split_index(uint32_t half) {
  set_aside_count = 0;
  uint32_t first = 0;  // a free slot after the wrapping run
  if (star_index[half - 1].entry != 0) {
    for (; star_index[first].entry != 0; ++first) {
      put_aside(star_index[first]);
      star_index[first].entry = 0;
    }
    for (uint32_t at = half - 1; star_index[at].entry != 0; --at) {
      put_aside(star_index[at]);
      star_index[at].entry = 0;
    }
  }
  for (uint32_t at = first; at < half; ++at) {
    if (star_index[at].entry == 0) continue;
    const IndexSlot filed = star_index[at];
    star_index[at].entry = 0;
    file_slot(filed, hash_of_slot(filed));
  }
  for (size_t k = 0; k < set_aside_count; ++k) file_slot(set_aside[k], hash_of_slot(set_aside[k]));
}

// Doubles star_index once it is half full, so probe runs stay short, and
// files every indexed star anew: within the fixed index while it has room,
// then in storage of its own, which later grows in place where it can. The
// fixed index is left for the next reset.
void grow_index() {
  if (uint64_t{static_cast<uint32_t>(indexed_star_count)} * 2 < star_index_size) return;
  if (star_index_size > UINT32_MAX / 2) stop_out_of_memory();
  const uint32_t size = star_index_size * 2;
  if (size <= STAR_INDEX_SIZE) {
    // The stars are filed from star_table, so the fixed index can be emptied first.
    std::memset(star_index, 0, sizeof(IndexSlot) * size);
    star_index_size = size;
    for (int32_t star = 0; star < indexed_star_count; ++star) {
      index_star(star, star_name_hash(star_table[star].name, star_name_length[star]));
    }
    return;
  }
  if (uint64_t{size} > SIZE_MAX / sizeof(IndexSlot)) stop_out_of_memory();
  const size_t bytes = size_t{size} * sizeof(IndexSlot);
  // Mapped storage grows where it is, its pages kept: the index splits in place.
  if (star_index_size > STAR_INDEX_SIZE) {
    if (void* enlarged = enlarged_lasting_storage(star_index, bytes)) {
      const uint32_t half = star_index_size;
      star_index = static_cast<IndexSlot*>(enlarged);
      star_index_size = size;
      // The split writes all over the new half from its first slots on.
      fill_pages_ahead(star_index + half, bytes - bytes / 2);
      split_index(half);
      return;
    }
  }
  IndexSlot* grown = static_cast<IndexSlot*>(lasting_storage(bytes));
  if (bytes < MAPPED_STORAGE_SIZE) std::memset(grown, 0, bytes);  // smaller storage comes unfilled
  IndexSlot* const outgrown = star_index;
  const uint32_t outgrown_size = star_index_size;
  star_index = grown;
  star_index_size = size;
  refile_slots(outgrown, outgrown_size);
  if (outgrown_size > STAR_INDEX_SIZE) release_lasting_storage(outgrown);  // every grown index is larger
}

// Enters the entries set up outside intern_star (the centre, after a reset).
void index_new_entries() {
  for (; indexed_star_count < star_count; ++indexed_star_count) {
    const int32_t star = indexed_star_count;
    index_star(star, star_name_hash(star_table[star].name, star_name_length[star]));
  }
}

}  // namespace

uint64_t star_name_hash(const char* name, size_t length) {
  // The bytes are taken eight at a time.
  constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15u;
  uint64_t hash = length * MULTIPLIER;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    std::memcpy(&word, name + at, sizeof word);
    hash = (hash ^ word) * MULTIPLIER;
    hash ^= hash >> 29;
  }
  // The last length % 8 bytes are read with loads that stay inside the name,
  // overlapping bytes already taken where the name has them, rather than
  // copied to a word in memory, whose read would wait for the copy's stores.
  const size_t rest = length - at;
  uint64_t tail = 0;
  if (rest > 0 && length >= 8) {
    uint64_t last;
    std::memcpy(&last, name + length - 8, sizeof last);
    // The rest's bytes are the word's high ones on a little-endian machine.
    tail = std::endian::native == std::endian::little ? last >> (8 * (8 - rest))
                                                      : last & (~uint64_t{0} >> (8 * (8 - rest)));
  } else if (rest >= 4) {
    uint32_t first;
    uint32_t last;
    std::memcpy(&first, name, sizeof first);
    std::memcpy(&last, name + rest - 4, sizeof last);
    tail = first | uint64_t{last} << 32;
  } else if (rest > 0) {
    const auto byte = [&](size_t k) { return uint64_t{static_cast<unsigned char>(name[k])}; };
    tail = byte(0) | byte(rest / 2) << 8 | byte(rest - 1) << 16;
  }
  hash = (hash ^ tail) * MULTIPLIER;
  hash ^= hash >> 32;
  return hash;
}

const char* copy_name(const char* name, size_t length) {
  if (length + 1 > name_room_left) {
    if (length >= SIZE_MAX - NAME_BLOCK_SIZE) stop_out_of_memory();
    const size_t block = length + 1 > NAME_BLOCK_SIZE ? length + 1 : NAME_BLOCK_SIZE;
    name_room = static_cast<char*>(lasting_storage(block));
    name_room_left = block;
  }
  char* copy = name_room;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  name_room += length + 1;
  name_room_left -= length + 1;
  return copy;
}

int32_t intern_star(const char* name, const char* source, const char* path) {
  return intern_star_bytes(name, std::strlen(name), source, path);
}

int32_t intern_star_bytes(const char* name, size_t length, const char* source, const char* path) {
  return intern_star_hashed(name, length, star_name_hash(name, length), source, path);
}

void prefetch_star_slot(uint64_t hash) { prefetch(star_index + (hash & (star_index_size - 1))); }

void prefetch_star_name(uint64_t hash, size_t length) {
  if (length <= SLOT_NAME_BYTES) return;  // the slot holds all a lookup compares
  // The name fetched is that of the first slot of the run whose tag and
  // length agree, the one a lookup compares first: often not the run's first.
  const uint64_t wanted = slot_entry({hash, length}, -1);
  const uint64_t mask = star_index_size - 1;
  for (uint64_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint64_t entry = star_index[slot].entry;
    if (entry == 0) return;
    if ((entry & ~SLOT_STAR_MASK) == wanted) {
      prefetch(long_name_of(star_index[slot]) + SLOT_HEAD_BYTES);
      return;
    }
  }
}

int32_t intern_star_hashed(const char* name, size_t length, uint64_t hash, const char* source, const char* path) {
  index_new_entries();
  const NameKey key = {hash, length};
  const uint64_t slot = find_slot(name, key);
  if (star_index[slot].entry != 0) return static_cast<int32_t>((star_index[slot].entry & SLOT_STAR_MASK) - 1);
  check_count(star_count, "stars", source, path);
  make_room_for_star();
  const int32_t star = star_count;
  star_table[star].name = copy_name(name, key.length);
  star_table[star].mark = MARK_KNOWN;
  star_name_length[star] = key.length;
  star_count += 1;
  fill_slot(slot, key, star);
  indexed_star_count = star_count;
  grow_index();
  return star;
}
