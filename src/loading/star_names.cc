// Star name lookup and insertion over star_table, through the hash index
// star_index so that a name costs one probe run instead of a scan of the table.
#include "loading/star_names.h"

#include <cstring>

#include "driver/run_stop.h"
#include "driver/tables.h"

namespace {

// A used slot, from its low bits up: the star index + 1, the name's length,
// and the upper bits of its hash; 0 is a free slot. A name is compared only
// with names of its own length whose hash bits agree.
constexpr uint32_t SLOT_STAR_BITS = 12;  // star index + 1, up to MAX_STARS
constexpr uint32_t SLOT_LENGTH_BITS = 10;  // the name's length, up to MAX_NAME_LENGTH
constexpr uint32_t SLOT_STAR_MASK = (1u << SLOT_STAR_BITS) - 1;
constexpr uint32_t SLOT_TAG_MASK = ~((1u << (SLOT_STAR_BITS + SLOT_LENGTH_BITS)) - 1);
constexpr uint32_t SLOT_MASK = STAR_INDEX_SIZE - 1;
static_assert(MAX_STARS < (1 << SLOT_STAR_BITS), "a star index + 1 must fit the slot's low bits");
static_assert(MAX_NAME_LENGTH < (1 << SLOT_LENGTH_BITS), "the length of every name read must fit its field");
static_assert((STAR_INDEX_SIZE & SLOT_MASK) == 0 && STAR_INDEX_SIZE > 2 * MAX_STARS,
              "star_index must be a power of two with room to spare");

struct NameKey {
  uint32_t hash;
  size_t length;
};

// The name's hash and length.
NameKey key_of(const char* name, size_t length) { return {star_name_hash(name, length), length}; }

// The slot value that files `star` under its name's key; key.length is at most MAX_NAME_LENGTH.
uint32_t slot_entry(NameKey key, int32_t star) {
  return (key.hash & SLOT_TAG_MASK) | static_cast<uint32_t>(key.length) << SLOT_STAR_BITS |
         static_cast<uint32_t>(star + 1);
}

// The slot holding the key.length bytes at `name`, or the free slot where they belong.
uint32_t find_slot(const char* name, NameKey key) {
  const uint32_t wanted = slot_entry(key, -1);  // tag and length, no star
  for (uint32_t slot = key.hash & SLOT_MASK;; slot = (slot + 1) & SLOT_MASK) {
    const uint32_t entry = star_index[slot];
    if (entry == 0) return slot;
    if ((entry & ~SLOT_STAR_MASK) != wanted) continue;
    // Of the same length: the stored name has at least key.length bytes to compare.
    if (std::memcmp(star_table[(entry & SLOT_STAR_MASK) - 1].name, name, key.length) == 0) return slot;
  }
}

void index_star(int32_t star, NameKey key) { star_index[find_slot(star_table[star].name, key)] = slot_entry(key, star); }

// Enters the entries set up outside intern_star (the centre, after a reset).
// A centre name longer than any name read can equal none of them and is left
// out, which also keeps every length within its slot field.
void index_new_entries() {
  for (; indexed_star_count < star_count; ++indexed_star_count) {
    const int32_t star = indexed_star_count;
    const size_t length = std::strlen(star_table[star].name);
    if (length <= static_cast<size_t>(MAX_NAME_LENGTH)) index_star(star, key_of(star_table[star].name, length));
  }
}

}  // namespace

uint32_t star_name_hash(const char* name, size_t length) {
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
  uint64_t tail = 0;
  std::memcpy(&tail, name + at, length - at);
  hash = (hash ^ tail) * MULTIPLIER;
  hash ^= hash >> 32;
  return static_cast<uint32_t>(hash);
}

const char* copy_name(const char* name, size_t length) {
  char* copy = name_arena + name_arena_used;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  name_arena_used += static_cast<int32_t>(length + 1);
  return copy;
}

int32_t intern_star(const char* name, const char* source, const char* path) {
  return intern_star_bytes(name, std::strlen(name), source, path);
}

int32_t intern_star_bytes(const char* name, size_t length, const char* source, const char* path) {
  index_new_entries();
  const NameKey key = key_of(name, length);
  const uint32_t slot = find_slot(name, key);
  if (star_index[slot] != 0) return static_cast<int32_t>(star_index[slot] & SLOT_STAR_MASK) - 1;
  if (star_count == MAX_STARS) stop_run("Too many stars in %s %s (at most %d)\n", source, path, MAX_STARS);
  const int32_t star = star_count;
  star_table[star].name = copy_name(name, key.length);
  star_table[star].mark = MARK_KNOWN;
  star_count += 1;
  star_index[slot] = slot_entry(key, star);
  indexed_star_count = star_count;
  return star;
}
