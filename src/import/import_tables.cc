// The import's tables and the key index that finds films and people by key.
#include "import/import_tables.h"

#include <cstring>

std::vector<char> text_bytes;
std::vector<ImportFilm> title_table;
std::vector<ImportPerson> person_table;
std::vector<Credit> credit_table;
std::vector<uint32_t> cast_table;
KeyIndex film_keys;
KeyIndex person_keys;

namespace {

constexpr uint64_t ROW_BITS = 0xFFFFFFFFu;  // low half of a slot: row + 1
constexpr size_t FIRST_SLOTS = 1024;        // slots of an index's first table

// A fast hash of short keys (IMDb's ids are ten bytes or so): eight bytes at
// a time, each mixed in by a multiply and a shift.
uint64_t key_hash(const char* key, size_t length) {
  uint64_t hash = 0x243F6A8885A308D3u ^ length;
  while (length >= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, key, 8);
    hash = (hash ^ chunk) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 29;
    key += 8;
    length -= 8;
  }
  uint64_t tail = 0;
  if (length > 0) std::memcpy(&tail, key, length);
  hash = (hash ^ tail) * 0x9E3779B97F4A7C15u;
  hash ^= hash >> 32;
  return hash * 0xD6E8FEB86659FD93u;
}

bool key_equals(const KeyIndex& index, uint64_t row, const char* key, size_t length) {
  size_t stored_length = 0;
  const char* stored = key_at(index, row, &stored_length);
  return stored_length == length && (length == 0 || std::memcmp(stored, key, length) == 0);
}

// The slot holding the key, or the empty slot where it would go.
size_t slot_of(const KeyIndex& index, uint64_t hash, const char* key, size_t length) {
  const size_t mask = index.slots.size() - 1;
  const uint64_t tag = hash & ~ROW_BITS;
  for (size_t slot = static_cast<size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const uint64_t entry = index.slots[slot];
    if (entry == 0) return slot;
    if ((entry & ~ROW_BITS) == tag && key_equals(index, (entry & ROW_BITS) - 1, key, length)) return slot;
  }
}

// Doubles the slots (or makes the first ones), keeping the index at most half full.
void grow(KeyIndex& index) {
  std::vector<uint64_t> old;
  old.swap(index.slots);
  index.slots.assign(old.empty() ? FIRST_SLOTS : old.size() * 2, 0);
  const size_t mask = index.slots.size() - 1;
  for (uint64_t entry : old) {
    if (entry == 0) continue;
    size_t length = 0;
    const char* key = key_at(index, (entry & ROW_BITS) - 1, &length);
    size_t slot = static_cast<size_t>(key_hash(key, length)) & mask;
    while (index.slots[slot] != 0) slot = (slot + 1) & mask;
    index.slots[slot] = entry;
  }
}

void reset_index(KeyIndex& index) {
  index.slots = {};
  index.key_ends = {};
  index.key_bytes = {};
}

}  // namespace

void reset_import_tables() {
  text_bytes = {};
  title_table = {};
  person_table = {};
  credit_table = {};
  cast_table = {};
  reset_index(film_keys);
  reset_index(person_keys);
}

TextSpan add_text(const char* bytes, size_t length) {
  const TextSpan span{text_bytes.size(), static_cast<uint32_t>(length)};
  text_bytes.insert(text_bytes.end(), bytes, bytes + length);
  return span;
}

std::string span_text(TextSpan span) { return std::string(text_bytes.data() + span.offset, span.length); }

const char* key_at(const KeyIndex& index, uint64_t row, size_t* length) {
  const uint64_t begin = row == 0 ? 0 : index.key_ends[row - 1];
  *length = static_cast<size_t>(index.key_ends[row] - begin);
  return index.key_bytes.data() + begin;
}

int64_t find_key(const KeyIndex& index, const char* key, size_t length) {
  if (index.slots.empty()) return -1;
  const uint64_t entry = index.slots[slot_of(index, key_hash(key, length), key, length)];
  return entry == 0 ? -1 : static_cast<int64_t>((entry & ROW_BITS) - 1);
}

uint64_t add_key(KeyIndex& index, const char* key, size_t length, bool* added) {
  if ((index.key_ends.size() + 1) * 2 > index.slots.size()) grow(index);
  const uint64_t hash = key_hash(key, length);
  const size_t slot = slot_of(index, hash, key, length);
  if (index.slots[slot] != 0) {
    *added = false;
    return (index.slots[slot] & ROW_BITS) - 1;
  }
  // Rows live in the low 32 bits of a slot; four thousand million films or
  // people are beyond any archive there is.
  const uint64_t row = index.key_ends.size();
  index.key_bytes.insert(index.key_bytes.end(), key, key + length);
  index.key_ends.push_back(index.key_bytes.size());
  index.slots[slot] = (hash & ~ROW_BITS) | (row + 1);
  *added = true;
  return row;
}
