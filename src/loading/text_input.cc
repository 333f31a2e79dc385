// The text-mode layer under both readers: block reads, the 0x1A end of content,
// CR LF line ends, and bounded copies into the read buffer.
#include "loading/text_input.h"

#include <cstring>

#include "driver/tables.h"

namespace {

constexpr unsigned char END_OF_CONTENT = 0x1A;

// The bytes that separate tokens: space, tab, line feed, vertical tab, form feed, carriage return.
struct BlankBytes {
  bool table[256];
  constexpr BlankBytes() : table() {
    table[static_cast<unsigned char>(' ')] = true;
    for (int byte = '\t'; byte <= '\r'; ++byte) table[byte] = true;
  }
};
constexpr BlankBytes BLANK_BYTES;

bool is_blank(unsigned char byte) { return BLANK_BYTES.table[byte]; }

// Makes at least one unconsumed byte available; false when the content is over.
bool refill(TextInput* input) {
  if (input->last_block) return false;
  const size_t got = std::fread(input->block, 1, TEXT_BLOCK_SIZE, input->file);
  if (got < static_cast<size_t>(TEXT_BLOCK_SIZE)) {
    // fread only comes back short at the end of the file or on an error.
    input->last_block = true;
    if (std::ferror(input->file)) input->failed = true;
  }
  size_t content = got;
  if (const void* stop = std::memchr(input->block, END_OF_CONTENT, got)) {
    content = static_cast<size_t>(static_cast<const unsigned char*>(stop) - input->block);
    input->last_block = true;
  }
  input->next = 0;
  input->filled = static_cast<int32_t>(content);
  return content > 0;
}

// Appends up to `length` bytes at position `count` of buffer, never past its
// MAX_NAME_LENGTH bytes of text.
void keep_bytes(char* buffer, int64_t count, const unsigned char* bytes, int64_t length) {
  if (count >= MAX_NAME_LENGTH) return;
  const int64_t room = MAX_NAME_LENGTH - count;
  std::memcpy(buffer + count, bytes, static_cast<size_t>(length < room ? length : room));
}

int32_t finish_read(char* buffer, int64_t count) {
  if (count > MAX_NAME_LENGTH) {
    buffer[MAX_NAME_LENGTH] = '\0';
    return LINE_BUFFER_SIZE;
  }
  buffer[count] = '\0';
  return static_cast<int32_t>(count);
}

}  // namespace

void open_text_input(TextInput* input, FILE* file) {
  input->file = file;
  input->next = 0;
  input->filled = 0;
  input->last_block = false;
  input->failed = false;
}

int32_t read_text_line(TextInput* input, char* buffer) {
  int64_t count = 0;  // bytes of the line so far, a final CR included
  unsigned char last = 0;
  bool found = false;
  bool ended_by_line_feed = false;
  while (input->next < input->filled || refill(input)) {
    found = true;
    const unsigned char* start = input->block + input->next;
    const int64_t available = input->filled - input->next;
    const void* line_feed = std::memchr(start, '\n', static_cast<size_t>(available));
    const int64_t take =
        line_feed != nullptr ? static_cast<const unsigned char*>(line_feed) - start : available;
    keep_bytes(buffer, count, start, take);
    if (take > 0) last = start[take - 1];
    count += take;
    input->next += static_cast<int32_t>(take);
    if (line_feed != nullptr) {
      input->next += 1;
      ended_by_line_feed = true;
      break;
    }
  }
  if (!found) return -1;
  // The CR of a CR LF pair may sit at the end of the previous block; `last`
  // remembers it across refills.
  if (ended_by_line_feed && count > 0 && last == '\r') count -= 1;
  return finish_read(buffer, count);
}

void skip_empty_lines(TextInput* input) {
  for (;;) {
    while (input->next < input->filled && input->block[input->next] == '\n') input->next += 1;
    if (input->next < input->filled || !refill(input)) return;
  }
}

int32_t read_text_token(TextInput* input, char* buffer) {
  for (;;) {
    if (input->next == input->filled && !refill(input)) return -1;
    while (input->next < input->filled && is_blank(input->block[input->next])) input->next += 1;
    if (input->next < input->filled) break;
  }
  int64_t count = 0;
  do {
    const unsigned char* start = input->block + input->next;
    const unsigned char* end = input->block + input->filled;
    const unsigned char* stop = start;
    while (stop < end && !is_blank(*stop)) ++stop;
    keep_bytes(buffer, count, start, stop - start);
    count += stop - start;
    input->next += static_cast<int32_t>(stop - start);
    if (stop < end) break;  // the token ended at white space, left for the next read
  } while (refill(input));
  return finish_read(buffer, count);
}
