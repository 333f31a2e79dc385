#include "loading/stars_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tests/test_support.h"
#include "driver/tables.h"
#include "loading/text_input.h"

namespace {

const char FILMS[] = "%%DATABASE\n[A] Yund Tamsu [B] Brono\n";  // Yund 0, Tamsu 1, Brono 2

std::vector<int32_t> queries() { return std::vector<int32_t>(query_list, query_list + query_count); }

struct Case {
  const char* what;
  std::string stars;
  std::vector<int32_t> queries;
  int32_t pending;
};

}  // namespace

TEST(LoadQueries, OneQueryPerNonEmptyLine) {
  const Case cases[] = {
      {"empty file", "", {}, 0},
      {"final line feed or none", "Tamsu\nBrono\n", {1, 2}, 2},
      {"no final line feed", "Tamsu\nBrono", {1, 2}, 2},
      {"CR LF line ends", "Tamsu\r\nBrono\r\n", {1, 2}, 2},
      {"empty lines skipped", "\n\r\nTamsu\n\n", {1}, 1},
      {"empty lines across block edges", std::string(TEXT_BLOCK_SIZE + 5, '\n') + "\x1A\n", {}, 0},
      {"a name after empty lines across a block edge",
       std::string(TEXT_BLOCK_SIZE - 1, '\n') + "\r\n\nTamsu\n" + std::string(2 * TEXT_BLOCK_SIZE, '\n') + "Brono",
       {1, 2}, 2},
      {"trailing blank is another name", "Tamsu \n", {3}, 0},
      {"unknown names added, not pending", "Hulle\nTamsu\nHulle\n", {3, 1, 3}, 1},
      {"duplicates count twice", "Tamsu\nTamsu\n", {1, 1}, 2},
      {"the centre", "Yund\n", {0}, 1},
      {"0x1A ends the file", "Tamsu\x1A\nBrono\n", {1}, 1},
      {"a zero byte names the part before it", std::string("Tamsu\0x\n\0\n", 10), {1, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_inputs(FILMS, c.stars);
    EXPECT_EQ(queries(), c.queries);
    EXPECT_EQ(pending_targets, c.pending);
    EXPECT_EQ(known_star_count, 3);
    for (int32_t star : c.queries) EXPECT_EQ(star_table[star].mark, MARK_TARGET);
  }
  load_inputs(FILMS, "Tamsu\n");
  EXPECT_EQ(star_table[2].mark, MARK_KNOWN);
}

TEST(LoadQueries, CapacitiesAtTheirBoundAndFarPast) {
  const auto names = [](int count, const char* prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
  };
  const std::string longest(MAX_NAME_LENGTH, 'n');
  EXPECT_EQ(stop_message(FILMS, names(MAX_STARS - 3, "Q")), "(no stop)");
  EXPECT_EQ(stop_message(FILMS, names(MAX_STARS - 2, "Q")), "Too many stars in stars file stars.txt (at most 3000)\n");
  EXPECT_EQ(stop_message(FILMS, names(MAX_QUERIES, "Q")), "Too many stars in stars file stars.txt (at most 3000)\n");
  std::string lines;
  for (int i = 0; i < MAX_QUERIES; ++i) lines += "Tamsu\n";
  EXPECT_EQ(stop_message(FILMS, lines), "(no stop)");
  EXPECT_EQ(query_count, MAX_QUERIES);
  EXPECT_EQ(stop_message(FILMS, lines + "Brono\n"), "Too many lines in stars file stars.txt (at most 3000)\n");
  EXPECT_EQ(stop_message(FILMS, lines + lines + lines), "Too many lines in stars file stars.txt (at most 3000)\n");
  EXPECT_EQ(stop_message(FILMS, std::string(MAX_QUERIES * 2, '\n')), "(no stop)");
  EXPECT_EQ(query_count, 0);
  EXPECT_EQ(stop_message(FILMS, longest + "\n"), "(no stop)");
  EXPECT_EQ(stop_message(FILMS, "Tamsu\n" + longest + "n\n"), "Line longer than 1023 bytes in stars file stars.txt\n");
  EXPECT_EQ(stop_message(FILMS, std::string(1 << 20, 'x')), "Line longer than 1023 bytes in stars file stars.txt\n");
  // A 3001st line that is also a 3001st star: interning meets its limit first.
  const std::string full = names(MAX_STARS - 3, "Q") + "Tamsu\nTamsu\nTamsu\n";
  EXPECT_EQ(stop_message(FILMS, full + "Newcomer\n"), "Too many stars in stars file stars.txt (at most 3000)\n");
  EXPECT_EQ(stop_message(FILMS, full + "Q0\n"), "Too many lines in stars file stars.txt (at most 3000)\n");
}
