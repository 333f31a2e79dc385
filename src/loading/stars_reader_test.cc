/*
 * Feeds small texts through the films and stars readers and checks the global tables they leave
 * behind: query_list in line order, pending_targets, the marks in star_table and the star counts.
 * The tests share those tables within one process, so each loads its inputs afresh before it looks
 * at them. The cases cover line ends and block edges, growth past the starting capacities, and the
 * closing of the input files.
 */
#include "loading/stars_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "driver/tables.h"
#include "loading/text_input.h"

namespace {

const char FILMS[] = "%%DATABASE\n[A] Yund Tamsu [B] Brono\n";  // Yund 0, Tamsu 1, Brono 2

// Copies just the query_count entries in use, so order and repeats are compared too.
std::vector<int32_t> queries() { return std::vector<int32_t>(query_list, query_list + query_count); }

struct Case {
  const char* what;
  std::string stars;
  std::vector<int32_t> queries;
  // Expected pending_targets: distinct stars below known_star_count, less the centre. Queries {3,
  // 1, 3} give 1, as star 3 is in no film.
  int32_t pending;
};

}  // namespace

TEST(LoadQueries, OneQueryPerNonEmptyLine) {
  // In the case with a name after empty lines, TEXT_BLOCK_SIZE - 1 line feeds put the CR in the
  // first block's last byte and its line feed in the next block. In the last case the second line
  // is a lone zero byte, which isn't an empty line: it interns the empty name as star 3.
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
      {"duplicates count once", "Tamsu\nTamsu\nBrono\nTamsu\n", {1, 1, 2, 1}, 2},
      {"the centre does not count", "Yund\nTamsu\n", {0, 1}, 1},
      {"0x1A ends the file", "Tamsu\x1A\nBrono\n", {1}, 1},
      {"a zero byte names the part before it", std::string("Tamsu\0x\n\0\n", 10), {1, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load_inputs(FILMS, c.stars);
    EXPECT_EQ(queries(), c.queries);
    EXPECT_EQ(pending_targets, c.pending);
    // Names first met in the stars file raise star_count but must leave this at the three film
    // stars.
    EXPECT_EQ(known_star_count, 3);
    for (int32_t star : c.queries) EXPECT_EQ(star_table[star].mark, MARK_TARGET);
  }
  load_inputs(FILMS, "Tamsu\n");
  EXPECT_EQ(star_table[2].mark, MARK_KNOWN);
}

TEST(LoadQueries, TablesGrowPastEveryCapacity) {
  const auto names = [](int count, const char* prefix) {
    std::string text;
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + "\n";
    return text;
  };
  // Stars-file names past the star table's capacity, and lines past the query list's.
  EXPECT_EQ(stop_message(FILMS, names(MAX_STARS + 10, "Q")), "(no stop)");
  EXPECT_EQ(star_count, 3 + MAX_STARS + 10);
  EXPECT_EQ(query_count, MAX_STARS + 10);
  EXPECT_STREQ(star_table[query_list[MAX_STARS + 9]].name, ("Q" + std::to_string(MAX_STARS + 9)).c_str());
  std::string lines;
  for (int i = 0; i < 3 * MAX_QUERIES; ++i) lines += i % 2 ? "Tamsu\n" : "Brono\n";
  EXPECT_EQ(stop_message(FILMS, lines), "(no stop)");
  EXPECT_EQ(query_count, 3 * MAX_QUERIES);
  // Odd positions hold Tamsu, star 1, so this relies on MAX_QUERIES being even.
  EXPECT_EQ(query_list[3 * MAX_QUERIES - 1], 1);
  EXPECT_EQ(pending_targets, 2);
  // Lines of any length, ended by a line feed or by the end of the file.
  for (const size_t length : {size_t{MAX_NAME_LENGTH} + 1, size_t{1} << 20}) {
    const std::string name(length, 'x');
    EXPECT_EQ(stop_message(FILMS, "Tamsu\n" + name + "\r\n" + name), "(no stop)");
    ASSERT_EQ(query_count, 3);
    // The CR must be dropped from the first copy, or the two lines would be two stars.
    EXPECT_EQ(query_list[1], query_list[2]);
    EXPECT_EQ(std::string(star_table[query_list[1]].name), name);
  }
}

TEST(LoadQueries, ClosesBothFilesOnceRead) {
#if !defined(__linux__)
  GTEST_SKIP() << "open descriptors are counted through /proc/self/fd";
#else
  // Archive after archive in one process, as the tests and the fuzz target
  // run them: a file left open each time would use up the descriptors.
  const auto open_descriptors = [] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
    return count;
  };
  load_inputs(FILMS, "Tamsu\n");
  // Counted after a first load, so only growth per run shows; the directory iterator's own
  // descriptor is in both counts.
  const int before = open_descriptors();
  for (int run = 0; run < 3; ++run) load_inputs(FILMS, "Tamsu\nBrono\n");
  EXPECT_EQ(open_descriptors(), before);
#endif
}
