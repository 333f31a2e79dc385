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
      {"a star named twice", "[A] Yund Tamsu", "Tamsu\nTamsu\n", {},
       report_header("Yund") + "yund (Tamsu) = 1\n             [A] (1)\t*Yund\t+Tamsu\n\n"
                        "yund (Tamsu) = 1\n             [A] (1)\t*Yund\t+Tamsu\n\n"},
      {"a centre in no film", "[A] Tamsu Brono", "Tamsu\nNemo\n", {"Nemo"},
       report_header("Nemo") + "yund (Tamsu) = Infinity\n\nyund (Nemo) = 0\n\n"},
      {"film names of 15, 16 and 17 bytes", "[123456789abcd] Yund A [123456789abcde] A B [123456789abcdef] B C", "C\n", {},
       report_header("Yund") + "yund (C) = 3\n[123456789abcdef] (3)\t*B\t+C\n[123456789abcde] (2)\t*A\t+B\n [123456789abcd] (1)\t*Yund\t+A\n\n"},
      {"width counts bytes, not characters", "[\xc3\xa9t\xc3\xa9] Yund \xc3\x89mile", "\xc3\x89mile\n", {},
       report_header("Yund") + "yund (\xc3\x89mile) = 1\n         [\xc3\xa9t\xc3\xa9] (1)\t*Yund\t+\xc3\x89mile\n\n"},
      {"every cast member, duplicates too", "[A] Tamsu Yund Brono Tamsu", "Tamsu\n", {},
       report_header("Yund") + "yund (Tamsu) = 1\n             [A] (1)\t+Tamsu\t*Yund\t Brono\t+Tamsu\n\n"},
      {"the last film holding a pair is shown", "[A] Yund Tamsu [B] Tamsu Yund Brono [C] Brono", "Tamsu\n", {},
       report_header("Yund") + "yund (Tamsu) = 1\n             [B] (1)\t+Tamsu\t*Yund\t Brono\n\n"},
      {"stars met through later films still go in index order", "[A] Yund S1 [B] Yund S2 [C] S2 X [D] S1 X", "X\n", {},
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
  for (int i = 2; i < 3000; ++i) body += "[F" + std::to_string(i) + "] S" + std::to_string(i - 1) + " S" + std::to_string(i) + "\n";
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
    EXPECT_EQ(report_of(body, last + "\nS1\n"), report_header("Yund") + "yund (" + last + ") = 1\n" + padded_title(film) +
                                                  " (1)\t*Yund\t+" + last + "\n\nyund (S1) = 1\n" +
                                                  padded_title("[F1]") + " (1)\t*Yund\t+S1\n\n");
  }
}

TEST(Report, CastsOfLongNamesWrittenWholeInEveryLinkLine) {
  // 300 films of 50 cast members, 48 of them 1023-byte names shared by all:
  // more cast text than the report keeps rendered, so later films take the
  // member-by-member path, and both must give the same bytes. Films are then
  // shown again once the reserve has filled: one whose cast was kept, one
  // whose cast was not.
  std::vector<std::string> fillers;
  for (int i = 0; i < 48; ++i) fillers.push_back(std::string(1013, static_cast<char>('a' + i % 26)) + std::to_string(1000000000 + i));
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
  // The expected report is derived from the archive as yund.1 describes
  // it: stars numbered in order of first appearance, each chain the shortest
  // whose star numbers read from the centre outwards come first in dictionary
  // order (a breadth-first search that takes neighbours in ascending number,
  // the first to reach a star winning), and each link shown through the last
  // film holding both stars, with its whole cast marked.
  const Archive archive = full_archive();
  std::map<int, int> number_of;  // archive star -> number by first appearance; Yund (0) is 0
  std::vector<std::string> name_of;
  const auto number = [&](int star) {
    const auto [at, added] = number_of.emplace(star, static_cast<int>(name_of.size()));
    if (added) name_of.push_back(star == 0 ? "Yund" : "S" + std::to_string(star));
    return at->second;
  };
  number(0);
  std::vector<std::vector<int>> casts;              // by film, in star numbers
  std::map<int, std::set<int>> neighbours;          // star number -> co-stars, ascending
  std::map<int, std::vector<int>> films_of_star;    // star number -> its films, ascending
  for (size_t f = 0; f < archive.casts.size(); ++f) {
    std::vector<int> cast;
    for (int star : archive.casts[f]) cast.push_back(number(star));
    for (int a : cast) {
      std::vector<int>& films = films_of_star[a];
      if (films.empty() || films.back() != static_cast<int>(f)) films.push_back(static_cast<int>(f));
      for (int b : cast)
        if (a != b) neighbours[a].insert(b);
    }
    casts.push_back(cast);
  }
  std::map<int, int> parent = {{0, -1}};
  std::queue<int> frontier;
  frontier.push(0);
  while (!frontier.empty()) {
    const int star = frontier.front();
    frontier.pop();
    for (int other : neighbours[star])
      if (parent.emplace(other, star).second) frontier.push(other);
  }
  const auto last_shared_film = [&](int a, int b) {
    const std::vector<int>& films = films_of_star[a];
    for (auto f = films.rbegin(); f != films.rend(); ++f) {
      const std::vector<int>& cast = casts[static_cast<size_t>(*f)];
      if (std::find(cast.begin(), cast.end(), b) != cast.end()) return *f;
    }
    return -1;
  };
  const auto entry_of = [&](int star) {
    std::string text = "yund (" + (star == 0 ? std::string("Yund") : "S" + std::to_string(star)) + ") = ";
    if (!number_of.count(star) || !parent.count(number_of[star])) return text + "Infinity\n\n";
    std::vector<int> chain = {number_of[star]};
    while (chain.back() != 0) chain.push_back(parent[chain.back()]);
    const int links = static_cast<int>(chain.size()) - 1;
    text += std::to_string(links) + "\n";
    for (int m = 0; m < links; ++m) {
      const int out = chain[static_cast<size_t>(m)];
      const int in = chain[static_cast<size_t>(m) + 1];
      const int f = last_shared_film(out, in);
      const std::string film = "[Film" + std::to_string(f) + "]";
      text += padded_title(film) + " (" + std::to_string(links - m) + ")";
      for (int member : casts[static_cast<size_t>(f)]) {
        text += member == out ? "\t+" : member == in ? "\t*" : "\t ";
        text += name_of[static_cast<size_t>(member)];
      }
      text += "\n";
    }
    return text + "\n";
  };

  std::string stars;
  std::vector<int> asked;
  for (int i = 2999; i >= 1; --i) asked.push_back(i);
  asked.push_back(0);
  for (int star : asked) stars += (star == 0 ? std::string("Yund") : "S" + std::to_string(star)) + "\n";
  const std::string report = report_of(archive.body, stars);

  // Entry by entry, so a difference shows the one star whose entry is wrong.
  ASSERT_EQ(report.compare(0, report_header("Yund").size(), report_header("Yund")), 0);
  size_t at = report_header("Yund").size();
  int deepest = 0;
  for (int star : asked) {
    const std::string expected = entry_of(star);
    ASSERT_EQ(report.substr(at, expected.size()), expected) << "the entry of star " << star;
    at += expected.size();
    if (number_of.count(star) && parent.count(number_of[star])) {
      deepest = std::max(deepest, static_cast<int>(std::count(expected.begin(), expected.end(), '\n')) - 2);
    }
  }
  EXPECT_EQ(at, report.size());
  EXPECT_GE(deepest, 5);
}
