// The read-ahead thread and the ring of blocks it hands to the loading.
#include "loading/read_ahead.h"

#include "driver/helping_threads.h"
#include "driver/run_stop.h"
#include "driver/tables.h"

#if defined(YUND_READ_AHEAD)

#include <pthread.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "loading/star_names.h"

namespace {

// Bodies of at least this many bytes are read ahead: below it, starting the
// thread costs more than it saves.
constexpr int64_t READ_AHEAD_BYTES = int64_t{8} << 20;

// Blocks read ahead of the one being loaded. Few enough that the blocks and
// their tokens stay in the caches between the two threads.
constexpr int RING = 4;

// The thread reads, splits and hashes; its stack holds nothing large.
constexpr size_t READER_STACK_SIZE = size_t{256} << 10;

// With sparse_links_forced, blocks this short, so that the tests put block
// edges everywhere.
constexpr size_t FORCED_BLOCK_BYTES = 61;

constexpr int FREE = 0;     // a slot of the ring the reader may fill
constexpr int FULL = 1;     // a slot the loading may take
constexpr int STOPPED = 2;  // the loading is done: the reader ends

// One block of the ring: the bytes of the tokens that end in it (a token
// that a block edge splits is carried whole to the next one) and those
// tokens.
struct Slot {
  std::atomic<int> state;
  char* bytes;
  size_t room;
  TokenView* tokens;
  size_t* lengths;
  uint64_t* hashes;
  int32_t token_room;
  int32_t count;
  bool last;           // the content ends with this block
  bool failed;         // and a read error ended it
  bool out_of_memory;  // the reader found no memory for this block: the loading stops
};

struct ReadAhead {
  TextInput* input;
  Slot ring[RING];
  pthread_t thread;
  bool running;
  int64_t taken;  // blocks the loading has taken
  // The reader's own: the bytes after the last white space of the block
  // before, a token that goes on, and whether the content is read to its end.
  char* carry;
  size_t carry_length;
  size_t carry_room;
  bool ended;
  size_t block_bytes;  // read at a time
  // The bytes the loading's block held unread when the thread started.
  char* left;
  size_t left_length;
  size_t left_room;
  size_t left_at;  // of them, those read so far
};

ReadAhead ahead;

// Room for `bytes` bytes at *storage of *room; false when memory is short.
bool make_room(char** storage, size_t* room, size_t bytes) {
  if (bytes <= *room) return true;
  size_t grown = *room * 2;
  if (grown < bytes) grown = bytes;
  void* moved = std::realloc(*storage, grown);
  if (moved == nullptr) return false;
  *storage = static_cast<char*>(moved);
  *room = grown;
  return true;
}

// Room for `count` tokens in the slot's lists; false when memory is short.
bool make_token_room(Slot& slot, size_t count) {
  if (count <= static_cast<size_t>(slot.token_room)) return true;
  if (count > INT32_MAX) return false;
  void* tokens = std::realloc(slot.tokens, sizeof(TokenView) * count);
  if (tokens != nullptr) slot.tokens = static_cast<TokenView*>(tokens);
  void* lengths = std::realloc(slot.lengths, sizeof(size_t) * count);
  if (lengths != nullptr) slot.lengths = static_cast<size_t*>(lengths);
  void* hashes = std::realloc(slot.hashes, sizeof(uint64_t) * count);
  if (hashes != nullptr) slot.hashes = static_cast<uint64_t*>(hashes);
  if (tokens == nullptr || lengths == nullptr || hashes == nullptr) return false;
  slot.token_room = static_cast<int32_t>(count);
  return true;
}

// Reads on into the slot's bytes, after the `filled` bytes they hold, as
// the text layer reads a block (read_content): up to block_bytes bytes. The
// bytes the loading's block held unread come first, a block at a time too.
// Returns the bytes the slot then holds.
size_t read_block(Slot& slot, size_t filled) {
  char* const start = slot.bytes + filled;
  if (ahead.left_at < ahead.left_length) {
    size_t piece = ahead.left_length - ahead.left_at;
    if (piece > ahead.block_bytes) piece = ahead.block_bytes;
    std::memcpy(start, ahead.left + ahead.left_at, piece);
    ahead.left_at += piece;
    // That block ended the content where it held the end of the file or a 0x1A.
    if (ahead.left_at == ahead.left_length && ahead.input->last_block) ahead.ended = true;
    return filled + piece;
  }
  return filled + read_content(ahead.input->file, reinterpret_cast<unsigned char*>(start), ahead.block_bytes,
                               &ahead.ended, &slot.failed);
}

// Fills the slot with the next block's tokens; false when memory is short.
bool fill_ring_slot(Slot& slot) {
  slot.count = 0;
  slot.failed = false;
  if (!make_room(&slot.bytes, &slot.room, ahead.carry_length + ahead.block_bytes)) return false;
  if (ahead.carry_length > 0) std::memcpy(slot.bytes, ahead.carry, ahead.carry_length);
  size_t filled = ahead.carry_length;
  size_t complete = 0;  // the complete tokens' bytes; all of them once the content ends
  for (;;) {
    if (ahead.ended) {
      complete = filled;
      break;
    }
    const size_t before = filled;
    filled = read_block(slot, filled);
    const size_t complete_after = complete_tokens_length(slot.bytes + before, filled - before);
    if (complete_after > 0) {
      complete = ahead.ended ? filled : before + complete_after;
      break;
    }
    // No white space yet: the carried token goes on past this block too.
    if (!make_room(&slot.bytes, &slot.room, filled + ahead.block_bytes)) return false;
  }
  const bool split = split_tokens(slot.bytes, complete, [&slot](TokenView token, size_t length) {
    if (slot.count == slot.token_room &&
        !make_token_room(slot, slot.token_room > 0 ? size_t{2} * static_cast<size_t>(slot.token_room) : 4096)) {
      return false;
    }
    const int32_t k = slot.count++;
    slot.tokens[k] = token;
    slot.lengths[k] = length;
    // A film token's hash goes unused: the loading tells films from stars.
    slot.hashes[k] = star_name_hash(token.bytes, length);
    return true;
  });
  if (!split) return false;
  // The token a block edge cuts goes to the next block.
  if (!make_room(&ahead.carry, &ahead.carry_room, filled - complete)) return false;
  if (filled > complete) std::memcpy(ahead.carry, slot.bytes + complete, filled - complete);
  ahead.carry_length = filled - complete;
  slot.last = ahead.ended;
  return true;
}

void* read_ahead(void*) {
  for (int64_t k = 0;; ++k) {
    Slot& slot = ahead.ring[k % RING];
    for (int state = slot.state.load(std::memory_order_acquire); state != FREE;
         state = slot.state.load(std::memory_order_acquire)) {
      if (state == STOPPED) return nullptr;
      slot.state.wait(state, std::memory_order_acquire);
    }
    slot.out_of_memory = !fill_ring_slot(slot);
    const bool done = slot.last || slot.out_of_memory;
    slot.state.store(FULL, std::memory_order_release);
    slot.state.notify_one();
    if (done) return nullptr;
  }
}

// Whether what is left of the input's content is large enough to read
// ahead, with a processor beside this one's to read it.
bool worth_reading_ahead(const TextInput* input) {
  if (sparse_links_forced) return true;
  struct stat file;
  if (fstat(fileno(input->file), &file) != 0 || !S_ISREG(file.st_mode)) return false;
  return file.st_size - ftello(input->file) >= READ_AHEAD_BYTES && helping_threads_pay();
}

}  // namespace

bool start_read_ahead(TextInput* input) {
  if (input->failed || !worth_reading_ahead(input)) return false;
  ahead.input = input;
  ahead.block_bytes = sparse_links_forced ? FORCED_BLOCK_BYTES : TEXT_BLOCK_SIZE;
  ahead.taken = 0;
  ahead.ended = input->last_block && input->next == input->filled;
  ahead.carry_length = 0;
  // The block's unread bytes open the content the thread reads.
  const size_t left = static_cast<size_t>(input->filled - input->next);
  if (!make_room(&ahead.left, &ahead.left_room, left)) return false;
  if (left > 0) std::memcpy(ahead.left, input->block + input->next, left);
  ahead.left_length = left;
  ahead.left_at = 0;
  for (Slot& slot : ahead.ring) slot.state.store(FREE);
  ahead.running = start_helping_thread(&ahead.thread, read_ahead, nullptr, READER_STACK_SIZE);
  // The thread has the block's unread bytes; with no thread they stay where the loading reads them.
  if (ahead.running) input->next = input->filled;
  return ahead.running;
}

bool next_token_batch(TokenBatch* batch) {
  if (ahead.taken > 0) {
    // The block taken before is done with.
    Slot& done = ahead.ring[(ahead.taken - 1) % RING];
    if (done.last) return false;
    done.state.store(FREE, std::memory_order_release);
    done.state.notify_one();
  }
  Slot& slot = ahead.ring[ahead.taken % RING];
  for (int state = slot.state.load(std::memory_order_acquire); state != FULL;
       state = slot.state.load(std::memory_order_acquire)) {
    slot.state.wait(state, std::memory_order_acquire);
  }
  ahead.taken += 1;
  if (slot.out_of_memory) stop_out_of_memory();
  if (slot.failed) ahead.input->failed = true;
  *batch = {slot.tokens, slot.lengths, slot.hashes, slot.count};
  return true;
}

void stop_read_ahead() {
  if (!ahead.running) return;
  // Each slot says so, so the reader sees it at whichever slot it waits
  // for next. A slot it fills meanwhile does not hide it: the slot after
  // says so too.
  for (Slot& slot : ahead.ring) {
    slot.state.store(STOPPED, std::memory_order_release);
    slot.state.notify_all();
  }
  pthread_join(ahead.thread, nullptr);
  ahead.running = false;
  for (Slot& slot : ahead.ring) {
    std::free(slot.bytes);
    std::free(slot.tokens);
    std::free(slot.lengths);
    std::free(slot.hashes);
    slot.bytes = nullptr;
    slot.tokens = nullptr;
    slot.lengths = nullptr;
    slot.hashes = nullptr;
    slot.room = 0;
    slot.token_room = 0;
  }
}

bool read_ahead_running() { return ahead.running; }

#else

bool start_read_ahead(TextInput*) { return false; }

bool read_ahead_running() { return false; }

bool next_token_batch(TokenBatch*) { return false; }

void stop_read_ahead() {}

#endif
