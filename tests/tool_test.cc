// The command line, messages, exit statuses and timing summary of the built tool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

#include <chrono>
#include <thread>

namespace {

const std::string EXAMPLE_FILMS = std::string(YUND_SOURCE_DIR) + "/examples/films.txt";
const std::string EXAMPLE_STARS = std::string(YUND_SOURCE_DIR) + "/examples/stars.txt";

// Asks `done` every 10 ms for up to 10 seconds, a bound only a fault reaches;
// its last answer.
template <typename Check>
bool within_a_while(Check done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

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
    const ToolRun run = run_both_ways(c.operands);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, "");
  }
}

TEST(CommandLine, AnInputThatOnlyOpensForReadingIsRead) {
#if !defined(__linux__)
  GTEST_SKIP() << "a file that opens for reading only, for any user, is a running program's file on Linux";
#else
  // The running test program's file opens for reading but not for writing,
  // not even for the superuser: as the stars file it names a star a line.
  std::error_code error;
  const std::string running = std::filesystem::read_symlink("/proc/self/exe", error).string();
  ASSERT_FALSE(error) << error.message();
  const ToolRun run = run_tool({EXAMPLE_FILMS, running});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.compare(0, report_header("Yund").size(), report_header("Yund")), 0);
  EXPECT_EQ(run.errors, "");
#endif
}

TEST(CommandLine, TheThirdOperandNamesTheCentre) {
  const std::string header = "\n----  Here comes the result for ";
  EXPECT_EQ(run_both_ways({EXAMPLE_FILMS, EXAMPLE_STARS}).output.substr(0, header.size() + 10),
            header + "Yund  ----");
  const ToolRun four = run_both_ways({EXAMPLE_FILMS, EXAMPLE_STARS, "Kelvi", "ignored", "too"});
  EXPECT_EQ(four.status, 0);
  EXPECT_EQ(four.output.substr(0, header.size() + 11), header + "Kelvi  ----");
  EXPECT_NE(four.output.find("yund (Pilgo) = 1\n"), std::string::npos);
  const ToolRun empty = run_both_ways({EXAMPLE_FILMS, EXAMPLE_STARS, ""});
  EXPECT_EQ(empty.output.substr(0, header.size() + 6), header + "  ----");
}

TEST(CommandLine, OperandsWithBlanksQuotesAndBackslashesArriveWhole) {
  // On Windows each operand is quoted and escaped into one command line, which
  // the C runtime splits again.
  const std::string films = path_with("%%DATABASE\n[A] \"Dee\" Tamsu\n");
  const std::string stars = path_with("Tamsu\n");
  const char* const centres[] = {"\"Dee\"", "Dee \"the Quiet\" Dorra", "a\\\"b", "end\\", "\"\"", " "};
  for (const std::string centre : centres) {
    SCOPED_TRACE(centre);
    const ToolRun run = run_tool({films, stars, centre});
    EXPECT_EQ(run.status, 0);
    const std::string tamsu = centre == "\"Dee\"" ? "yund (Tamsu) = 1\n             [A] (1)\t*\"Dee\"\t+Tamsu\n\n"
                                                  : "yund (Tamsu) = Infinity\n\n";
    EXPECT_EQ(report_part(run.output), report_header(centre) + tamsu);
  }
}

TEST(CommandLine, UTF8OperandsMatchTheFilesBytes) {
  // On Windows the operands reach the tool through the wide command line; the
  // centre and the paths must still be the same UTF-8 bytes as in the files.
  const std::string skarsgard = "Stellan_Skarsg\xc3\xa5rd";
  const std::string films = path_with("%%DATABASE\n[Melancholia] " + skarsgard + " Tamsu\n", "films-" + skarsgard);
  const std::string stars = path_with("Tamsu\n", "stars-" + skarsgard);
  const ToolRun run = run_both_ways({films, stars, skarsgard});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(report_part(run.output),
            report_header(skarsgard) +
            "yund (Tamsu) = 1\n   [Melancholia] (1)\t*" + skarsgard + "\t+Tamsu\n\n");
  const std::string missing = scratch_path("missing-" + skarsgard);
  EXPECT_EQ(run_tool({films, missing}).output, "Can't open film file " + missing);
}

TEST(TimingSummary, FourLinesWithBellsAndAConsistentTotal) {
  const ToolRun run = run_tool({EXAMPLE_FILMS, EXAMPLE_STARS});
  ASSERT_EQ(run.status, 0);
  const size_t start = run.output.find("Initialization:");
  ASSERT_NE(start, std::string::npos);
  double initialisation, calculation, output, total;
  char end;
  ASSERT_EQ(
      std::sscanf(run.output.c_str() + start,
                  "Initialization:\t%lf (s)\a\nCalculation:\t%lf (s)\a\nOutput:\t\t%lf (s)\a\nAltogether:\t%lf (s)%c",
                  &initialisation, &calculation, &output, &total, &end),
      5);
  EXPECT_EQ(end, '\a');
  EXPECT_EQ(mask_timings(run.output.substr(start)), MASKED_SUMMARY);
  EXPECT_LE(std::fabs(total - (output + calculation + initialisation)), 0.0015);
}

TEST(TimingSummary, FiguresHoldAgainstTheWallClockEachPhaseInItsOwnLine) {
  // A header line of 200 MB takes the initialisation tens of milliseconds;
  // the search and the report of one star take next to nothing.
  const std::string long_header = scratch_path("long-header");
  FILE* file = open_path(long_header, "wb");
  ASSERT_NE(file, nullptr);
  const std::string block(1 << 20, 'h');
  for (int i = 0; i < 200; ++i) ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
  const std::string body = "\n" + with_marker("[A] Yund Tamsu\n");
  ASSERT_EQ(std::fwrite(body.data(), 1, body.size(), file), body.size());
  ASSERT_EQ(std::fclose(file), 0);
  // A star asked about 1,000 times, in a cast of 50 with names of 1,000
  // bytes: a report of about 50 MB takes the output tens of milliseconds,
  // and the rest, an archive well within the fixed tables, next to nothing,
  // even in a sanitizer's build.
  std::string wide_cast = "[A] Yund Tamsu";
  for (int k = 0; k < 48; ++k) wide_cast += " M" + std::to_string(k) + std::string(1000, 'm');
  std::string many_asks;
  for (int i = 0; i < 1000; ++i) many_asks += "Tamsu\n";
  struct Case {
    const char* what;
    std::vector<std::string> operands;
    int longest;  // the phase that takes the time: 0 initialisation, 2 output
  };
  const Case cases[] = {
      {"a long header", {long_header, path_with("Tamsu\n")}, 0},
      {"a long report", {path_with(with_marker(wide_cast + "\n")), path_with(many_asks)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = run_tool(c.operands);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.status, 0);
    const std::string& output = run.output;
    double figures[3];
    double total;
    ASSERT_EQ(std::sscanf(output.c_str() + report_part(output).size(),
                          "Initialization:\t%lf (s)\a\nCalculation:\t%lf (s)\a\nOutput:\t\t%lf (s)\a\nAltogether:\t%lf",
                          &figures[0], &figures[1], &figures[2], &total),
              4);
    // Stamps in whole milliseconds make each figure up to 1 ms long.
    for (const double figure : figures) EXPECT_LE(figure, wall + 0.001);
    EXPECT_LE(total, wall + 0.003);
    EXPECT_GE(figures[c.longest], 0.010);
    for (int phase = 0; phase < 3; ++phase) {
      if (phase != c.longest) {
        EXPECT_LT(figures[phase], figures[c.longest] / 2) << phase;
      }
    }
  }
  std::remove(long_header.c_str());
}

TEST(TimingSummary, EachFigureSpansTheStampsAroundItsOwnPhase) {
  // yund_stepped_clock's stamp k reads k * k seconds and k * 250 ms: the six
  // stamps of a run read 0, 1.25, 4.5, 9.75, 17 and 26.25 seconds. A stamp
  // left out or taken in the wrong place gives other figures, as when the
  // output is timed from before the search.
  const ToolRun run = run_binary(YUND_STEPPED_CLOCK_BINARY, {EXAMPLE_FILMS, EXAMPLE_STARS});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.output.substr(report_part(run.output).size()),
            "Initialization:\t1.250 (s)\a\n"
            "Calculation:\t5.250 (s)\a\n"
            "Output:\t\t9.250 (s)\a\n"
            "Altogether:\t15.750 (s)\a\n");
}

TEST(FinalCharacter, TheRunEndsOnAnyStandardInput) {
  const std::string typed = path_with("x\nmore input\n");
  for (const std::string& input : {std::string(NULL_DEVICE), typed}) {
    SCOPED_TRACE(input);
    const ToolRun run = run_both_ways({EXAMPLE_FILMS, EXAMPLE_STARS}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(mask_timings(run.output), file_bytes(std::string(YUND_SOURCE_DIR) + "/examples/expected-output.txt"));
  }
}

TEST(FinalCharacter, OutputIsWholeAtTheWaitWhichEndsOnTheFirstByte) {
  const std::string expected = file_bytes(std::string(YUND_SOURCE_DIR) + "/examples/expected-output.txt");
  const std::string report_file = scratch_path("stdout");
  struct Case {
    const char* what;
    std::string stdout_path;
    int status;
  };
  std::vector<Case> cases = {{"output to a file", report_file, 0}};
#if !defined(_WIN32)
  cases.push_back({"output to a full disk", "/dev/full", 1});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldInputRun run({EXAMPLE_FILMS, EXAMPLE_STARS}, c.stdout_path);
    ASSERT_TRUE(run.started());
    // Before any byte is sent: the report and timing summary are in the file,
    // or the failed write has been told, and the run is waiting.
    if (c.status == 0) {
      EXPECT_TRUE(within_a_while([&] { return mask_timings(read_as_text(file_bytes(report_file))) == expected; }));
    } else {
      const std::string told = "yund: could not write to standard output\n";
      EXPECT_TRUE(within_a_while([&] { return file_bytes(run.err_path) == told; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(run.ended()) << "the run did not wait for a character";
    ASSERT_TRUE(run.send_byte());
    EXPECT_TRUE(within_a_while([&] { return run.ended(); }));
    EXPECT_EQ(run.status(), c.status);
  }
}

TEST(OutputFailure, AFullDiskIsNoSuccess) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no /dev/full to fill standard output with";
#endif
  std::error_code error;
  if (!std::filesystem::exists("/dev/full", error)) {
    GTEST_SKIP() << "no /dev/full on this system to fill standard output";
  }
  const ToolRun run = run_tool({EXAMPLE_FILMS, EXAMPLE_STARS}, NULL_DEVICE, "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "yund: could not write to standard output\n");
  const ToolRun usage = run_tool({}, NULL_DEVICE, "/dev/full");
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.errors, "yund: could not write to standard output\n");
}

TEST(OutputFailure, AMessageThatCannotBeWrittenIsToldOnStandardError) {
#if !defined(_WIN32)
  struct Case {
    const char* what;
    std::vector<std::string> operands;
  };
  const Case cases[] = {
      {"a stop on the input", {path_with("[A] Yund Tamsu\n"), EXAMPLE_STARS}},
      {"a films file that cannot be opened", {scratch_path("missing"), EXAMPLE_STARS}},
      {"a stars file that cannot be opened", {EXAMPLE_FILMS, scratch_path("missing")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_tool(c.operands, "/dev/null", "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "yund: could not write to standard output\n");
  }
#else
  GTEST_SKIP() << "needs /dev/full";
#endif
}

TEST(InputStops, MessageStatusAndNoReport) {
  const std::string no_marker = path_with("[A] Yund Tamsu\n");
  const std::string stars = path_with("Tamsu\n");
  const ToolRun run = run_both_ways({no_marker, stars});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "No %%DATABASE line in film file " + no_marker + "\n");
  // A stars line of any length is a name, asked about like any other.
  const std::string long_line(2000, 'x');
  const ToolRun long_stars = run_both_ways({EXAMPLE_FILMS, path_with(long_line)});
  EXPECT_EQ(long_stars.status, 0);
  EXPECT_EQ(long_stars.output.substr(0, long_stars.output.find("Initialization:\t")),
            "\n----  Here comes the result for Yund  ----\n\nyund (" + long_line + ") = Infinity\n\n");
}

TEST(InputStops, ALongFilmNameAndALongPathArriveWhole) {
#if !defined(_WIN32)
  // A films file some 3,700 bytes deep: its message arrives whole. Beside it a
  // film of a 3000-byte name and a cast of 51: its link line arrives whole.
  std::string folder = scratch_path("deep");
  for (int i = 0; i < 18; ++i) folder += "/" + std::string(200, static_cast<char>('a' + i));
  std::filesystem::create_directories(folder);
  const std::string films = folder + "/films.txt";
  const std::string no_marker = folder + "/no-marker.txt";
  const std::string film = "[" + std::string(2999, 'f');
  std::string body = "%%DATABASE\n" + film;
  std::string cast;
  for (int i = 0; i <= 50; ++i) {
    body += " S" + std::to_string(i);
    cast += (i == 1 ? "\t+S" : "\t S") + std::to_string(i);
  }
  body += " Yund\n";
  for (const auto& [path, bytes] : {std::pair<std::string, std::string>{films, body}, {no_marker, "[A] Yund S1\n"}}) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  const std::string stars = path_with("S1\n");
  const ToolRun run = run_both_ways({films, stars});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.substr(0, run.output.find("Initialization:\t")),
            "\n----  Here comes the result for Yund  ----\n\nyund (S1) = 1\n" + film + " (1)" + cast + "\t*Yund\n\n");
  EXPECT_EQ(run.errors, "");
  const ToolRun stopped = run_both_ways({no_marker, stars});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.output, "No %%DATABASE line in film file " + no_marker + "\n");
  EXPECT_EQ(stopped.errors, "");
#else
  GTEST_SKIP() << "a path this long needs long-path support on Windows";
#endif
}
