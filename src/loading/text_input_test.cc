/*
 * Writes byte strings to files, reads them back through the text-input readers and compares the
 * pieces with the expected ones. A table of cases is read as lines and as tokens, and the header
 * reader and the whole-line reader must agree wherever a line fits the header's limit. Pieces over
 * MAX_NAME_LENGTH are shortened to "<long>" there, so a case can fill a block and still state its
 * result briefly. Separate tests cover the exact length limit, pieces spanning several blocks and
 * zero bytes inside a line.
 */
#include "loading/text_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "driver/tables.h"

namespace {

enum class Reader { HEADER_LINES, LINES, TOKENS };

// Every line (or token) of `bytes` as read. A header line longer than
// MAX_NAME_LENGTH reads as "<long>"; lines and tokens come whole.
std::vector<std::string> read_all(const std::string& bytes, Reader reader) {
  // Static because the structure holds a whole 64 KiB block, a lot for a stack frame;
  // open_text_input starts it afresh for each call.
  static TextInput input;
  open_text_input(&input, file_with(bytes));
  std::vector<std::string> pieces;
  char buffer[LINE_BUFFER_SIZE];
  for (;;) {
    if (reader == Reader::HEADER_LINES) {
      const int32_t length = read_text_line(&input, buffer);
      // Only a negative length ends the reading: 0 is an empty line and must be kept as an empty
      // piece.
      if (length < 0) break;
      pieces.push_back(length > MAX_NAME_LENGTH ? std::string("<long>")
                                                : std::string(buffer, static_cast<size_t>(length)));
      continue;
    }
    const char* piece = nullptr;
    const int64_t length = reader == Reader::LINES ? take_text_line(&input, &piece) : take_text_token(&input, &piece);
    if (length < 0) break;
    // Copied at once, since the bytes stay valid only until the next read, and with an explicit
    // length, since they are not zero-terminated and may hold zero bytes.
    pieces.emplace_back(piece, static_cast<size_t>(length));
  }
  return pieces;
}

// The pieces with each one longer than MAX_NAME_LENGTH written "<long>".
std::vector<std::string> summarised(std::vector<std::string> pieces) {
  for (std::string& piece : pieces) {
    if (piece.size() > static_cast<size_t>(MAX_NAME_LENGTH)) piece = "<long>";
  }
  return pieces;
}

// The table's form of read_all. Reader is a scoped enum and does not convert to bool, so the
// argument's type alone picks the overload.
std::vector<std::string> read_all(const std::string& bytes, bool tokens) {
  if (tokens) return summarised(read_all(bytes, Reader::TOKENS));
  // Whole lines must be the header's lines wherever the header reader keeps them whole.
  const std::vector<std::string> header_lines = read_all(bytes, Reader::HEADER_LINES);
  // EXPECT_EQ rather than ASSERT_EQ, which returns without a value and so cannot stand in a
  // function returning a vector.
  EXPECT_EQ(summarised(read_all(bytes, Reader::LINES)), header_lines);
  return header_lines;
}

// One input with its expected pieces from both kinds of reading; a piece over MAX_NAME_LENGTH is
// expected as "<long>".
struct Case {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
  std::vector<std::string> tokens;
};

}  // namespace

// In block_edge the 65532 letters fill positions 0 to 65531, the line feed is at 65532, "bc" at
// 65533 and 65534 and the CR at 65535, so its LF opens the second block.
TEST(TextInput, LinesAndTokens) {
  // A long first line puts the CR of "bc\r\n" on the last byte of the first block.
  const std::string block_edge = std::string(TEXT_BLOCK_SIZE - 4, 'a') + "\nbc\r\nz";
  // Bytes 0x00 to 0xFF but white space, the line feed and 0x1A, next to each
  // other 16 at a time whatever the reader's stride.
  std::string name_bytes;
  for (int byte = 0; byte < 256; ++byte) {
    // Leaves 249 bytes, the zero byte first. The last case adds " z", making a line of 251 bytes,
    // which must stay within MAX_NAME_LENGTH or it would read as "<long>".
    if (byte != ' ' && (byte < '\t' || byte > '\r') && byte != 0x1A) name_bytes += static_cast<char>(byte);
  }
  // Literals are split after a hex escape because the escape takes every hex digit that follows:
  // "\x1A" and "d" joined in one literal would be a single escape.
  const Case cases[] = {
      {"empty file", "", {}, {}},
      {"final line feed or none", "x\ny\n", {"x", "y"}, {"x", "y"}},
      {"no final line feed", "x\ny", {"x", "y"}, {"x", "y"}},
      {"empty lines", "\n\nx\n", {"", "", "x"}, {"x"}},
      {"CR LF dropped, lone CR kept", "a\r\nb\rc\r\n\r\n", {"a", "b\rc", ""}, {"a", "b", "c"}},
      {"CR CR LF keeps one CR", "a\r\r\n", {"a\r"}, {"a"}},
      {"0x1A ends the content",
       "a b\nc\x1A"
       "d\ne\n",
       {"a b", "c"},
       {"a", "b", "c"}},
      {"0x1A at the start",
       "\x1A"
       "abc",
       {},
       {}},
      {"blanks kept in lines", " a\t b \n", {" a\t b "}, {"a", "b"}},
      {"all white space separates tokens", "a\tb\vc\fd\re f", {"a\tb\vc\fd\re f"}, {"a", "b", "c", "d", "e", "f"}},
      {"high bytes belong to names", "\x80\xff \xc3\xa9\n", {"\x80\xff \xc3\xa9"}, {"\x80\xff", "\xc3\xa9"}},
      {"CR LF split across blocks", block_edge, {"<long>", "bc", "z"}, {"<long>", "bc", "z"}},
      {"0x1A inside the second block",
       std::string(TEXT_BLOCK_SIZE - 1, ' ') + "\na b\x1A"
                                               "c\nd\n",
       {"<long>", "a b"},
       {"a", "b"}},
      {"0x1A as the second block's first byte",
       std::string(TEXT_BLOCK_SIZE - 1, ' ') + "\n\x1A"
                                               "a\n",
       {"<long>"},
       {}},
      // A UTF-8 byte-order mark is skipped only as the file's first three bytes.
      {"byte-order mark opening the file",
       "\xEF\xBB\xBF"
       "a b\nc",
       {"a b", "c"},
       {"a", "b", "c"}},
      {"byte-order mark alone", "\xEF\xBB\xBF", {}, {}},
      {"byte-order mark before a blank", "\xEF\xBB\xBF a\n", {" a"}, {"a"}},
      {"a second byte-order mark is content",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       {"\xEF\xBB\xBF"
        "a"},
       {"\xEF\xBB\xBF"
        "a"}},
      {"byte-order mark after the start is content",
       "a\n\xEF\xBB\xBF"
       "b",
       {"a",
        "\xEF\xBB\xBF"
        "b"},
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
      {"byte-order mark opening the second block is content",
       std::string(TEXT_BLOCK_SIZE - 1, ' ') + "\n\xEF\xBB\xBF"
                                               "b",
       {"<long>",
        "\xEF\xBB\xBF"
        "b"},
       {"\xEF\xBB\xBF"
        "b"}},
      {"two bytes of a byte-order mark are content",
       "\xEF\xBB"
       "a",
       {"\xEF\xBB"
        "a"},
       {"\xEF\xBB"
        "a"}},
      {"a token across the block edge",
       std::string(TEXT_BLOCK_SIZE - 3, ' ') + "abcdef g",
       {"<long>"},
       {"abcdef", "g"}},
      {"a token ending on the block's last byte",
       std::string(TEXT_BLOCK_SIZE - 3, ' ') + "abc\ndef",
       {"<long>", "def"},
       {"abc", "def"}},
      {"every white-space byte ends a long token",
       std::string(20, 'x') + " " + std::string(20, 'x') + "\t" + std::string(20, 'x') + "\v" + std::string(20, 'x') +
           "\f" + std::string(20, 'x') + "\r" + std::string(17, 'x') + "\n" + std::string(20, 'y') + " ",
       {std::string(20, 'x') + " " + std::string(20, 'x') + "\t" + std::string(20, 'x') + "\v" + std::string(20, 'x') +
            "\f" + std::string(20, 'x') + "\r" + std::string(17, 'x'),
        std::string(20, 'y') + " "},
       {std::string(20, 'x'), std::string(20, 'x'), std::string(20, 'x'), std::string(20, 'x'), std::string(20, 'x'),
        std::string(17, 'x'), std::string(20, 'y')}},
      {"every other byte value belongs to a long token", name_bytes + " z", {name_bytes + " z"}, {name_bytes, "z"}},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below, including one raised inside read_all.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_all(c.bytes, false), c.lines);
    EXPECT_EQ(read_all(c.bytes, true), c.tokens);
  }
}

TEST(TextInput, HeaderLinesAreCutAtTheBufferOthersComeWhole) {
  const std::string longest(MAX_NAME_LENGTH, 'n');
  EXPECT_EQ(read_all(longest + "\n" + longest + "n\nok", Reader::HEADER_LINES),
            (std::vector<std::string>{longest, "<long>", "ok"}));
  // The CR of a CR LF pair does not count towards the header's limit.
  EXPECT_EQ(read_all(longest + "\r\n", Reader::HEADER_LINES), (std::vector<std::string>{longest}));
  // Lines and tokens of any length, within a block and across block edges.
  for (const size_t length : {size_t{MAX_NAME_LENGTH} + 1, size_t{TEXT_BLOCK_SIZE} * 3 + 5}) {
    std::string name(length, 'n');
    // A distinct last byte shows that the tail of a piece joined from several blocks is in its
    // place. The longer length, 3 * 65536 + 5 = 196613 bytes, reaches into a fourth block.
    name.back() = 'e';
    EXPECT_EQ(read_all(name + "\r\n" + name + "\nok", Reader::LINES), (std::vector<std::string>{name, name, "ok"}));
    EXPECT_EQ(read_all(name + " " + name + "\nok", Reader::TOKENS), (std::vector<std::string>{name, name, "ok"}));
  }
}

TEST(TextInput, AZeroByteEndsTheNameButCountsAsRead) {
  static TextInput input;
  // The length 6 is given because construction from a plain literal would stop at the zero byte.
  open_text_input(&input, file_with(std::string("ab\0cd\n", 6)));
  char buffer[LINE_BUFFER_SIZE];
  // The five bytes are a, b, zero, c and d; the line feed is consumed but not counted.
  EXPECT_EQ(read_text_line(&input, buffer), 5);
  EXPECT_STREQ(buffer, "ab");
}
