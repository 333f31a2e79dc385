// The command line, messages, exit statuses and timing summary of the built tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string EXAMPLE_FILMS = std::string(YUND_SOURCE_DIR) + "/examples/films.txt";
const std::string EXAMPLE_STARS = std::string(YUND_SOURCE_DIR) + "/examples/stars.txt";

}  // namespace

TEST(CommandLine, MessagesAndStatuses) {
  const std::string missing = scratch_path("missing");
  const std::string folder = YUND_SOURCE_DIR;
  struct Case {
    const char* what;
    std::vector<std::string> operands;
    std::string output;
  };
  const Case cases[] = {
      {"no operand", {}, std::string("Usage: ") + YUND_BINARY + " <Films> <Stars> [AStarOtherThanYund]"},
      {"one operand", {EXAMPLE_FILMS}, std::string("Usage: ") + YUND_BINARY + " <Films> <Stars> [AStarOtherThanYund]"},
      {"missing films file", {missing, missing}, "Can't open film file " + missing},
      {"missing stars file", {EXAMPLE_FILMS, missing}, "Can't open film file " + missing},
      {"folder as films file", {folder, EXAMPLE_STARS}, "Can't open film file " + folder},
      {"folder as stars file", {EXAMPLE_FILMS, folder}, "Can't open film file " + folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_tool(c.operands);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, "");
  }
}

TEST(CommandLine, TheThirdOperandNamesTheCentre) {
  const std::string header = "\n----  Here comes the result for ";
  EXPECT_EQ(run_tool({EXAMPLE_FILMS, EXAMPLE_STARS}).output.substr(0, header.size() + 10),
            header + "Yund  ----");
  const ToolRun four = run_tool({EXAMPLE_FILMS, EXAMPLE_STARS, "Kelvi", "ignored", "too"});
  EXPECT_EQ(four.status, 0);
  EXPECT_EQ(four.output.substr(0, header.size() + 11), header + "Kelvi  ----");
  EXPECT_NE(four.output.find("yund (Pilgo) = 1\n"), std::string::npos);
  const ToolRun empty = run_tool({EXAMPLE_FILMS, EXAMPLE_STARS, ""});
  EXPECT_EQ(empty.output.substr(0, header.size() + 6), header + "  ----");
}

TEST(TimingSummary, FourLinesWithBellsAndAConsistentTotal) {
  const ToolRun run = run_tool({EXAMPLE_FILMS, EXAMPLE_STARS});
  ASSERT_EQ(run.status, 0);
  const size_t start = run.output.find("Initialization:");
  ASSERT_NE(start, std::string::npos);
  double initialisation, calculation, output, total;
  char end;
  ASSERT_EQ(std::sscanf(run.output.c_str() + start,
                        "Initialization:\t%lf (s)\a\nCalculation:\t%lf (s)\a\nOutput:\t\t%lf (s)\a\nAltogether:\t%lf (s)%c",
                        &initialisation, &calculation, &output, &total, &end),
            5);
  EXPECT_EQ(end, '\a');
  EXPECT_EQ(mask_timings(run.output.substr(start)),
            "Initialization:\t#.### (s)\a\nCalculation:\t#.### (s)\a\nOutput:\t\t#.### (s)\a\nAltogether:\t#.### (s)\a\n");
  EXPECT_LE(std::fabs(total - (output + calculation + initialisation)), 0.0015);
}

TEST(FinalCharacter, TheRunEndsOnAnyStandardInput) {
  const std::string typed = path_with("x\nmore input\n");
  for (const std::string& input : {std::string("/dev/null"), typed}) {
    SCOPED_TRACE(input);
    const ToolRun run = run_tool({EXAMPLE_FILMS, EXAMPLE_STARS}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(mask_timings(run.output), file_bytes(std::string(YUND_SOURCE_DIR) + "/examples/expected-output.txt"));
  }
}

TEST(OutputFailure, AFullDiskIsNoSuccess) {
  const ToolRun run = run_tool({EXAMPLE_FILMS, EXAMPLE_STARS}, "/dev/null", "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "yund: could not write to standard output\n");
  const ToolRun usage = run_tool({}, "/dev/null", "/dev/full");
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.errors, "yund: could not write to standard output\n");
}

TEST(InputStops, MessageStatusAndNoReport) {
  const std::string no_marker = path_with("[A] Yund Tamsu\n");
  const std::string stars = path_with("Tamsu\n");
  const ToolRun run = run_tool({no_marker, stars});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "No %%DATABASE line in film file " + no_marker + "\n");
  std::string long_line(2000, 'x');
  const ToolRun long_stars = run_tool({EXAMPLE_FILMS, path_with(long_line)});
  EXPECT_EQ(long_stars.status, 1);
  EXPECT_EQ(long_stars.output.find("Line longer than 1023 bytes in stars file "), 0u);
}
