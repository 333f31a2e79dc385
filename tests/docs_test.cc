// The README and the manual page against the built tool: the example they show
// is what the tool prints for the files they show, and every message they list
// is a message the tool writes, in the same words.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/tables.h"
#include "test_support.h"

namespace {

const std::string README = file_bytes(std::string(YUND_SOURCE_DIR) + "/README.md");
const std::string MANUAL = file_bytes(std::string(YUND_SOURCE_DIR) + "/yund.1");

// The first ```text block after the heading, without its fence lines.
std::string text_block_after(const std::string& heading) {
  const size_t at = README.find("\n" + heading + "\n");
  if (at == std::string::npos) return "(no heading " + heading + ")";
  const std::string fence = "```text\n";
  const size_t start = README.find(fence, at);
  if (start == std::string::npos) return "(no block after " + heading + ")";
  const size_t end = README.find("\n```\n", start);
  return README.substr(start + fence.size(), end + 1 - start - fence.size());
}

// The manual page's display blocks (between .nf/.RS and .RE/.fi), in order.
std::vector<std::string> manual_displays() {
  std::vector<std::string> displays;
  const std::string open = ".nf\n.RS\n";
  const std::string close = ".RE\n.fi\n";
  for (size_t at = MANUAL.find(open); at != std::string::npos; at = MANUAL.find(open, at + 1)) {
    const size_t end = MANUAL.find(close, at);
    displays.push_back(MANUAL.substr(at + open.size(), end - at - open.size()));
  }
  return displays;
}

// A run's output as the documents show it: bells and the carriage returns of
// a CR LF platform dropped, timing figures masked.
std::string as_shown(const std::string& text) {
  static const std::regex bell_or_carriage_return("\a|\r(?=\n)");
  static const std::regex figure("(:\t+)[0-9]+\\.[0-9]{3}( \\(s\\)\n)");
  return std::regex_replace(std::regex_replace(text, bell_or_carriage_return, ""), figure, "$1#.###$2");
}

}  // namespace

TEST(Documents, TheReadmeExampleIsWhatTheToolPrints) {
  const std::string films = text_block_after("## The films file");
  const std::string stars = text_block_after("## The stars file");
  const std::string shown = text_block_after("## What it prints");
  const ToolRun run = run_tool({path_with(films), path_with(stars)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(as_shown(run.output), as_shown(shown));
}

TEST(Documents, TheManualPageShowsTheSameExample) {
  const std::vector<std::string> displays = manual_displays();
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0], text_block_after("## The films file"));
  EXPECT_EQ(displays[1], text_block_after("## The stars file"));
  // The manual page shows each tab as one blank and leaves out the empty line
  // that opens the report.
  std::string output = text_block_after("## What it prints");
  for (char& byte : output) {
    if (byte == '\t') byte = ' ';
  }
  EXPECT_EQ(displays[2], output.substr(1));
}

TEST(Documents, EveryStopMessageIsListedInBothDocuments) {
  const std::string films = path_with("%%DATABASE\n[A] Yund Tamsu\n");
  const std::string stars = path_with("Tamsu\n");
  std::string many_films = "%%DATABASE\n";
  std::string many_stars = "%%DATABASE\n";
  std::string many_lines;
  for (int i = 0; i < 3001; ++i) {
    many_films += "[F" + std::to_string(i) + "]\n";
    if (i % MAX_CAST == 0) many_stars += "\n[F" + std::to_string(i) + "]";
    many_stars += " S" + std::to_string(i);
    many_lines += "Tamsu\n";
  }
  std::string big_cast = "%%DATABASE\n[Big]";
  for (int i = 0; i <= MAX_CAST; ++i) big_cast += " S" + std::to_string(i);
  std::string new_names;
  for (int i = 0; i < 3001; ++i) new_names += "N" + std::to_string(i) + "\n";
  struct Case {
    std::string films;
    std::string stars;
    std::string readme;  // the README's words, with PATH and FILM for the variable parts
    std::string manual;  // the manual page's words, as roff writes them
  };
  const Case cases[] = {
      {"Header only\n", "", "No %%DATABASE line in film file PATH", "No %%DATABASE line in film file \" path"},
      {many_films, "", "Too many films in film file PATH (at most 3000)",
       "Too many films in film file \" path \" (at most 3000)"},
      {big_cast, "", "Too many stars in the cast of FILM in film file PATH (at most 50)",
       "Too many stars in the cast of \" film \" in film file \" path \" (at most 50)"},
      {many_stars, "", "Too many stars in film file PATH (at most 3000)",
       "Too many stars in film file \" path \" (at most 3000)"},
      {"%%DATABASE\n", new_names, "Too many stars in stars file PATH (at most 3000)",
       "Too many stars in stars file \" path \" (at most 3000)"},
      {"%%DATABASE\n[A] Yund Tamsu\n", many_lines, "Too many lines in stars file PATH (at most 3000)",
       "Too many lines in stars file \" path \" (at most 3000)"},
      {"%%DATABASE\n" + std::string(1024, 'x'), "", "Name longer than 1023 bytes in film file PATH",
       "Name longer than 1023 bytes in film file \" path"},
      {"%%DATABASE\n", std::string(1024, 'x'), "Line longer than 1023 bytes in stars file PATH",
       "Line longer than 1023 bytes in stars file \" path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readme);
    const std::string films_file = path_with(c.films);
    const std::string stars_file = path_with(c.stars);
    const ToolRun run = run_tool({films_file, stars_file});
    EXPECT_EQ(run.status, 1);
    std::string message = c.readme;
    for (const auto& [slot, value] : {std::pair<std::string, std::string>{"PATH", c.readme.find("stars file") != std::string::npos ? stars_file : films_file},
                                      {"FILM", "[Big]"}}) {
      const size_t at = message.find(slot);
      if (at != std::string::npos) message.replace(at, slot.size(), value);
    }
    EXPECT_EQ(as_shown(run.output), message + "\n");
    EXPECT_NE(README.find("`" + c.readme + "`"), std::string::npos);
    EXPECT_NE(MANUAL.find(".BI \"" + c.manual), std::string::npos);
  }
  // The messages that end the run before any input is read.
  EXPECT_EQ(run_tool({}).output, std::string("Usage: ") + YUND_BINARY + " <Films> <Stars> [AStarOtherThanYund]");
  EXPECT_NE(README.find("`Usage: NAME <Films> <Stars> [AStarOtherThanYund]` (no line feed) with fewer than two "
                        "operands; NAME is the name yund was invoked by"),
            std::string::npos);
  EXPECT_NE(MANUAL.find(".BI \"Usage: \" name \" <Films> <Stars> [AStarOtherThanYund]\""), std::string::npos);
  EXPECT_EQ(run_tool({films, scratch_path("missing")}).output.find("Can't open film file "), 0u);
  EXPECT_NE(README.find("`Can't open film file PATH` (no line feed)"), std::string::npos);
  EXPECT_NE(MANUAL.find(".BI \"Can't open film file \" path"), std::string::npos);
#if !defined(_WIN32)
  EXPECT_EQ(run_tool({films, stars}, "/dev/null", "/dev/full").errors, "yund: could not write to standard output\n");
#endif
  EXPECT_NE(README.find("`yund: could not write to standard output` on standard error"), std::string::npos);
  EXPECT_NE(MANUAL.find(".B yund: could not write to standard output\nOn standard error"), std::string::npos);
}
