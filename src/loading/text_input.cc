// The text-mode layer under both readers: block reads, the 0x1A end of content,
// CR LF line ends, and bounded copies into the read buffer.
#include "loading/text_input.h"

#include <cstdlib>
#include <bit>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(YUND_PORTABLE_SCAN)
#include <emmintrin.h>
#endif

#include "driver/run_stop.h"
#include "driver/tables.h"

char read_buffer[LINE_BUFFER_SIZE];

namespace {

constexpr unsigned char END_OF_CONTENT = 0x1A;
constexpr unsigned char BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};  // UTF-8's, as some editors save it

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

// The first white-space byte from `at` on, or `end` when there is none; 16
// bytes at a time where the processor allows.
const unsigned char* find_blank(const unsigned char* at, const unsigned char* end) {
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(YUND_PORTABLE_SCAN)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i control_span = _mm_set1_epi8('\r' - '\t');
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Bytes 0x09 to 0x0D are those whose distance above a tab, unsigned, is at most 4.
    const __m128i above_tab = _mm_sub_epi8(bytes, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(above_tab, control_span), above_tab);
    const int found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, space), control));
    if (found != 0) return at + std::countr_zero(static_cast<uint32_t>(found));
  }
#endif
  while (at < end && !is_blank(*at)) ++at;
  return at;
}

// Makes at least one unconsumed byte available; false when the content is over.
bool refill(TextInput* input) {
  if (input->last_block) return false;
  const size_t content = read_content(input->file, input->block, TEXT_BLOCK_SIZE, &input->last_block, &input->failed);
  input->next = 0;
  input->filled = static_cast<int32_t>(content);
  // Blocks of names with no zero byte, nearly all of them, save the readers a search per name.
  input->zero_in_block = std::memchr(input->block, '\0', content) != nullptr;
  return content > 0;
}

// Appends up to `length` bytes at position `count` of buffer, never past its
// MAX_NAME_LENGTH bytes of text.
void copy_bounded(char* buffer, int64_t count, const unsigned char* bytes, int64_t length) {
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

// Where a token or line that a block edge splits is put together: read_buffer,
// or storage grown to the longest one so far.
char* joined = read_buffer;
size_t joined_size = LINE_BUFFER_SIZE;

// Appends `length` bytes at position `count` of the joined text, growing it as needed.
void join_bytes(size_t count, const unsigned char* bytes, size_t length) {
  if (length > joined_size - count) {
    if (count > SIZE_MAX / 2 - length) stop_out_of_memory();
    size_t size = joined_size * 2;
    if (size < count + length) size = count + length;
    char* grown = static_cast<char*>(joined == read_buffer ? std::malloc(size) : std::realloc(joined, size));
    if (grown == nullptr) stop_out_of_memory();
    if (joined == read_buffer) std::memcpy(grown, read_buffer, count);
    joined = grown;
    joined_size = size;
  }
  std::memcpy(joined + count, bytes, length);
}

// What walk_line found of a line.
struct LineRead {
  bool found;               // whether any content was left to read
  int64_t count;            // bytes of the line, a final CR included
  bool ended_by_line_feed;  // whether a line feed, not the end of the content, ended it
  unsigned char last;       // its last byte, or 0 for an empty line
};

// Consumes the rest of the current line and its line feed, across block
// refills, handing its bytes piece by piece to keep(bytes so far, bytes,
// length); the line feed is not handed over.
template <typename Keep>
LineRead walk_line(TextInput* input, Keep keep) {
  LineRead line = {false, 0, false, 0};
  while (input->next < input->filled || refill(input)) {
    line.found = true;
    const unsigned char* start = input->block + input->next;
    const int64_t available = input->filled - input->next;
    const void* line_feed = std::memchr(start, '\n', static_cast<size_t>(available));
    const int64_t take =
        line_feed != nullptr ? static_cast<const unsigned char*>(line_feed) - start : available;
    keep(line.count, start, take);
    if (take > 0) line.last = start[take - 1];
    line.count += take;
    input->next += static_cast<int32_t>(take);
    if (line_feed != nullptr) {
      input->next += 1;
      line.ended_by_line_feed = true;
      break;
    }
  }
  return line;
}

// The line's length with the CR of a CR LF pair dropped, which may have sat
// at the end of an earlier block than its line feed.
int64_t length_without_cr(const LineRead& line) {
  return line.ended_by_line_feed && line.count > 0 && line.last == '\r' ? line.count - 1 : line.count;
}

}  // namespace

void open_text_input(TextInput* input, FILE* file) {
  input->file = file;
  input->next = 0;
  input->filled = 0;
  input->last_block = false;
  input->zero_in_block = false;
  input->failed = false;
  // A byte-order mark would otherwise become part of the first name or spoil
  // the marker line. It is skipped only here, at the start of the file.
  if (refill(input) && input->filled >= static_cast<int32_t>(sizeof BYTE_ORDER_MARK) &&
      std::memcmp(input->block, BYTE_ORDER_MARK, sizeof BYTE_ORDER_MARK) == 0) {
    input->next = static_cast<int32_t>(sizeof BYTE_ORDER_MARK);
  }
}

int32_t read_text_line(TextInput* input, char* buffer) {
  const LineRead line = walk_line(input, [buffer](int64_t count, const unsigned char* bytes, int64_t length) {
    copy_bounded(buffer, count, bytes, length);
  });
  if (!line.found) return -1;
  return finish_read(buffer, length_without_cr(line));
}

void skip_empty_lines(TextInput* input) {
  constexpr uint64_t EIGHT_LINE_FEEDS = 0x0A0A0A0A0A0A0A0Au;
  for (;;) {
    for (uint64_t word; input->filled - input->next >= 8; input->next += 8) {
      std::memcpy(&word, input->block + input->next, sizeof word);
      if (word != EIGHT_LINE_FEEDS) break;
    }
    while (input->next < input->filled && input->block[input->next] == '\n') input->next += 1;
    if (input->next < input->filled || !refill(input)) return;
  }
}

int64_t take_text_line(TextInput* input, const char** line) {
  if (input->next == input->filled && !refill(input)) return -1;
  const unsigned char* start = input->block + input->next;
  const void* line_feed = std::memchr(start, '\n', static_cast<size_t>(input->filled - input->next));
  if (line_feed != nullptr) {
    // The line lies whole in the block: the common case, with no copy.
    int64_t count = static_cast<const unsigned char*>(line_feed) - start;
    input->next += static_cast<int32_t>(count) + 1;
    *line = reinterpret_cast<const char*>(start);
    if (count > 0 && start[count - 1] == '\r') count -= 1;
    return count;
  }
  // The line may go on in the next block: it is put together.
  const LineRead read = walk_line(input, [](int64_t so_far, const unsigned char* bytes, int64_t length) {
    join_bytes(static_cast<size_t>(so_far), bytes, static_cast<size_t>(length));
  });
  *line = joined;
  return length_without_cr(read);
}

int32_t take_block_tokens(TextInput* input, TokenView* tokens, int32_t most) {
  const unsigned char* const end = input->block + input->filled;
  const unsigned char* at = input->block + input->next;
  int32_t taken = 0;
  while (taken < most) {
    while (at < end && is_blank(*at)) ++at;
    const unsigned char* stop = find_blank(at, end);
    if (stop == end) break;  // no token, or one that may go on past the block
    tokens[taken++] = {reinterpret_cast<const char*>(at), stop - at};
    at = stop;
  }
  input->next = static_cast<int32_t>(at - input->block);
  return taken;
}

int skip_to_token(TextInput* input) {
  for (;;) {
    if (input->next == input->filled && !refill(input)) return -1;
    while (input->next < input->filled && is_blank(input->block[input->next])) input->next += 1;
    if (input->next < input->filled) return input->block[input->next];
  }
}

void skip_text_token(TextInput* input) {
  if (skip_to_token(input) < 0) return;
  for (;;) {
    const unsigned char* start = input->block + input->next;
    const unsigned char* stop = find_blank(start, input->block + input->filled);
    input->next += static_cast<int32_t>(stop - start);
    if (input->next < input->filled || !refill(input)) return;
  }
}

int64_t take_text_token(TextInput* input, const char** token) {
  if (skip_to_token(input) < 0) return -1;
  const unsigned char* start = input->block + input->next;
  const unsigned char* end = input->block + input->filled;
  const unsigned char* stop = find_blank(start, end);
  if (stop < end) {
    // The token ends at white space inside the block, left for the next read:
    // the common case, with no copy.
    input->next += static_cast<int32_t>(stop - start);
    *token = reinterpret_cast<const char*>(start);
    return stop - start;
  }
  // The token may go on in the next block: it is put together.
  int64_t count = 0;
  for (;;) {
    join_bytes(static_cast<size_t>(count), start, static_cast<size_t>(stop - start));
    count += stop - start;
    input->next += static_cast<int32_t>(stop - start);
    if (stop < end || !refill(input)) break;
    start = input->block + input->next;
    end = input->block + input->filled;
    stop = find_blank(start, end);
  }
  *token = joined;
  return count;
}

bool is_blank_byte(unsigned char byte) { return is_blank(byte); }

bool breaks_name(unsigned char byte) { return is_blank(byte) || byte == '\0' || byte == END_OF_CONTENT; }

const char* next_blank(const char* at, const char* end) {
  return reinterpret_cast<const char*>(
      find_blank(reinterpret_cast<const unsigned char*>(at), reinterpret_cast<const unsigned char*>(end)));
}

size_t read_content(FILE* file, unsigned char* into, size_t bytes, bool* ended, bool* failed) {
  const size_t got = std::fread(into, 1, bytes, file);
  if (got < bytes) {
    // fread only comes back short at the end of the file or on an error.
    *ended = true;
    if (std::ferror(file)) *failed = true;
  }
  if (const void* stop = std::memchr(into, END_OF_CONTENT, got)) {
    *ended = true;
    return static_cast<size_t>(static_cast<const unsigned char*>(stop) - into);
  }
  return got;
}

size_t complete_tokens_length(const char* bytes, size_t length) {
  while (length > 0 && !is_blank(static_cast<unsigned char>(bytes[length - 1]))) --length;
  return length;
}

size_t name_length_of(const char* token, int64_t length) {
  const char* zero = static_cast<const char*>(std::memchr(token, '\0', static_cast<size_t>(length)));
  return static_cast<size_t>(zero != nullptr ? zero - token : length);
}
