// The documents against the built tool: the README opens with the two set-up
// commands that CI and the tests run; the example the README and the manual
// page show is what the tool prints for the files they show; the manual page
// lists every message the tool writes, in the same words, and no other; and
// no document tells of a stop on the fixed tables' sizes, which are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/films_reader.h"
#include "loading/stars_reader.h"
#include "test_support.h"

namespace {

const std::string SOURCE = YUND_SOURCE_DIR;
const std::string README = file_bytes(SOURCE + "/README.md");
const std::string MANUAL = file_bytes(SOURCE + "/yund.1");

// The fenced blocks of a Markdown text whose fence line is exactly `fence`
// ("```text", "```sh"; "```" for any), in order, without their fence lines.
std::vector<std::string> code_blocks(const std::string& text, const std::string& fence = "```") {
  std::vector<std::string> blocks;
  size_t at = 0;
  for (;;) {
    const size_t open = text.find("\n```", at);
    if (open == std::string::npos) return blocks;
    const size_t start = text.find('\n', open + 1) + 1;
    const size_t close = text.find("\n```\n", start - 1);
    if (start == 0 || close == std::string::npos) return blocks;
    const std::string fence_line = text.substr(open + 1, start - 1 - (open + 1));
    if (fence == "```" || fence_line == fence) blocks.push_back(text.substr(start, close + 1 - start));
    at = close + 4;
  }
}

// The README's text under a heading, up to the next heading of its level.
std::string readme_section(const std::string& heading) {
  const size_t at = README.find("\n" + heading + "\n");
  if (at == std::string::npos) return "(no heading " + heading + ")";
  const size_t end = README.find("\n## ", at + 1);
  return README.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// The example under the README's heading for it: the films file, the stars
// file and the output, as its three ```text blocks.
std::vector<std::string> readme_example() { return code_blocks(readme_section("## An example"), "```text"); }

// The manual page's section from its .SH line to the next one.
std::string manual_section(const std::string& name) {
  const size_t at = MANUAL.find("\n.SH " + name + "\n");
  if (at == std::string::npos) return "(no section " + name + ")";
  const size_t end = MANUAL.find("\n.SH ", at + 1);
  return MANUAL.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
}

// The first display block (between .nf/.RS and .RE/.fi) of a manual section.
std::string manual_display(const std::string& section) {
  const std::string text = manual_section(section);
  const std::string open = ".nf\n.RS\n";
  const size_t at = text.find(open);
  if (at == std::string::npos) return "(no display in " + section + ")";
  return text.substr(at + open.size(), text.find(".RE\n.fi\n", at) - at - open.size());
}

// A run's output as the documents show it: bells and the carriage returns of
// a CR LF platform dropped, timing figures masked.
std::string as_shown(const std::string& text) {
  static const std::regex bell_or_carriage_return("\a|\r(?=\n)");
  static const std::regex figure("(:\t+)[0-9]+\\.[0-9]{3}( \\(s\\)\n)");
  return std::regex_replace(std::regex_replace(text, bell_or_carriage_return, ""), figure, "$1#.###$2");
}

// A message as a document lists it or as the tool writes it.
struct Message {
  std::string words;    // every path in it as PATH, the invocation name as NAME
  bool line_feed;       // it ends with a line feed
  bool standard_error;  // it goes to standard error rather than standard output
  bool operator<(const Message& other) const { return words < other.words; }
  bool operator==(const Message& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Message& message) {
  return out << "\n  \"" << message.words << "\"" << (message.line_feed ? "" : ", no line feed")
             << (message.standard_error ? ", on standard error" : "");
}

// The messages of the manual page's DIAGNOSTICS: each tag of an entry, its
// placeholders in capitals, with how the entry's text says it ends and
// where it goes.
std::vector<Message> manual_messages() {
  std::vector<Message> messages;
  for (const ManualEntry& entry : manual_entries(MANUAL, "DIAGNOSTICS")) {
    for (const std::string& tag : entry.tags) {
      std::string words;
      for (RoffPiece piece : roff_pieces(tag)) {
        if (piece.italic) {
          for (char& byte : piece.text) byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
        }
        words += piece.text;
      }
      messages.push_back({words, entry.text.find("no line feed") == std::string::npos,
                          entry.text.find("standard error") != std::string::npos});
    }
  }
  return messages;
}

// Every occurrence of `from` in text replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A message as the tool wrote it, in the manual page's form: `paths` as PATH.
Message written(std::string bytes, bool standard_error, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) bytes = replaced(bytes, path, "PATH");
  const bool line_feed = !bytes.empty() && bytes.back() == '\n';
  if (line_feed) bytes.pop_back();
  return {bytes, line_feed, standard_error};
}

}  // namespace

TEST(Documents, TheReadmeOpensWithTheTwoSetUpCommands) {
  const std::vector<std::string> blocks = code_blocks(README);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(README.find("```sh\n"), README.find("```"));
  EXPECT_EQ(blocks[0],
            "cmake --preset release && cmake --build --preset release && build/release/yund examples/films.txt "
            "examples/stars.txt </dev/null\n"
            "cmake --workflow --preset test\n");
  // And says what they need on Debian.
  EXPECT_NE(README.find("apt-get install g++ cmake zlib1g-dev libgtest-dev"), std::string::npos);
}

TEST(Documents, TheReadmeExampleIsWhatTheToolPrints) {
  const std::vector<std::string> example = readme_example();
  ASSERT_EQ(example.size(), 3u);
  const ToolRun run = run_both_ways({path_with(example[0]), path_with(example[1])});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(as_shown(run.output), as_shown(example[2]));
}

TEST(Documents, TheManualPageShowsTheSameExample) {
  const std::vector<std::string> example = readme_example();
  ASSERT_EQ(example.size(), 3u);
  EXPECT_EQ(manual_display("FILMS FILE"), example[0]);
  EXPECT_EQ(manual_display("STARS FILE"), example[1]);
  // The manual page shows each tab as one blank and leaves out the empty line
  // that opens the report.
  std::string output = example[2];
  std::replace(output.begin(), output.end(), '\t', ' ');
  EXPECT_EQ(manual_display("OUTPUT"), output.substr(1));
}

// The manual page's DIAGNOSTICS against the messages the tool writes: the same
// words, the same line ends, the same stream, and none more or fewer.
TEST(Documents, TheManualPageListsEveryMessageTheToolWritesAndNoOther) {
  std::vector<Message> tool;

  // The messages that end a run before any input is read, and the stop a
  // small input gives: from the built tool, status 1.
  const std::string films = path_with("%%DATABASE\n[A] Yund Tamsu\n");
  const std::string stars = path_with("Tamsu\n");
  const std::string missing = scratch_path("missing");
  const std::string header_only = path_with("Header only\n");
  for (const auto& [operands, path] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, YUND_BINARY}, {{missing, stars}, missing}, {{header_only, stars}, header_only}}) {
    const ToolRun run = run_tool(operands);
    EXPECT_EQ(run.status, 1) << run.output;
    tool.push_back(written(run.output, false, {path}));
  }
  tool[0].words = replaced(tool[0].words, "PATH", "NAME");
  // An unreadable stars file is told in the same words as a films file.
  EXPECT_EQ(written(run_tool({films, missing}).output, false, {missing}), tool[1]);
#if !defined(_WIN32)
  const ToolRun full = run_tool({films, stars}, NULL_DEVICE, "/dev/full");
  EXPECT_EQ(full.status, 1);
  tool.push_back(written(full.errors, true, {}));
#else
  // Windows has no device whose every write fails.
  tool.push_back({"yund: could not write to standard output", true, true});
#endif

  // Memory run out: the tool's words are checked in LargeArchive.MemoryRunOutEndsTheRunWithOneMessage.
  for (const char* words : {"Out of memory reading film file PATH", "Out of memory reading stars file PATH",
                            "Out of memory writing the report"}) {
    tool.push_back({words, true, false});
  }

  // A read error part-way through either file, in process.
  FILE* const probe = failing_stream("");
  if (probe != nullptr) {
    std::fclose(probe);
    for (const bool films_fail : {true, false}) {
      films_path = "films.txt";
      stars_path = "stars.txt";
      FILE* films_file = films_fail ? failing_stream("%%DATABASE\n[A] Yund") : file_with("%%DATABASE\n[A] Yund");
      const std::string message = stop_message_of_files(films_file, failing_stream("Tamsu\n"));
      tool.push_back(written(message, false, {"films.txt", "stars.txt"}));
    }
  } else {
    // No failing stream in this C library: LoadFilms.AReadErrorPartWayThroughAFileStopsTheRun is skipped too.
    tool.push_back({"Can't read film file PATH", true, false});
    tool.push_back({"Can't read stars file PATH", true, false});
  }

  // The counts past 32-bit indices, in process, with count_limit lowered to 4
  // and the tool's own limit put back in the text.
  const std::string db = "%%DATABASE\n";
  const std::pair<std::string, std::string> counts[] = {
      {db + "[A] [B] [C] [D] [E]", ""},                     // films
      {db + "[A] Yund S1 S2 [B] S3 S4", ""},                // stars in the films file, the centre counted
      {db + "[A] Yund", "Q1\nQ2\nQ3\nQ4\n"},                // stars in the stars file, the films file's counted
      {db + "[A] Yund Yund Yund Yund Yund", ""},            // entries of one cast
      {db + "[A] Yund", "Yund\nYund\nYund\nYund\nYund\n"},  // stars-file lines
  };
  ASSERT_EQ(count_limit, INT32_MAX);
  for (const auto& [count_films, count_stars] : counts) {
    std::string message;
    {
      const SwitchesSet switches({.count_limit = 4});
      message = stop_message(count_films, count_stars);
    }
    const std::string at_the_tools_limit = replaced(message, "(at most 4)", "(at most 2147483647)");
    tool.push_back(written(at_the_tools_limit, false, {"films.txt", "stars.txt"}));
  }

  std::vector<Message> listed = manual_messages();
  std::sort(tool.begin(), tool.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, tool);
  // And it says what NAME stands for.
  EXPECT_NE(manual_section("DIAGNOSTICS").find("is the name yund was invoked by"), std::string::npos);
}

// The tool takes archives of any size, so none of the stops it once made on
// its fixed tables' sizes is named in any document, in prose or in a list.
TEST(Documents, NoDocumentTellsOfAStopAtAFixedTablesSize) {
  for (const char* document : {"README.md", "HACKING.md", "yund.1", "bench/README.md", "fuzz/README.md"}) {
    const std::string text = file_bytes(SOURCE + "/" + document);
    EXPECT_FALSE(text.empty()) << document;
    for (const char* gone : {"Too many films in", "Too many stars in", "Too many lines in", "Name longer than",
                             "Line longer than", "(at most 3000)", "(at most 50)"}) {
      EXPECT_EQ(text.find(gone), std::string::npos) << document << ": " << gone;
    }
  }
}
