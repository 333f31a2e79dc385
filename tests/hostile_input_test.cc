// Hostile input to the built tool: every byte value in names, zero bytes, 0x1A,
// lone carriage returns, degenerate files and random bytes. Whatever the input,
// a run ends with status 0 and a report, or status 1 and exactly one message,
// the same bytes through the large-archive tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reference_run.h"
#include "test_support.h"

namespace {

std::string hex(unsigned byte) {
  static const char digits[] = "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 15]};
}

// A string of every byte of a literal, zero bytes included.
template <size_t N>
std::string bytes_of(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

bool is_blank(unsigned byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

}  // namespace

TEST(HostileInput, EveryByteValueInTitlesAndStarNames) {
  // Film "[T<hex><b>]" with cast Yund and "A<hex><b>Z<hex>", asked about by that
  // name, for every byte b but 0x1A (which ends the file; see the next test).
  // A blank splits both tokens, a zero byte cuts them; other bytes are name bytes.
  std::string films = "%%DATABASE\n";
  std::string stars;
  std::string report = report_header("Yund");
  const auto link = [](const std::string& title, const std::string& cast) {
    return padded_title(title) + " (1)" + cast + "\n";
  };
  for (unsigned b = 0; b < 256; ++b) {
    if (b == 0x1A) continue;
    const std::string h = hex(b);
    const std::string byte(1, static_cast<char>(b));
    films += "[T" + h + byte + "] Yund A" + h + byte + "Z" + h + "\n";
    stars += "A" + h + byte + "Z" + h + "\n";
    if (b == '\n') {
      // Two stars lines, "A0a" and "Z0a", both one link from the centre.
      const std::string cast_a = "\t ]\t*Yund\t+A0a\t Z0a";
      report += "yund (A0a) = 1\n" + link("[T0a", cast_a) + "\n";
      report += "yund (Z0a) = 1\n" + link("[T0a", "\t ]\t*Yund\t A0a\t+Z0a") + "\n";
    } else if (is_blank(b)) {
      // The film holds "]", Yund, A<hex> and Z<hex>; the whole stars line is in no film.
      report += "yund (A" + h + byte + "Z" + h + ") = Infinity\n\n";
    } else if (b == 0) {
      report += "yund (A00) = 1\n" + link("[T00", "\t*Yund\t+A00") + "\n";
    } else {
      const std::string name = "A" + h + byte + "Z" + h;
      report += "yund (" + name + ") = 1\n" + link("[T" + h + byte + "]", "\t*Yund\t+" + name) + "\n";
    }
  }
  const ToolRun run = run_both_ways({path_with(films), path_with(stars)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(report_part(run.output), report);
  EXPECT_EQ(run.errors, "");
}

TEST(HostileInput, SpecialBytesAndDegenerateFiles) {
  struct Case {
    const char* what;
    std::string films;
    std::string stars;
    std::vector<std::string> centre;  // the third operand, when given
    int status;
    std::string output;  // the report, or the message ({films} and {stars} stand for the paths)
  };
  const std::string tamsu = "yund (Tamsu) = 1\n             [A] (1)\t*Yund\t+Tamsu\n\n";
  const std::string no_marker = "No %%DATABASE line in film file {films}\n";
  std::string tamsu_3000;
  for (int i = 0; i < 3000; ++i) tamsu_3000 += "Tamsu\n";
  std::string tamsu_report_3000;
  for (int i = 0; i < 3000; ++i) tamsu_report_3000 += tamsu;
  const std::string ab = "%%DATABASE\n[A] Yund Tamsu\n";
  const Case cases[] = {
      // Empty and marker-only files.
      {"empty films file", "", "Tamsu\n", {}, 1, no_marker},
      {"both files empty", "", "", {}, 1, no_marker},
      {"empty stars file", ab, "", {}, 0, report_header("Yund")},
      {"films file that is only the marker", "%%DATABASE\n", "Yund\nTamsu\n", {}, 0,
       report_header("Yund") + "yund (Yund) = 0\n\nyund (Tamsu) = Infinity\n\n"},
      {"only the marker, no line feed", "%%DATABASE", "Tamsu\n", {}, 0,
       report_header("Yund") + "yund (Tamsu) = Infinity\n\n"},
      // 0x1A ends the content wherever it is.
      {"0x1A right after the marker's bytes", "%%DATABASE\x1A\n[A] Yund Tamsu\n", "Tamsu\n", {}, 0,
       report_header("Yund") + "yund (Tamsu) = Infinity\n\n"},
      {"0x1A as the films file's first byte", "\x1A%%DATABASE\n[A] Yund Tamsu\n", "Tamsu\n", {}, 1, no_marker},
      {"0x1A inside the marker line", "%%DATA\x1A" "BASE\n[A] Yund Tamsu\n", "Tamsu\n", {}, 1, no_marker},
      {"0x1A inside a film title", "%%DATABASE\n[A] Yund Tamsu [B\x1A] Tamsu Brono\n", "Tamsu\nBrono\n", {}, 0,
       report_header("Yund") + tamsu + "yund (Brono) = Infinity\n\n"},
      {"0x1A as the stars file's first byte", ab, "\x1ATamsu\n", {}, 0, report_header("Yund")},
      {"0x1A past the first 64 KiB of both files",
       ab + std::string(70000, ' ') + "[B] Tamsu Kelvi\x1A Brono" + std::string(70000, ' ') + "[C] Yund Kelvi\n",
       std::string(70000, '\n') + "Kelvi\n\x1A" "Brono\n", {}, 0,
       report_header("Yund") + "yund (Kelvi) = 2\n             [B] (2)\t*Tamsu\t+Kelvi\n"
                               "             [A] (1)\t*Yund\t+Tamsu\n\n"},
      // 0x1A in a file's first 64 KiB block ends it there, however much follows.
      {"0x1A in the films file's first block", ab + "\x1A" + std::string(70000, ' ') + "[B] Tamsu Kelvi\n", "Kelvi\n",
       {}, 0, report_header("Yund") + "yund (Kelvi) = Infinity\n\n"},
      {"0x1A in the stars file's first block", ab, "Tamsu\n\x1A" + std::string(70000, '\n') + "Brono\n", {}, 0,
       report_header("Yund") + tamsu},
      {"0x1A inside a stars line", ab, "Tam\x1Asu\nTamsu\n", {}, 0,
       report_header("Yund") + "yund (Tam) = Infinity\n\n"},
      // Zero bytes end names, but a line holding one is no empty line.
      {"a zero byte as a whole star token", bytes_of("%%DATABASE\n[A] Yund \0 Tamsu\n"), bytes_of("\0\n"), {}, 0,
       report_header("Yund") + "yund () = 1\n             [A] (1)\t*Yund\t+\t Tamsu\n\n"},
      {"a zero byte after the marker's bytes", bytes_of("%%DATABASE\0\n[A] Yund Tamsu\n"), "Tamsu\n", {}, 1, no_marker},
      {"zero bytes in header lines", bytes_of("h\0\n%%DATABASE\0\n%%DATABASE\n[A] Yund Tamsu\n"), "Tamsu\n", {}, 0,
       report_header("Yund") + tamsu},
      {"a title cut down to its bracket", bytes_of("%%DATABASE\n[\0Orchid] Yund Tamsu\n"), "Tamsu\n", {}, 0,
       report_header("Yund") + "yund (Tamsu) = 1\n               [ (1)\t*Yund\t+Tamsu\n\n"},
      {"a zero-byte token is an empty centre", bytes_of("%%DATABASE\n[A] \0x Tamsu\n"), "Tamsu\n", {""}, 0,
       report_header("") + "yund (Tamsu) = 1\n             [A] (1)\t*\t+Tamsu\n\n"},
      // A carriage return ends a line only before a line feed.
      {"lines ended by lone CRs are one header line", "head\r%%DATABASE\r[A] Yund Tamsu\r", "Tamsu\n", {}, 1,
       no_marker},
      {"marker followed by CR CR LF", "%%DATABASE\r\r\n[A] Yund Tamsu\n", "Tamsu\n", {}, 1, no_marker},
      {"lone CRs separate body tokens", "%%DATABASE\r\n[A]\rYund\rTamsu\r", "Tamsu\r\n", {}, 0,
       report_header("Yund") + tamsu},
      {"stars lines ended by lone CRs are one name", ab, "Tamsu\rBrono\r", {}, 0,
       report_header("Yund") + "yund (Tamsu\rBrono\r) = Infinity\n\n"},
      // Empty stars lines never count; lone CRs are no line ends.
      {"3000 empty stars lines", ab, std::string(3000, '\n'), {}, 0, report_header("Yund")},
      {"3000 CR LF empty lines, then 3000 names", ab, [&] {
         std::string text;
         for (int i = 0; i < 3000; ++i) text += "\r\n";
         return text + tamsu_3000;
       }(), {}, 0, report_header("Yund") + tamsu_report_3000},
      {"3000 lone CRs are one long name", ab, std::string(3000, '\r'), {}, 0,
       report_header("Yund") + "yund (" + std::string(3000, '\r') + ") = Infinity\n\n"},
      // A UTF-8 byte-order mark opening a file is no part of its first line or name.
      {"byte-order marks opening both files", "\xEF\xBB\xBF" "%%DATABASE\n[A] Yund Tamsu\n", "\xEF\xBB\xBF" "Tamsu\n",
       {}, 0, report_header("Yund") + tamsu},
      {"byte-order mark inside a stars line is a name byte", ab, "Tamsu\n\xEF\xBB\xBF" "Tamsu\n", {}, 0,
       report_header("Yund") + tamsu + "yund (\xEF\xBB\xBF" "Tamsu) = Infinity\n\n"},
      // Names are data, never formats.
      {"printf directives in names", "%%DATABASE\n[%s%n%d] %n%s %x%s%n\n", "%x%s%n\n", {"%n%s"}, 0,
       report_header("%n%s") + "yund (%x%s%n) = 1\n        [%s%n%d] (1)\t*%n%s\t+%x%s%n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string films = path_with(c.films);
    const std::string stars = path_with(c.stars);
    std::vector<std::string> operands = {films, stars};
    operands.insert(operands.end(), c.centre.begin(), c.centre.end());
    const ToolRun run = run_both_ways(operands);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(c.status == 0 ? report_part(run.output) : run.output, with_paths(c.output, films, stars));
    EXPECT_EQ(run.errors, "");
  }
}

namespace {

// The names a stars file asks about, in order, as yund.1 describes it.
std::vector<std::string> asked_names(const std::string& stars) {
  const std::string content = stars.substr(0, stars.find('\x1A'));
  std::vector<std::string> names;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    const bool by_line_feed = end != std::string::npos;
    if (!by_line_feed) end = content.size();
    std::string line = content.substr(start, end - start);
    if (by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names.push_back(line.c_str());  // a zero byte ends the name
    start = end + 1;
  }
  return names;
}

// True when output is the one message that input of any size can stop a run
// with, whole, for these paths.
bool is_stop_message(const std::string& output, const std::string& films) {
  return output == "No %%DATABASE line in film file " + films + "\n";
}

// Random bytes, mostly pieces that mean something to the readers.
std::string random_bytes(std::mt19937& random, size_t most) {
  static const std::string pieces[] = {"%%DATABASE", "%%DATABASE\n", "\n", "\r", "\r\n", " ", "\t", "[", "[F",
                                       "Yund", "Tamsu", "Tamsu", "Brono", std::string(1, '\0')};
  std::string bytes;
  const size_t length = random() % (most + 1);
  while (bytes.size() < length) {
    if (random() % 4 == 0) {
      bytes += static_cast<char>(random() % 256);
    } else {
      bytes += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
  }
  // Now and then the content ends early with 0x1A.
  if (!bytes.empty() && random() % 8 == 0) bytes[random() % bytes.size()] = '\x1A';
  return bytes;
}

}  // namespace

TEST(HostileInput, RandomBytesEndWithAReportOrAMessage) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 150; ++round) {
    std::string films = random_bytes(random, 1500);
    // Most rounds get past the header so that the body is exercised.
    if (round % 4 != 0) films = with_marker(films);
    // Stars lines: names the films may hold, or more random bytes.
    std::string stars;
    for (size_t lines = random() % 30; lines > 0; --lines) {
      static const char* const names[] = {"Yund", "Tamsu", "Brono", "[F"};
      stars += random() % 2 ? std::string(names[random() % 4]) + "\n" : random_bytes(random, 30);
    }
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string films_path = path_with(films);
    const std::string stars_path = path_with(stars);
    const ToolRun run = run_both_ways({films_path, stars_path});
    const ReferenceResult model = reference_run(films, stars, nullptr, films_path);
    EXPECT_EQ(run.errors, "");
    if (run.status == 1) {
      EXPECT_TRUE(is_stop_message(run.output, films_path)) << run.output;
      EXPECT_EQ(run.output, model.message);
      continue;
    }
    ASSERT_EQ(run.status, 0);
    const std::string report = report_part(run.output);
    EXPECT_EQ(report, model.report);
    ASSERT_EQ(report.compare(0, report_header("Yund").size(), report_header("Yund")), 0);
    EXPECT_EQ(mask_timings(run.output.substr(report.size())), MASKED_SUMMARY);
    // One entry per asked-about name, in order, each starting a line.
    std::vector<std::string> entries;
    for (size_t at = report.find("\nyund ("); at != std::string::npos; at = report.find("\nyund (", at + 1)) {
      const std::string line = report.substr(at + 7, report.find('\n', at + 1) - at - 7);
      entries.push_back(line.substr(0, line.rfind(") = ")));
    }
    EXPECT_EQ(entries, asked_names(stars));
  }
}
