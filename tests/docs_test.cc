// The README and the manual page against the built tool: the example they show
// is what the tool prints for the files they show, every message the manual
// page lists is a message the tool writes, in the same words, and the stops on
// the fixed tables' sizes are gone from them.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/tables.h"
#include "test_support.h"

namespace {

const std::string README = file_bytes(std::string(YUND_SOURCE_DIR) + "/README.md");
const std::string MANUAL = file_bytes(std::string(YUND_SOURCE_DIR) + "/yund.1");

// The nth ```text block (from 0) under the README's example heading: the
// films file, the stars file, the output; without its fence lines.
std::string example_block(int n) {
  const std::string heading = "## An example";
  size_t at = README.find("\n" + heading + "\n");
  if (at == std::string::npos) return "(no heading " + heading + ")";
  const std::string fence = "```text\n";
  for (int i = 0;; ++i) {
    const size_t start = README.find(fence, at);
    if (start == std::string::npos) return "(no block " + std::to_string(n) + " after " + heading + ")";
    const size_t end = README.find("\n```\n", start);
    if (i == n) return README.substr(start + fence.size(), end + 1 - start - fence.size());
    at = end + 1;
  }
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
  const std::string films = example_block(0);
  const std::string stars = example_block(1);
  const std::string shown = example_block(2);
  const ToolRun run = run_both_ways({path_with(films), path_with(stars)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(as_shown(run.output), as_shown(shown));
}

TEST(Documents, TheManualPageShowsTheSameExample) {
  const std::vector<std::string> displays = manual_displays();
  ASSERT_EQ(displays.size(), 3u);
  EXPECT_EQ(displays[0], example_block(0));
  EXPECT_EQ(displays[1], example_block(1));
  // The manual page shows each tab as one blank and leaves out the empty line
  // that opens the report.
  std::string output = example_block(2);
  for (char& byte : output) {
    if (byte == '\t') byte = ' ';
  }
  EXPECT_EQ(displays[2], output.substr(1));
}

TEST(Documents, EveryStopMessageIsListedInBothDocuments) {
  const std::string films = path_with("%%DATABASE\n[A] Yund Tamsu\n");
  const std::string stars = path_with("Tamsu\n");
  // The stop a small input can give the built tool.
  const std::string header_only = path_with("Header only\n");
  EXPECT_EQ(run_tool({header_only, stars}).output, "No %%DATABASE line in film file " + header_only + "\n");
  EXPECT_NE(MANUAL.find(".BI \"No %%DATABASE line in film file \" path"), std::string::npos);

  // Memory run out: the tool's words are checked in LargeArchive.MemoryRunOutEndsTheRunWithOneMessage.
  EXPECT_NE(MANUAL.find(".BI \"Out of memory reading film file \" path\n"), std::string::npos);
  EXPECT_NE(MANUAL.find(".BI \"Out of memory reading stars file \" path\n"), std::string::npos);
  EXPECT_NE(MANUAL.find(".B Out of memory writing the report\n"), std::string::npos);

  // The stops on the fixed tables' sizes are gone from both documents.
  for (const char* gone : {"Too many films in", "Too many stars in", "Too many lines in", "Name longer than",
                           "Line longer than", "(at most 3000)", "(at most 50)"}) {
    EXPECT_EQ(README.find(gone), std::string::npos) << gone;
    EXPECT_EQ(MANUAL.find(gone), std::string::npos) << gone;
  }

  // The messages that end the run before any input is read.
  EXPECT_EQ(run_tool({}).output, std::string("Usage: ") + YUND_BINARY + " <Films> <Stars> [AStarOtherThanYund]");
  EXPECT_NE(MANUAL.find(".BI \"Usage: \" name \" <Films> <Stars> [AStarOtherThanYund]\"\nFewer than two operands (no "
                        "line feed;\n.I name\nis the name yund was invoked by"),
            std::string::npos);
  EXPECT_EQ(run_tool({films, scratch_path("missing")}).output.find("Can't open film file "), 0u);
  EXPECT_NE(MANUAL.find(".BI \"Can't open film file \" path\nEither file cannot be opened or read, the stars file too "
                        "(no line feed)."),
            std::string::npos);
#if !defined(_WIN32)
  EXPECT_EQ(run_tool({films, stars}, "/dev/null", "/dev/full").errors, "yund: could not write to standard output\n");
#endif
  EXPECT_NE(MANUAL.find(".B yund: could not write to standard output\nOn standard error"), std::string::npos);
}

TEST(Documents, EveryCountMessageIsListedInTheReadersWords) {
  // The counts past 32-bit indices, as the readers word them: in process,
  // with count_limit lowered to 4 and the tool's own limit put back in the text.
  struct Count {
    std::string films;
    std::string stars;
    std::string words;   // the tool's words, PATH for the path
    std::string manual;  // the manual page's words, as roff writes them
  };
  const std::string db = "%%DATABASE\n";
  const Count counts[] = {
      {db + "[A] [B] [C] [D] [E]", "", "Too many films for 32-bit indices in film file PATH (at most 2147483647)",
       "Too many films for 32-bit indices in film file \" path \" (at most 2147483647)\""},
      {db + "[A] Yund S1 S2 [B] S3 S4", "", "Too many stars for 32-bit indices in film file PATH (at most 2147483647)",
       "Too many stars for 32-bit indices in film file \" path \" (at most 2147483647)\""},
      {db + "[A] Yund", "Q1\nQ2\nQ3\nQ4\n", "Too many stars for 32-bit indices in stars file PATH (at most 2147483647)",
       "Too many stars for 32-bit indices in stars file \" path \" (at most 2147483647)\""},
      {db + "[A] Yund Yund Yund Yund Yund", "",
       "Too many cast entries for 32-bit indices in film file PATH (at most 2147483647)",
       "Too many cast entries for 32-bit indices in film file \" path \" (at most 2147483647)\""},
      {db + "[A] Yund", "Yund\nYund\nYund\nYund\nYund\n",
       "Too many lines for 32-bit indices in stars file PATH (at most 2147483647)",
       "Too many lines for 32-bit indices in stars file \" path \" (at most 2147483647)\""},
  };
  ASSERT_EQ(count_limit, INT32_MAX);
  for (const Count& c : counts) {
    SCOPED_TRACE(c.words);
    count_limit = 4;
    std::string message = stop_message(c.films, c.stars);
    count_limit = INT32_MAX;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"films.txt", "PATH"}, {"stars.txt", "PATH"},
                                   {"(at most 4)", "(at most 2147483647)"}}) {
      const size_t at = message.find(from);
      if (at != std::string::npos) message.replace(at, from.size(), to);
    }
    EXPECT_EQ(message, c.words + "\n");
    EXPECT_NE(MANUAL.find(".BI \"" + c.manual), std::string::npos);
  }
}
