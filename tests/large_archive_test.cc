// Archives past the fixed tables: at one past and far past each of them the
// built tool gives the report the model gives, through yund and yund_sparse
// alike; film indices that no 16-bit field holds name exactly their film;
// memory that runs out ends the run with one message; and counts past what
// 32-bit indices hold get a message of their own.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reference_run.h"
#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/read_ahead.h"
#include "loading/star_names.h"
#include "report/result_report.h"
#include "search/separation_search.h"
#include "test_support.h"

namespace {

std::string header(const std::string& centre) { return "\n----  Here comes the result for " + centre + "  ----\n\n"; }

// The report part of a run's output, timing summary cut off.
std::string report_part(const std::string& output) { return output.substr(0, output.find("Initialization:\t")); }

// Star k of the generated archives: S0 is the centre.
std::string star(int k) { return k == 0 ? std::string("Yund") : "S" + std::to_string(k); }

// A films file body of `films` films over the stars S0 (the centre) to
// S<stars - 1>: film i casts `cast` stars from a window that moves up from S0
// to the last star, so every star is in a film, stars get their indices in
// number order, and separations grow along the windows. Every third film also
// casts one earlier star drawn at random, which makes shortcuts and ties; where
// windows overlap (more films than stars), several films share a pair.
std::string windows_body(int films, int stars, int cast) {
  uint32_t state = 20240611u + static_cast<uint32_t>(films * 31 + stars);
  const auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; };
  std::string body;
  for (int i = 0; i < films; ++i) {
    const int start = films == 1 ? 0 : static_cast<int>(int64_t{i} * (stars - cast) / (films - 1));
    body += "[F" + std::to_string(i) + "]";
    for (int k = start; k < start + cast; ++k) body += " " + star(k);
    if (i % 3 == 2 && start > 0) body += " " + star(static_cast<int>(next() % static_cast<uint32_t>(start)));
    body += "\n";
  }
  return body;
}

// Stars-file lines asking about the last star, one in the middle, the centre,
// a few more and a name in no film.
std::string some_stars(int stars) {
  std::string text;
  for (const int k : {stars - 1, stars / 2, 0, 1, stars / 3, stars - 2}) text += star(k) + "\n";
  return text + "Nobody\n";
}

// Runs both binaries on the two files' bytes and checks that each gives status
// 0, nothing on standard error, and the model's report; returns the report.
std::string expect_model_report(const std::string& films, const std::string& stars) {
  const std::string films_file = path_with(films);
  const std::string stars_file = path_with(stars);
  const ReferenceResult model = reference_run(films, stars, nullptr, films_file);
  EXPECT_FALSE(model.stopped) << model.message;
  const ToolRun run = run_both_ways({films_file, stars_file});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const std::string report = report_part(run.output);
  expect_same_text(report, model.report, "the report against the model's");
  std::remove(films_file.c_str());
  std::remove(stars_file.c_str());
  return report;
}

}  // namespace

TEST(LargeArchive, PastEachFixedTableAtOnePastAndFarPast) {
  const std::string marker = "%%DATABASE\n";
  std::string new_names;  // 10,000 names that only the stars file holds
  for (int i = 0; i < 10000; ++i) new_names += "New" + std::to_string(i) + "\n";
  std::string big_cast_51 = "[Big51]";
  for (int k = 100; k < 151; ++k) big_cast_51 += " " + star(k);
  std::string big_cast_10000 = "[Crowd] " + star(40);
  for (int i = 1; i < 10000; ++i) big_cast_10000 += " C" + std::to_string(i);
  const auto lines = [](int count) {
    static const char* const asked[] = {"S49", "Yund", "S7", "Nobody", "S23", "S1", "S30"};
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(asked[i % 7]) + "\n";
    return text;
  };
  // Names longer than an index slot holds, over an index that grows past the
  // fixed one and again: each name is looked up again after a growth.
  const auto longer_names = [](std::string text) {
    std::string longer;
    for (size_t at = 0; at < text.size(); ++at) {
      if (text[at] == 'S' && (at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n')) {
        longer += "A_name_longer_than_a_slot_";
      }
      longer += text[at];
    }
    return longer;
  };
  // And a name too long for a slot's length field, in the first film and the last.
  const std::string name_4m(size_t{4} << 20, 'l');
  const std::string name_1024(1024, 'n');
  const std::string name_100000 = std::string(99999, 'm') + "M";
  const std::string film_1024 = "[" + std::string(1023, 'f');
  const std::string film_100000 = "[" + std::string(99999, 'g');
  // A cast past the first block of cast storage that a new film's cast moves
  // to, shown whole in a link line: far more members than the report keeps
  // the places of.
  std::string cast_2300000 = "[Huge] Yund";
  for (int i = 0; i < 2300000; ++i) cast_2300000 += " B";
  // A 2000-byte name that the first 64 KiB block's edge splits 500 bytes in,
  // in the films file and in the stars file: put together, it outgrows the
  // buffer that holds its first piece.
  const std::string name_2000(2000, 'x');
  const std::string films_before_split = marker + "[A] Yund ";
  const std::string split_in_films =
      films_before_split + std::string(65536 - 500 - films_before_split.size(), ' ') + name_2000 + "\n";
  const std::string split_in_stars = std::string(65536 - 500, '\n') + name_2000 + "\n";
  // A film name whose copy leaves room in the fixed name storage for a
  // 100-byte name but not for the zero byte after it.
  const std::string film_filling_names = "[" + std::string(NAME_ARENA_SIZE - 102, 'f');
  struct Case {
    const char* what;
    std::string films;
    std::string stars;
  };
  const Case cases[] = {
      {"3001 stars in the films file, the centre counted", marker + windows_body(1000, 3001, 4), some_stars(3001)},
      {"30,001 stars in the films file", marker + windows_body(2000, 30001, 16), some_stars(30001)},
      {"30,001 stars, each pair of a window in several films", marker + windows_body(6000, 30001, 16),
       some_stars(30001)},
      {"30,001 stars named past a slot's bytes, and a name of 4 MiB",
       marker + "[First] Yund " + name_4m + "\n" + longer_names(windows_body(2000, 30001, 16)) + "[Last] " + name_4m +
           " " + longer_names(star(30000)) + "\n",
       longer_names(some_stars(30001)) + name_4m + "\n"},
      {"3000 stars in the films file and one more in the stars file", marker + windows_body(1000, 3000, 4),
       some_stars(3000) + "New0\n" + some_stars(3000)},
      {"3000 stars in the films file and 10,000 more in the stars file", marker + windows_body(1000, 3000, 4),
       some_stars(3000) + new_names + some_stars(3000)},
      {"3001 films", marker + windows_body(3001, 500, 3), some_stars(500)},
      {"30,000 films", marker + windows_body(30000, 2000, 5), some_stars(2000)},
      {"a cast of 51", marker + windows_body(100, 300, 4) + big_cast_51 + "\n" + windows_body(10, 300, 4),
       some_stars(300) + "S150\nS100\n"},
      {"a cast of 10,000", marker + windows_body(100, 300, 4) + big_cast_10000 + "\n", some_stars(300) + "C9999\nC1\n"},
      {"3001 stars-file lines", marker + windows_body(30, 50, 3), lines(3001)},
      {"100,000 stars-file lines", marker + windows_body(30, 50, 3), lines(100000)},
      {"names of 1024 bytes in both files", marker + windows_body(20, 40, 3) + film_1024 + " S39 " + name_1024 + "\n",
       name_1024 + "\n" + std::string(1024, 'q') + "\n" + name_1024 + "\n"},
      {"names of 100,000 bytes in both files",
       marker + windows_body(20, 40, 3) + film_100000 + " S39 " + name_100000 + " " + name_1024 + "\n",
       name_100000 + "\n" + std::string(100000, 'q') + "\n" + name_1024 + "\n"},
      {"a 2000-byte name split by a block edge in the films file", split_in_films, name_2000 + "\n"},
      {"a 2000-byte name split by a block edge in the stars file", marker + "[A] Yund " + name_2000 + "\n",
       split_in_stars},
      {"a cast of 2,300,000 in a link line", marker + cast_2300000 + "\n[Next] B Z\n", "Z\nQ\nB\n"},
      {"a film name that leaves the fixed name storage one byte short",
       marker + film_filling_names + " Yund " + std::string(100, 'n') + " Tamsu\n[B] Tamsu Brono\n",
       "Brono\n" + std::string(100, 'n') + "\nTamsu\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report = expect_model_report(c.films, c.stars);
    // Every asked-about name has its entry: no report cut short passes for the model's.
    EXPECT_EQ(report.compare(0, header("Yund").size(), header("Yund")), 0);
  }
}

TEST(LargeArchive, ACastCutByAHandOverIsWrittenAfreshEveryTime) {
  // The report goes out a block of 256 KiB at a time, and a cast once written
  // is kept and copied for later lines through the same film. A film name of
  // nearly 1 MiB, four blocks, puts the first entry's cast across the fourth
  // block's end, at one of these offsets; the second entry shows the same film with other marks,
  // which a kept copy of a cut cast would get wrong.
  constexpr size_t REPORT_BLOCK = size_t{1} << 20;
  std::string cast;
  for (int i = 0; i < 50; ++i) cast += " M" + std::to_string(i);
  const size_t before_film = header("Yund").size() + std::string("yund (A) = 1\n").size();
  for (size_t cut = 8; cut < 400; cut += 32) {
    SCOPED_TRACE(cut);
    const size_t film_length = REPORT_BLOCK - before_film - std::string(" (1)").size() - cut;
    const std::string films = "%%DATABASE\n[" + std::string(film_length - 1, 'f') + " A Yund B" + cast + "\n";
    expect_model_report(films, "A\nB\nA\n");
  }
}

TEST(LargeArchive, KeptCastsStayRightWhenTheirRoomRunsShort) {
  // A cast kept from an earlier entry is copied whole into the report's
  // block: with a film name of about 100 KiB the block has too little room
  // left for it at the third entry, at each of these lengths.
  std::string long_names;
  for (int i = 0; i < 40; ++i) {
    const std::string stem = "f" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    std::string name;
    while (name.size() < 750) name += stem;
    long_names += " " + name;
  }
  for (const size_t film_length : {size_t{101000}, size_t{108000}, size_t{115000}}) {
    SCOPED_TRACE(film_length);
    expect_model_report("%%DATABASE\n[" + std::string(film_length, 'F') + " A B" + long_names + " Yund\n", "A\nB\nA\n");
  }
  // Casts kept until the places of their members, which the marks are set
  // at, fill their table: the casts after that are written afresh.
  std::string films = "%%DATABASE\n";
  std::string asked;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    films += "[G" + n + "] A" + n + " B" + n;
    for (int k = 0; k < 2790; ++k) films += " f" + std::to_string(k);
    films += " Yund\n";
    asked += "A" + n + "\n";
  }
  for (int i = 0; i < 100; ++i) asked += "B" + std::to_string(i) + "\n";
  expect_model_report(films, asked);
}

TEST(LargeArchive, FilmIndicesPastSixteenBitsNameExactlyTheirFilm) {
  // 70,000 films of one padding star each, but for these:
  //   [F0]     A B      the pair A B, shown only if 65,536 were cut to 16 bits;
  //   [F5]     Yund A   an earlier film of the pair Yund A;
  //   [F32768] Yund A   the last film of Yund and A, -32,768 as a 16-bit signed value;
  //   [F65535] Yund C   the last film of Yund and C, -1 as a 16-bit signed value;
  //   [F65536] A B      the last film of A and B, 0 as a 16-bit value.
  std::string films = "%%DATABASE\n";
  for (int f = 0; f < 70000; ++f) {
    const std::string title = "[F" + std::to_string(f) + "]";
    switch (f) {
      case 0: films += title + " A B\n"; break;
      case 5: films += title + " Yund A\n"; break;
      case 32768: films += title + " Yund A\n"; break;
      case 65535: films += title + " Yund C\n"; break;
      case 65536: films += title + " A B\n"; break;
      default: films += title + " Pad\n"; break;
    }
  }
  const std::string report = expect_model_report(films, "B\nC\nA\n");
  EXPECT_EQ(report, header("Yund") +
                        "yund (B) = 2\n        [F65536] (2)\t*A\t+B\n        [F32768] (1)\t*Yund\t+A\n\n"
                        "yund (C) = 1\n        [F65535] (1)\t*Yund\t+C\n\n"
                        "yund (A) = 1\n        [F32768] (1)\t*Yund\t+A\n\n");
}

TEST(LargeArchive, ANameEnteredBeforeTheIndexDoublesInPlaceIsFoundAfterIt) {
  // With the 32,768th star, [Last]'s, the name index of 65,536 slots doubles
  // where it stands, each slot filed again in slot order. S20_5182 is filed
  // at its own slot, in the last run of used slots before the new half, and
  // stays there. Were it lost on the way, [Link2] would bring in a second
  // S20_5182, and the stars file would ask about that one.
  std::string films = "%%DATABASE\n";
  for (int first = 0; first < 32766; first += 100) {
    films += "[G" + std::to_string(first / 100) + "]";
    for (int i = first; i < first + 100 && i < 32766; ++i) films += " S20_" + std::to_string(i);
    films += "\n";
  }
  films += "[Link1] Yund S20_5182\n[Last] S20_32766\n[Link2] S20_5182 Kelvi\n";
  EXPECT_EQ(
      expect_model_report(films, "Kelvi\nS20_5182\n"),
      header("Yund") + "yund (Kelvi) = 2\n         [Link2] (2)\t*S20_5182\t+Kelvi\n" +
          "         [Link1] (1)\t*Yund\t+S20_5182\n\nyund (S20_5182) = 1\n         [Link1] (1)\t*Yund\t+S20_5182\n\n");
}

namespace {

// Link lines of a report whose film does not show both stars it links: every
// link line marks one member `+` and one `*`.
int links_without_both_stars(const std::string& report) {
  int lacking = 0;
  for (size_t at = 0; at < report.size();) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    const std::string line = report.substr(at, end - at);
    // Only link lines hold tabs: every cast member comes after one.
    if (line.find('\t') != std::string::npos &&
        (line.find("\t+") == std::string::npos || line.find("\t*") == std::string::npos)) {
      lacking += 1;
    }
    at = end + 1;
  }
  return lacking;
}

}  // namespace

// Past the capacities the search lists, some queue slots ahead, the films of
// each slot's star that no expansion has gone through yet, in one ring shared
// by every slot yet to be expanded. Stars in thousands of films each, reached
// a few slots apart, fill it: the films listed for a slot must stay there
// until that slot is expanded, whatever the slots after it list.
TEST(LargeArchive, StarsInThousandsOfFilmsKeepTheFilmsListedForThem) {
  // [Hub0] puts C1 to C21 in slots 1 to 21. C12's one open film, [X], is
  // listed first; C20's and C21's 2048 each are listed before C12 is
  // expanded, and with [X] are one more than the ring holds.
  std::string films = "%%DATABASE\n[Hub0] Yund";
  for (int k = 1; k <= 21; ++k) films += " C" + std::to_string(k);
  films += "\n[X] C12 T\n";
  for (const std::string hub : {"20", "21"}) {
    for (int i = 1; i <= 2048; ++i) {
      const std::string n = hub + "_" + std::to_string(i);
      films += "[Y" + n + "] C" + hub + " Z" + n + "\n";
    }
  }
  std::string report = expect_model_report(films, "T\nZ21_2048\n");
  EXPECT_NE(report.find("yund (T) = 2\n" + padded_title("[X]") + " (2)\t*C12\t+T\n"), std::string::npos);
  EXPECT_EQ(links_without_both_stars(report), 0);

  // 10,000 films, each casting one or two of 20 hubs (about 650 films each,
  // in slots 10 to 29) and a few of 6000 other stars; then chains of two
  // more films from those, for separations up to 4.
  uint32_t state = 20240923u;
  const auto below = [&state](uint32_t n) {
    return (state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF) % n;
  };
  films = "%%DATABASE\n[Open] Yund";
  for (int k = 1; k <= 9; ++k) films += " C" + std::to_string(k);
  for (int k = 0; k < 20; ++k) films += " H" + std::to_string(k);
  films += "\n";
  for (int i = 0; i < 10000; ++i) {
    films += "[F" + std::to_string(i) + "] H" + std::to_string(below(20));
    if (below(10) < 3) films += " H" + std::to_string(below(20));
    for (uint32_t k = 1 + below(3); k > 0; --k) films += " R" + std::to_string(below(6000));
    films += "\n";
  }
  for (uint32_t i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    films += "[D" + n + "] R" + std::to_string(below(6000)) + " D" + n + "\n";
    films += "[E" + n + "] D" + std::to_string(below(i + 1)) + " E" + n + "\n";
  }
  std::string stars;
  for (int k = 0; k < 6000; k += 3) stars += "R" + std::to_string(k) + "\n";
  for (int i = 0; i < 1000; i += 2) stars += "E" + std::to_string(i) + "\nD" + std::to_string(i) + "\n";
  report = expect_model_report(films, stars + "Nobody\n");
  EXPECT_EQ(links_without_both_stars(report), 0);
}

namespace {

// Appends `count` pieces made by piece(i) to the file at path, a megabyte at a time.
template <typename Piece>
void append_pieces(const std::string& path, long count, const Piece& piece) {
  FILE* file = open_path(path, "ab");
  ASSERT_NE(file, nullptr);
  std::string block;
  for (long i = 0; i < count; ++i) {
    block += piece(i);
    if (block.size() >= (1u << 20) || i + 1 == count) {
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
      block.clear();
    }
  }
  ASSERT_EQ(std::fclose(file), 0);
}

// The address space each run below gets: three times the 40 MB that a run on
// an archive that fills the fixed tables takes (the tables reserve 39 MB of
// it), and far less than any of the inputs below needs.
[[maybe_unused]] constexpr unsigned long long ADDRESS_SPACE_LIMIT = 128ull << 20;

#if !defined(_WIN32) && !defined(YUND_UNDER_SANITIZER)
// yund on the two files with its address space capped at `limit` bytes, and
// held to one processor when `one_processor` is set: there it starts no
// helping thread, whose storage the C library takes from a 64 MiB stretch of
// address space of the thread's own, so a run's figures do not depend on
// how many processors the machine has.
ToolRun run_in_address_space(const std::string& films, const std::string& stars, unsigned long long limit,
                             bool one_processor = false) {
  const std::string out = scratch_path("stdout");
  const std::string err = scratch_path("stderr");
#if defined(__linux__)
  // The child takes this process's processors with it.
  cpu_set_t usable;
  const bool held = one_processor && hold_to_one_processor(&usable);
  if (one_processor) {
    EXPECT_TRUE(held);
  }
#else
  (void)one_processor;  // no helping threads elsewhere
#endif
  const ProgramEnd end = run_program_in_address_space({YUND_BINARY, films, stars}, NULL_DEVICE, out, err, limit);
#if defined(__linux__)
  if (held) {
    EXPECT_EQ(sched_setaffinity(0, sizeof usable, &usable), 0);
  }
#endif
  ToolRun run{end.status, file_bytes(out), file_bytes(err), ""};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}
#endif

}  // namespace

TEST(LargeArchive, MemoryRunOutEndsTheRunWithOneMessage) {
#if defined(_WIN32)
  GTEST_SKIP() << "the address space of a child is limited with setrlimit, which Windows lacks";
#elif defined(YUND_UNDER_SANITIZER)
  GTEST_SKIP() << "a sanitizer reserves far more address space than any limit here allows";
#else
  const auto run_limited = [](const std::string& films, const std::string& stars) {
    return run_in_address_space(films, stars, ADDRESS_SPACE_LIMIT);
  };
  // Within the limit a run is as ever: the limit is not what ends the runs below.
  const std::string example = std::string(YUND_SOURCE_DIR) + "/examples/";
  const ToolRun fits = run_limited(example + "films.txt", example + "stars.txt");
  EXPECT_EQ(fits.status, 0);
  EXPECT_EQ(mask_timings(fits.output), file_bytes(example + "expected-output.txt"));

  const std::string small_films = path_with("%%DATABASE\n[A] Yund Tamsu\n");
  const std::string small_stars = path_with("Tamsu\n");
  const std::string one_name_films = scratch_path("films-one-name");
  const std::string crowd_films = scratch_path("films-crowd");
  const std::string one_name_stars = scratch_path("stars-one-name");
  const std::string crowd_stars = scratch_path("stars-crowd");
  // A name of 200 MB; eight million distinct names of about nine bytes.
  const long name_blocks = 200;
  const std::string block(1 << 20, 'n');
  append_pieces(one_name_films, 1, [](long) { return std::string("%%DATABASE\n[A] Yund "); });
  append_pieces(one_name_films, name_blocks, [&](long) { return block; });
  append_pieces(one_name_stars, name_blocks, [&](long) { return block; });
  append_pieces(crowd_films, 1, [](long) { return std::string("%%DATABASE\n[Crowd]"); });
  append_pieces(crowd_films, 8000000, [](long i) { return " S" + std::to_string(i); });
  append_pieces(crowd_stars, 8000000, [](long i) { return "Q" + std::to_string(i) + "\n"; });
  struct Case {
    const char* what;
    std::string films;
    std::string stars;
    std::string message;
  };
  const Case cases[] = {
      {"a 200 MB name in the films file", one_name_films, small_stars,
       "Out of memory reading film file " + one_name_films + "\n"},
      {"eight million stars in the films file", crowd_films, small_stars,
       "Out of memory reading film file " + crowd_films + "\n"},
      {"a 200 MB line in the stars file", small_films, one_name_stars,
       "Out of memory reading stars file " + one_name_stars + "\n"},
      {"eight million names in the stars file", small_films, crowd_stars,
       "Out of memory reading stars file " + crowd_stars + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_limited(c.films, c.stars);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, c.message);
    EXPECT_EQ(run.errors, "");
  }
  for (const std::string& path : {one_name_films, crowd_films, one_name_stars, crowd_stars}) std::remove(path.c_str());
#endif
}

TEST(LargeArchive, MemoryShortAtEachStepNamesThatStep) {
#if defined(_WIN32)
  GTEST_SKIP() << "the address space of a child is limited with setrlimit, which Windows lacks";
#elif defined(YUND_UNDER_SANITIZER)
  GTEST_SKIP() << "a sanitizer reserves far more address space than any limit here allows";
#else
  // 3,000,000 films of one star each, ten stars in all. Held to one
  // processor, a run has read the films file within 157 MiB of address
  // space, built the film lists within 169 and reserved the report's tables,
  // one entry per film, within 204 (a clang build 1 MiB less each); on the
  // whole machine a helping thread takes 64 MiB more, and the report comes
  // from 268 MiB up. Each limit below lies well inside its step's stretch;
  // the long stars line shows that the films file is read whole at the
  // limit where the film lists run short.
  const std::string films = scratch_path("films-3m");
  append_pieces(films, 1, [](long) { return std::string("%%DATABASE\n"); });
  append_pieces(films, 3000000,
                [](long i) { return "[F" + std::to_string(i) + "] S" + std::to_string(i % 10) + "\n"; });
  const std::string stars = path_with("S1\nS7\n");
  // The same, with a line that no run within these limits can hold, read
  // only once the films file is read whole.
  const std::string long_line_stars = path_with("S1\n" + std::string(size_t{50} << 20, 'q') + "\n");
  const std::string films_message = "Out of memory reading film file " + films + "\n";
  struct Case {
    const char* what;
    unsigned long long limit_mib;
    bool one_processor;
    std::string stars;
    std::string output;
  };
  const Case cases[] = {
      {"comfortably above the floor", 300, false, stars,
       header("Yund") + "yund (S1) = Infinity\n\nyund (S7) = Infinity\n\n"},
      {"well below the floor", 140, false, stars, films_message},
      {"short while the film lists are built", 162, true, stars, films_message},
      {"the same limit, the films file read whole", 162, true, long_line_stars,
       "Out of memory reading stars file " + long_line_stars + "\n"},
      {"short for the report's tables", 185, true, stars, "Out of memory writing the report\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = run_in_address_space(films, c.stars, c.limit_mib << 20, c.one_processor);
    EXPECT_EQ(run.status, c.output.rfind("Out of memory ", 0) == 0 ? 1 : 0);
    // A message is the whole output; a report is followed by the timing summary alone.
    EXPECT_EQ(run.output.substr(0, run.output.find("Initialization:\t")), c.output);
    EXPECT_EQ(run.errors, "");
  }
  for (const std::string& path : {films, stars, long_line_stars}) std::remove(path.c_str());
#endif
}

namespace {

}  // namespace

// In-process runs with count_limit lowered, so that a handful of entries
// stands for 2^31 - 1 of them.
TEST(CountLimit, EachCountAtTheLimitAndOnePast) {
  struct Limit {
    const char* what;
    std::string films_at, stars_at;      // exactly count_limit of the thing counted
    std::string films_past, stars_past;  // one more
    std::string message;
  };
  const std::string db = "%%DATABASE\n";
  const Limit limits[] = {
      {"films", db + "[A] Yund [B] [C] [D]", "", db + "[A] Yund [B] [C] [D] [E]", "",
       "Too many films for 32-bit indices in film file films.txt (at most 4)\n"},
      {"stars in the films file, the centre counted", db + "[A] Yund S1 S2 [B] S3", "",
       db + "[A] Yund S1 S2 [B] S3 S4", "", "Too many stars for 32-bit indices in film file films.txt (at most 4)\n"},
      {"stars in the stars file", db + "[A] Yund Tamsu", "Q1\nQ2\n", db + "[A] Yund Tamsu", "Q1\nQ2\nQ3\n",
       "Too many stars for 32-bit indices in stars file stars.txt (at most 4)\n"},
      {"entries of one cast", db + "[A] Yund Yund Yund Yund [B] Yund", "", db + "[A] Yund Yund Yund Yund Yund", "",
       "Too many cast entries for 32-bit indices in film file films.txt (at most 4)\n"},
      {"stars-file lines, empty ones not counted", db + "[A] Yund Tamsu", "Tamsu\n\nYund\n\r\nTamsu\nTamsu\n\n",
       db + "[A] Yund Tamsu", "Tamsu\nYund\nTamsu\nTamsu\nYund\n",
       "Too many lines for 32-bit indices in stars file stars.txt (at most 4)\n"},
  };
  for (const bool forced : {false, true}) {
    for (const Limit& limit : limits) {
      SCOPED_TRACE(std::string(limit.what) + (forced ? ", large-archive tables forced" : ""));
      const SwitchesSet switches({.sparse_links = forced, .count_limit = 4});
      EXPECT_EQ(stop_message(limit.films_at, limit.stars_at), "(no stop)");
      EXPECT_EQ(stop_message(limit.films_past, limit.stars_past), limit.message);
    }
  }
}

TEST(CountLimit, ALoadAfterOneStoppedPartWayReadsItsOwnFileWhole) {
#if defined(_WIN32)
  GTEST_SKIP() << "the run in a child process needs fork";
#else
  // The tests and the fuzz target load archive after archive in one process.
  // A load stopped part-way through its films file leaves no read-ahead
  // behind: the next load reads its own file whole, and ends. In a child
  // process, so that a hang fails the test in seconds.
  const std::string stopped_films = "%%DATABASE\n" + windows_body(400, 2000, 5);
  const std::string films = "%%DATABASE\n" + windows_body(300, 600, 4);
  const std::string stars = some_stars(600);
  const std::string report_path = scratch_path("report");
  const std::string outcome = run_in_child(10, [&]() -> std::string {
    // Every films file read ahead, in short blocks.
    const SwitchesSet switches({.sparse_links = true, .count_limit = 1000});
    const std::string stop = stop_message(stopped_films, "");
    if (stop != "Too many stars for 32-bit indices in film file films.txt (at most 1000)\n") {
      return "first load: " + stop;
    }
    // Whether a reader left behind would get in the next load's way is a
    // matter of timing; that it is left is not.
    if (read_ahead_running()) return "a read-ahead left running after the stopped load";
    const SwitchesSet unlimited({.sparse_links = true});
    load_inputs(films, stars);
    run_search();
    if (std::freopen(report_path.c_str(), "wb", stdout) == nullptr) return "no report file";
    print_report();
    return std::fflush(stdout) == 0 ? "" : "the report not written";
  });
  EXPECT_EQ(outcome, "");
  expect_same_text(file_bytes(report_path), reference_run(films, stars, nullptr, "films.txt").report,
                   "the second load's report against the model's");
#endif
}
