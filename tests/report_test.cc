// The report of whole runs of the built tool, compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The report part of a run's output (the timing summary cut off); status 0 checked.
std::string report_of(const std::string& body, const std::string& stars, const std::vector<std::string>& centre = {}) {
  std::vector<std::string> operands = {path_with("%%DATABASE\n" + body), path_with(stars)};
  operands.insert(operands.end(), centre.begin(), centre.end());
  const ToolRun run = run_tool(operands);
  EXPECT_EQ(run.status, 0);
  return run.output.substr(0, run.output.find("Initialization:\t"));
}

std::string header(const std::string& centre) { return "\n----  Here comes the result for " + centre + "  ----\n\n"; }

}  // namespace

TEST(Report, TheBundledExampleByteForByte) {
  const std::string folder = std::string(YUND_SOURCE_DIR) + "/examples/";
  const ToolRun run = run_tool({folder + "films.txt", folder + "stars.txt"});
  EXPECT_EQ(run.status, 0);
  // Every line end as the platform's text output writes it: CR LF on Windows.
  EXPECT_EQ(mask_timings(run.raw_output), as_platform_text(file_bytes(folder + "expected-output.txt")));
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
      {"empty stars file: header only", "[A] Yund Tamsu", "", {}, header("Yund")},
      {"the centre asked about", "[A] Yund Tamsu", "Yund\n", {}, header("Yund") + "yund (Yund) = 0\n\n"},
      {"a star named twice", "[A] Yund Tamsu", "Tamsu\nTamsu\n", {},
       header("Yund") + "yund (Tamsu) = 1\n             [A] (1)\t*Yund\t+Tamsu\n\n"
                        "yund (Tamsu) = 1\n             [A] (1)\t*Yund\t+Tamsu\n\n"},
      {"a centre in no film", "[A] Tamsu Brono", "Tamsu\nNemo\n", {"Nemo"},
       header("Nemo") + "yund (Tamsu) = Infinity\n\nyund (Nemo) = 0\n\n"},
      {"film names of 15, 16 and 17 bytes", "[123456789abcd] Yund A [123456789abcde] A B [123456789abcdef] B C", "C\n", {},
       header("Yund") + "yund (C) = 3\n[123456789abcdef] (3)\t*B\t+C\n[123456789abcde] (2)\t*A\t+B\n [123456789abcd] (1)\t*Yund\t+A\n\n"},
      {"width counts bytes, not characters", "[\xc3\xa9t\xc3\xa9] Yund \xc3\x89mile", "\xc3\x89mile\n", {},
       header("Yund") + "yund (\xc3\x89mile) = 1\n         [\xc3\xa9t\xc3\xa9] (1)\t*Yund\t+\xc3\x89mile\n\n"},
      {"every cast member, duplicates too", "[A] Tamsu Yund Brono Tamsu", "Tamsu\n", {},
       header("Yund") + "yund (Tamsu) = 1\n             [A] (1)\t+Tamsu\t*Yund\t Brono\t+Tamsu\n\n"},
      {"the last film holding a pair is shown", "[A] Yund Tamsu [B] Tamsu Yund Brono [C] Brono", "Tamsu\n", {},
       header("Yund") + "yund (Tamsu) = 1\n             [B] (1)\t+Tamsu\t*Yund\t Brono\n\n"},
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
            header("Yund") + "yund (Pilgo) = 3\n            [Y5] (3)\t*Dorra\t+Pilgo\n"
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
  // A path Yund - S1 - S2 - ... - S2999: every star of a full table on one chain.
  std::string body = "[F1] Yund S1\n";
  for (int i = 2; i < 3000; ++i) body += "[F" + std::to_string(i) + "] S" + std::to_string(i - 1) + " S" + std::to_string(i) + "\n";
  const std::string report = report_of(body, "S2999\nS1\n");
  EXPECT_EQ(report.find(header("Yund") + "yund (S2999) = 2999\n         [F2999] (2999)\t*S2998\t+S2999\n"), 0u);
  EXPECT_NE(report.find("            [F1] (1)\t*Yund\t+S1\n\nyund (S1) = 1\n"), std::string::npos);
}

TEST(Report, CastsOfLongNamesWrittenWholeInEveryLinkLine) {
  // 300 films of 50 cast members, 48 of them 1023-byte names shared by all:
  // more cast text than the report keeps rendered, so later films take the
  // member-by-member path, and both must give the same bytes.
  std::vector<std::string> fillers;
  for (int i = 0; i < 48; ++i) fillers.push_back(std::string(1013, static_cast<char>('a' + i % 26)) + std::to_string(1000000000 + i));
  std::string body;
  std::string stars;
  std::string expected = header("Yund");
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
    expected += "yund (" + star + ") = 1\n" + std::string(16 - film.size(), ' ') + film + " (1)" + cast + "\t*Yund\n\n";
  }
  EXPECT_EQ(report_of(body, stars), expected);
}

namespace {

// A deterministic archive at full capacity: 3000 films, 2999 stars besides the
// centre, 50 in every cast, drawn so that chains run several links deep.
struct Archive {
  std::string body;
  std::vector<std::vector<int>> casts;
};

Archive full_archive() {
  Archive archive;
  unsigned state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; };
  for (int f = 0; f < 3000; ++f) {
    std::vector<int> cast;
    // Films mostly draw from a window of neighbouring stars, which makes long chains.
    const int window_start = static_cast<int>(f * 2999 / 3000);
    for (int i = 0; i < 50; ++i) cast.push_back(1 + (window_start + static_cast<int>(next() % 40)) % 2999);
    if (f == 0) cast[0] = 0;
    archive.casts.push_back(cast);
    archive.body += "[Film" + std::to_string(f) + "]";
    for (int star : cast) archive.body += star == 0 ? " Yund" : " S" + std::to_string(star);
    archive.body += "\n";
  }
  return archive;
}

}  // namespace

TEST(Report, AFullArchiveAgreesWithAnIndependentSearch) {
  const Archive archive = full_archive();
  std::map<int, std::set<int>> neighbours;
  for (const auto& cast : archive.casts)
    for (int a : cast)
      for (int b : cast)
        if (a != b) neighbours[a].insert(b);
  std::map<int, int> distance = {{0, 0}};
  std::queue<int> frontier;
  frontier.push(0);
  while (!frontier.empty()) {
    const int star = frontier.front();
    frontier.pop();
    for (int other : neighbours[star])
      if (distance.emplace(other, distance[star] + 1).second) frontier.push(other);
  }
  std::string stars;
  for (int i = 2999; i >= 1; --i) stars += "S" + std::to_string(i) + "\n";
  stars += "Yund\n";
  const std::string report = report_of(archive.body, stars);

  int entries = 0;
  int deepest = 0;
  size_t at = report.find("yund (");
  while (at != std::string::npos) {
    const size_t close = report.find(") = ", at);
    const std::string name = report.substr(at + 6, close - at - 6);
    const int star = name == "Yund" ? 0 : std::stoi(name.substr(1));
    const std::string value = report.substr(close + 4, report.find('\n', close) - close - 4);
    if (distance.count(star)) {
      EXPECT_EQ(value, std::to_string(distance[star])) << name;
      deepest = std::max(deepest, distance[star]);
    } else {
      EXPECT_EQ(value, "Infinity") << name;
    }
    entries += 1;
    at = report.find("yund (", close);
  }
  EXPECT_EQ(entries, 3000);
  EXPECT_GE(deepest, 5);
}
