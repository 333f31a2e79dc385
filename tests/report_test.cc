// The report of whole runs of the built tool, compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "reference_run.h"
#include "test_support.h"

namespace {

// The report part of a run's output (the timing summary cut off); status 0
// checked, and the same bytes through the large-archive tables.
std::string report_of(const std::string& body, const std::string& stars, const std::vector<std::string>& centre = {}) {
  std::vector<std::string> operands = {path_with(with_marker(body)), path_with(stars)};
  operands.insert(operands.end(), centre.begin(), centre.end());
  const ToolRun run = run_both_ways(operands);
  EXPECT_EQ(run.status, 0);
  return report_part(run.output);
}

}  // namespace

TEST(Report, TheBundledExampleByteForByte) {
  const std::string folder = std::string(YUND_SOURCE_DIR) + "/examples/";
  for (const std::string& binary : tool_binaries()) {
    SCOPED_TRACE(binary);
    const ToolRun run = run_binary(binary, {folder + "films.txt", folder + "stars.txt"});
    EXPECT_EQ(run.status, 0);
    // Every line end as the platform's text output writes it: CR LF on Windows.
    EXPECT_EQ(mask_timings(run.raw_output), as_platform_text(file_bytes(folder + "expected-output.txt")));
  }
}

TEST(Report, Entries) {
  struct Case {
    const char* what;
    std::string body;
    std::string stars;
    std::vector<std::string> centre;
    std::string report;
  };
  const Case cases[] = {
      {"empty stars file: header only", "[A] Yund Tamsu", "", {}, report_header("Yund")},
      {"the centre asked about", "[A] Yund Tamsu", "Yund\n", {}, report_header("Yund") + "yund (Yund) = 0\n\n"},
      {"a star named twice",
       "[A] Yund Tamsu",
       "Tamsu\nTamsu\n",
       {},
       report_header("Yund") + "yund (Tamsu) = 1\n             [A] (1)\t*Yund\t+Tamsu\n\n"
                               "yund (Tamsu) = 1\n             [A] (1)\t*Yund\t+Tamsu\n\n"},
      {"a centre in no film",
       "[A] Tamsu Brono",
       "Tamsu\nNemo\n",
       {"Nemo"},
       report_header("Nemo") + "yund (Tamsu) = Infinity\n\nyund (Nemo) = 0\n\n"},
      {"film names of 15, 16 and 17 bytes",
       "[123456789abcd] Yund A [123456789abcde] A B [123456789abcdef] B C",
       "C\n",
       {},
       report_header("Yund") + "yund (C) = 3\n[123456789abcdef] (3)\t*B\t+C\n[123456789abcde] (2)\t*A\t+B\n "
                               "[123456789abcd] (1)\t*Yund\t+A\n\n"},
      {"width counts bytes, not characters",
       "[\xc3\xa9t\xc3\xa9] Yund \xc3\x89mile",
       "\xc3\x89mile\n",
       {},
       report_header("Yund") + "yund (\xc3\x89mile) = 1\n         [\xc3\xa9t\xc3\xa9] (1)\t*Yund\t+\xc3\x89mile\n\n"},
      {"every cast member, duplicates too",
       "[A] Tamsu Yund Brono Tamsu",
       "Tamsu\n",
       {},
       report_header("Yund") + "yund (Tamsu) = 1\n             [A] (1)\t+Tamsu\t*Yund\t Brono\t+Tamsu\n\n"},
      {"the last film holding a pair is shown",
       "[A] Yund Tamsu [B] Tamsu Yund Brono [C] Brono",
       "Tamsu\n",
       {},
       report_header("Yund") + "yund (Tamsu) = 1\n             [B] (1)\t+Tamsu\t*Yund\t Brono\n\n"},
      {"stars met through later films still go in index order",
       "[A] Yund S1 [B] Yund S2 [C] S2 X [D] S1 X",
       "X\n",
       {},
       report_header("Yund") + "yund (X) = 2\n             [D] (2)\t*S1\t+X\n             [A] (1)\t*Yund\t+S1\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(report_of(c.body, c.stars, c.centre), c.report);
  }
}

TEST(Report, TiesGoToTheLowerIndexNearestTheCentre) {
  // Stars in index order: Yund 0, Brono 1, Tamsu 2, Kelvi 3, Dorra 4, Pilgo 5.
  // Pilgo's predecessors are Kelvi (3, via Tamsu 2) and Dorra (4, via Brono 1):
  // the choice is made nearest the centre, so the chain runs through Brono and
  // Dorra although Kelvi has the lower index.
  const std::string body = "[Y1] Yund Brono Tamsu [Y2] Tamsu Kelvi [Y3] Brono Dorra [Y4] Kelvi Pilgo [Y5] Dorra Pilgo";
  EXPECT_EQ(report_of(body, "Pilgo\n"),
            report_header("Yund") + "yund (Pilgo) = 3\n            [Y5] (3)\t*Dorra\t+Pilgo\n"
                             "            [Y3] (2)\t*Brono\t+Dorra\n            [Y1] (1)\t*Yund\t+Brono\t Tamsu\n\n");
}

TEST(Report, EarlyStopGivesTheSameEntries) {
  const std::string body = "[A] Yund Tamsu [B] Tamsu Kelvi [C] Kelvi Pilgo [D] Wenne Zarko";
  const std::string alone = report_of(body, "Pilgo\n");
  // Zarko is never reached, so with him asked about too the search runs to its end.
  const std::string full = report_of(body, "Pilgo\nZarko\n");
  EXPECT_EQ(full, alone + "yund (Zarko) = Infinity\n\n");
}

TEST(Report, TheLongestChainTheTablesAllow) {
  // A path Yund - S1 - S2 - ... - S2999: every star of a full table on one
  // chain, S2999 reached at the last queue slot, 2999, through the last of
  // 3000 films, F2999 (F0 links nobody).
  std::string body = "[F0] Yund\n[F1] Yund S1\n";
  for (int i = 2; i < 3000; ++i) {
    body += "[F" + std::to_string(i) + "] S" + std::to_string(i - 1) + " S" + std::to_string(i) + "\n";
  }
  const std::string report = report_of(body, "S2999\nS1\n");
  EXPECT_EQ(report.find(report_header("Yund") + "yund (S2999) = 2999\n         [F2999] (2999)\t*S2998\t+S2999\n"), 0u);
  EXPECT_NE(report.find("            [F1] (1)\t*Yund\t+S1\n\nyund (S1) = 1\n"), std::string::npos);
}

TEST(Report, TheLastStarOfAPartWordOfLinkBitsIsReached) {
  // The search takes links 64 stars to a word: with 65, 129 or 2945 stars the
  // last one is alone in the last word.
  for (const int stars : {65, 129, 2945}) {
    SCOPED_TRACE(stars);
    std::string body;
    for (int i = 1; i < stars; ++i) body += "[F" + std::to_string(i) + "] Yund S" + std::to_string(i) + "\n";
    const std::string last = "S" + std::to_string(stars - 1);
    const std::string film = "[F" + std::to_string(stars - 1) + "]";
    EXPECT_EQ(report_of(body, last + "\nS1\n"),
              report_header("Yund") + "yund (" + last + ") = 1\n" + padded_title(film) + " (1)\t*Yund\t+" + last +
                  "\n\nyund (S1) = 1\n" + padded_title("[F1]") + " (1)\t*Yund\t+S1\n\n");
  }
}

TEST(Report, CastsOfLongNamesWrittenWholeInEveryLinkLine) {
  // 300 films of 50 cast members, 48 of them 1023-byte names shared by all:
  // more cast text than the report keeps rendered, so later films take the
  // member-by-member path, and both must give the same bytes. Films are then
  // shown again once the reserve has filled: one whose cast was kept, one
  // whose cast was not.
  std::vector<std::string> fillers;
  for (int i = 0; i < 48; ++i) {
    fillers.push_back(std::string(1013, static_cast<char>('a' + i % 26)) + std::to_string(1000000000 + i));
  }
  std::string body;
  std::string stars;
  std::string expected = report_header("Yund");
  std::vector<std::string> entries;
  for (int f = 0; f < 300; ++f) {
    const std::string film = "[F" + std::to_string(f) + "]";
    const std::string star = "C" + std::to_string(f);
    body += film + " " + star;
    std::string cast = "\t+" + star;
    for (const std::string& filler : fillers) {
      body += " " + filler;
      cast += "\t " + filler;
    }
    body += " Yund\n";
    stars += star + "\n";
    entries.push_back("yund (" + star + ") = 1\n" + padded_title(film) + " (1)" + cast + "\t*Yund\n\n");
    expected += entries.back();
  }
  stars += "C0\nC299\nC0\n";
  expected += entries[0] + entries[299] + entries[0];
  EXPECT_EQ(report_of(body, stars), expected);
}

namespace {

// The body of a deterministic archive at full capacity: 3000 films, 2999
// stars besides the centre, 50 in every cast, drawn so that chains run
// several links deep.
std::string full_archive() {
  std::string body;
  unsigned state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; };
  for (int f = 0; f < 3000; ++f) {
    std::vector<int> cast;
    // Films mostly draw from a window of neighbouring stars, which makes long chains.
    const int window_start = static_cast<int>(f * 2999 / 3000);
    for (int i = 0; i < 50; ++i) cast.push_back(1 + (window_start + static_cast<int>(next() % 40)) % 2999);
    if (f == 0) cast[0] = 0;
    body += "[Film" + std::to_string(f) + "]";
    for (int star : cast) body += star == 0 ? " Yund" : " S" + std::to_string(star);
    body += "\n";
  }
  return body;
}

}  // namespace

TEST(Report, AFullArchiveAgreesWithTheModel) {
  // The expected report is the model's (reference_run), written from the
  // description of the files and the report in yund.1: stars numbered in
  // order of first appearance, each chain the shortest whose star numbers
  // read from the centre outwards come first in dictionary order, and each
  // link shown through the last film holding both stars, with its whole cast
  // marked. The archive fills every fixed table.
  const std::string body = full_archive();
  std::string stars;
  for (int i = 2999; i >= 1; --i) stars += "S" + std::to_string(i) + "\n";
  stars += "Yund\n";
  const std::string report = report_of(body, stars);
  const ReferenceResult model = reference_run(with_marker(body), stars, nullptr, "films.txt");
  ASSERT_FALSE(model.stopped);
  ASSERT_EQ(report.compare(0, report_header("Yund").size(), report_header("Yund")), 0);
  expect_same_text(report, model.report, "the report against the model's");
  // The longest chain, in links: an entry's lines less its number line and the empty line after it.
  int deepest = 0;
  for (size_t at = report.find("yund ("); at != std::string::npos;) {
    const size_t next = report.find("\nyund (", at);
    const std::string entry = report.substr(at, next == std::string::npos ? std::string::npos : next + 1 - at);
    if (entry.find("= Infinity") == std::string::npos) {
      deepest = std::max(deepest, static_cast<int>(std::count(entry.begin(), entry.end(), '\n')) - 2);
    }
    at = next == std::string::npos ? next : next + 1;
  }
  EXPECT_GE(deepest, 5);
}
