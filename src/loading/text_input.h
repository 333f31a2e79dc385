// Text-mode reading of an input file through one fixed block buffer: a UTF-8
// byte-order mark opening the file is skipped, a line feed ends a line, the
// carriage return of a CR LF pair is dropped, and the first byte 0x1A ends the
// file's content. Memory stays the same whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/tables.h"

constexpr int TEXT_BLOCK_SIZE = 1 << 16;  // bytes read from the file at a time

// Where a name or line that a block edge splits is put together, when it
// fits; longer ones grow a copy of their own. Shared by both readers.
extern char read_buffer[LINE_BUFFER_SIZE];

struct TextInput {
  FILE* file;                            // the open file being read
  unsigned char block[TEXT_BLOCK_SIZE];  // the part of the file read but not yet consumed
  int32_t next;                          // position in block of the next unconsumed byte
  int32_t filled;                        // bytes of block that hold content
  bool last_block;                       // block holds the end of the content: read no further
  bool zero_in_block;                    // the block's content holds a zero byte
  bool failed;                           // a read error, not the end of the file, ended the content
};

// Starts reading file from its current position, the start of the file, and
// reads the first block; a UTF-8 byte-order mark (EF BB BF) that opens the
// file is skipped. A read error here shows in `failed`, as at any later read.
void open_text_input(TextInput* input, FILE* file);

// Reads the rest of the current line into buffer (LINE_BUFFER_SIZE bytes) and
// consumes its line feed: for the header, where only a line's first bytes
// matter. Returns -1 when no content is left; otherwise the line's length in
// bytes as read, or LINE_BUFFER_SIZE when the line is longer than
// MAX_NAME_LENGTH, in which case it is consumed whole and buffer holds its
// first MAX_NAME_LENGTH bytes. buffer is always zero-terminated after the
// bytes it holds.
int32_t read_text_line(TextInput* input, char* buffer);

// Reads the rest of the current line, of any length, and consumes its line
// feed. Returns -1 when no content is left, otherwise the line's length, and
// sets *line to its bytes (not zero-terminated): in the block where the line
// lies whole there, else put together in read_buffer or, when longer, in
// storage that grows to the longest such line (the out-of-memory stop when
// memory is short). The bytes stay valid until the next read.
int64_t take_text_line(TextInput* input, const char** line);

// Consumes the line feeds at the read position, each of them an empty line,
// across block refills; a CR LF empty line is left for take_text_line.
void skip_empty_lines(TextInput* input);

// A token where it lies in the block.
struct TokenView {
  const char* bytes;  // its first byte, in the block; not zero-terminated
  int64_t length;     // its bytes
};

// Takes, from the read position on, up to `most` tokens that end at white
// space inside the current block, and stops before a token that reaches the
// block's end or when the block is used up, reading nothing further. Returns
// how many tokens it put in `tokens`; their bytes stay valid until the next
// read of any other kind. With none taken, take_text_token reads on.
int32_t take_block_tokens(TextInput* input, TokenView* tokens, int32_t most);

// Skips white space (bytes 0x20 and 0x09 to 0x0D), then takes the bytes up to
// the next white space or the end of the content, of any length, as
// take_text_line takes a line. Returns -1 when no token is left, otherwise
// its length.
int64_t take_text_token(TextInput* input, const char** token);

// Skips white space, across block refills; the first byte of the token that
// follows, left unread, or -1 when no token is left.
int skip_to_token(TextInput* input);

// Skips white space and then one token, of any length, without keeping any
// of its bytes: memory stays the same however long it is.
void skip_text_token(TextInput* input);

// For readers that split text of their own into tokens as take_text_token
// does: whether `byte` is white space, and the first white-space byte from
// `at` on, or `end` when there is none.
bool is_blank_byte(unsigned char byte);
const char* next_blank(const char* at, const char* end);

// The length of the name a token of `length` bytes holds: a zero byte ends
// the name there.
size_t name_length_of(const char* token, int64_t length);

// Whether `byte` cannot stand inside a name as the readers take it: white
// space ends a token, a zero byte ends the name and 0x1A ends the content.
// For writers of films files, which must leave such bytes out of names.
bool breaks_name(unsigned char byte);

// Reads up to `bytes` bytes of `file` into `into`, as each block of an input
// is read, and returns how many of them are content: the content ends at
// the first byte 0x1A, at the end of the file or at a read error. Sets
// *ended when it ends within them and *failed when a read error ended it;
// leaves both as they were otherwise.
size_t read_content(FILE* file, unsigned char* into, size_t bytes, bool* ended, bool* failed);

// Of `length` bytes of content that goes on after them, the length of the
// complete tokens at their start: up to and including their last
// white-space byte, or 0 when they hold none. The bytes after it are a token
// a block edge cuts, to be put before the next block's bytes.
size_t complete_tokens_length(const char* bytes, size_t length);

// Splits the `length` bytes at `bytes`, whose tokens all end at white space
// or at their end, into tokens, and calls take(token, name length) for each
// in order, the name length as name_length_of gives it, until take returns
// false; false then, true when every token was taken.
template <typename Take>
bool split_tokens(const char* bytes, size_t length, Take take) {
  const char* at = bytes;
  const char* const end = bytes + length;
  // Blocks of names with no zero byte, nearly all of them, save a search per name.
  const bool zero_in_block = std::memchr(bytes, '\0', length) != nullptr;
  for (;;) {
    while (at < end && is_blank_byte(static_cast<unsigned char>(*at))) ++at;
    if (at == end) return true;
    const char* const stop = next_blank(at, end);
    const size_t name_length = zero_in_block ? name_length_of(at, stop - at) : static_cast<size_t>(stop - at);
    if (!take(TokenView{at, stop - at}, name_length)) return false;
    at = stop;
  }
}
