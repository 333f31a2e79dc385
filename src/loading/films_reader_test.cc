#include "loading/films_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "test_support.h"
#include "driver/run_stop.h"
#include "driver/tables.h"
#include "loading/stars_reader.h"
#include "search/separation_search.h"

namespace {

// The star table and film table in one line: "Yund Tamsu | [A]:0,1 [B]:".
std::string describe_tables() {
  std::string text;
  for (int32_t i = 0; i < star_count; ++i) text += std::string(i ? " " : "") + star_table[i].name;
  text += " |";
  for (int32_t f = 0; f < film_count; ++f) {
    text += std::string(" ") + film_table[f].name + ":";
    for (int32_t i = 0; i < film_table[f].cast_count; ++i) {
      text += (i ? "," : "") + std::to_string(film_table[f].cast[i]);
    }
  }
  return text;
}

std::string films_of(const std::string& body) { return "header\n%%DATABASE\n" + body; }

struct Case {
  const char* what;
  std::string films;
  std::string tables;
};

}  // namespace

TEST(LoadFilms, ReadsHeaderAndBody) {
  const Case cases[] = {
      {"decoy header lines", "%%DATABASE \n %%DATABASE\n%%DATABASEx\n\nx%%DATABASE\n%%DATABASE\n[A] Tamsu",
       "Yund Tamsu | [A]:1"},
      {"marker is the first line", "%%DATABASE\n[A] Tamsu\n", "Yund Tamsu | [A]:1"},
      {"CR LF line ends", "head\r\n%%DATABASE\r\n[A] Tamsu\r\n  Brono\r\n", "Yund Tamsu Brono | [A]:1,2"},
      {"marker as the last line", "head\n%%DATABASE", "Yund |"},
      {"tokens over many lines", films_of("[A]\n\n Tamsu\n\tBrono [B]\nBrono"), "Yund Tamsu Brono | [A]:1,2 [B]:2"},
      {"film with no cast", films_of("[A] [B] Tamsu"), "Yund Tamsu | [A]: [B]:1"},
      {"star twice in a cast", films_of("[A] Tamsu Tamsu"), "Yund Tamsu | [A]:1,1"},
      {"centre in a cast", films_of("[A] Tamsu Yund"), "Yund Tamsu | [A]:1,0"},
      {"same title twice", films_of("[A] Tamsu [A] Brono"), "Yund Tamsu Brono | [A]:1 [A]:2"},
      {"title with a blank splits", films_of("[Tin Meridian] Kelvi"), "Yund Meridian] Kelvi | [Tin:1,2"},
      {"last token without line feed", films_of("[A] Tamsu"), "Yund Tamsu | [A]:1"},
      {"0x1A ends the file", films_of("[A] Tamsu\x1A Brono [B]"), "Yund Tamsu | [A]:1"},
      {"0x1A in the header", "head\x1A\n%%DATABASE\n[A] Tamsu", "(stop)"},
      {"high bytes kept", films_of("[\xc3\x89t\xc3\xa9] \x80\xff"), "Yund \x80\xff | [\xc3\x89t\xc3\xa9]:1"},
      {"star before the first film ignored", films_of("Stray Tamsu [A] Brono"), "Yund Brono | [A]:1"},
      {"case and bytes matter", films_of("[A] tamsu Tamsu yund"), "Yund tamsu Tamsu yund | [A]:1,2,3"},
      {"a name and its prefixes", films_of("[A] Tamsu Tam Tamsux T Tam"), "Yund Tamsu Tam Tamsux T | [A]:1,2,3,4,2"},
      {"zero byte ends a name", films_of(std::string("[A] Tam\0su Tam", 14)), "Yund Tam | [A]:1,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = stop_message(c.films, "");
    if (c.tables == "(stop)") {
      EXPECT_EQ(message, "No %%DATABASE line in film file films.txt\n");
    } else {
      EXPECT_EQ(message, "(no stop)");
      EXPECT_EQ(describe_tables(), c.tables);
      EXPECT_EQ(known_star_count, star_count);
    }
  }
}

TEST(LoadFilms, AFileWithoutMarkerStops) {
  for (const std::string films : {"", "header only\n", "[A] Tamsu Brono\n", "%%DATABASE \n"}) {
    SCOPED_TRACE(films);
    EXPECT_EQ(stop_message(films, ""), "No %%DATABASE line in film file films.txt\n");
  }
}

TEST(LoadFilms, LinksNameTheLastSharedFilmBothWays) {
  load_inputs(films_of("[A] Yund Tamsu Brono [B] Brono Dorra [C] Tamsu Yund [D] Dorra"), "");
  // Stars: Yund 0, Tamsu 1, Brono 2, Dorra 3; films A 0, B 1, C 2, D 3.
  EXPECT_EQ(link_at(0, 1), 2);
  EXPECT_EQ(link_at(0, 2), 0);
  EXPECT_EQ(link_at(1, 2), 0);
  EXPECT_EQ(link_at(2, 3), 1);
  EXPECT_EQ(link_at(0, 3), NO_LINK);
  EXPECT_EQ(link_at(1, 3), NO_LINK);
  for (int32_t x = 0; x < star_count; ++x) {
    EXPECT_EQ(link_at(x, x), -1);
    for (int32_t y = 0; y < star_count; ++y) EXPECT_EQ(link_at(x, y), link_at(y, x));
  }
}

TEST(LoadFilms, AGivenCentreIsStarZero) {
  load_inputs(films_of("[A] Tamsu Dorra"), "", "Dorra");
  EXPECT_EQ(describe_tables(), "Dorra Tamsu | [A]:1,0");
  EXPECT_EQ(link_at(0, 1), 0);
}

TEST(LoadFilms, TheCentreIsFoundByItsWholeName) {
  // A centre of any length can be given; only one of at most 1023 bytes can be read.
  const std::string longest(MAX_NAME_LENGTH, 'c');
  struct Centre {
    std::string centre;
    std::string star;  // the star token of the film
    int32_t index;     // the star index it gets
  };
  const Centre cases[] = {
      {longest, longest, 0},
      {longest + "c", longest, 1},
      {longest, longest.substr(1), 1},
      {"", "Tamsu", 1},
  };
  for (const Centre& c : cases) {
    SCOPED_TRACE(c.centre.size());
    load_inputs(films_of("[A] " + c.star), c.star + "\n", c.centre.c_str());
    ASSERT_EQ(film_table[0].cast_count, 1);
    EXPECT_EQ(film_table[0].cast[0], c.index);
    EXPECT_EQ(query_list[0], c.index);
  }
}

namespace {

// A body of `films` films, each of `cast` stars, drawing on `stars` distinct names.
std::string body_of(int films, int cast, int stars) {
  std::string body;
  int next = 0;
  for (int f = 0; f < films; ++f) {
    body += "[F" + std::to_string(f) + "]";
    for (int i = 0; i < cast; ++i) body += " S" + std::to_string(next++ % stars);
    body += "\n";
  }
  return films_of(body);
}

}  // namespace

namespace {

// Stars Yund 0, Tamsu 1, Brono 2, Dorra 3; films A 0 to D 3. Dorra stands
// twice in B's cast, which puts B on her diagonal entry.
const char FOUR_STARS[] = "[A] Yund Tamsu Brono [B] Brono Dorra Dorra [C] Tamsu Yund [D] Dorra";
const int16_t FOUR_STARS_MATRIX[4][4] = {{-1, 2, 0, -1}, {2, -1, 0, -1}, {0, 0, -1, 1}, {-1, -1, 1, 1}};

// Compares the square of the link matrix in use with FOUR_STARS_MATRIX.
void expect_four_stars_matrix() {
  ASSERT_EQ(link_width, 4);
  int64_t wrong = 0;
  for (int32_t x = 0; x < 4; ++x) {
    for (int32_t y = 0; y < 4; ++y) {
      const int16_t expected = FOUR_STARS_MATRIX[x][y];
      if (link_at(x, y) != expected && wrong++ == 0) {
        ADD_FAILURE() << "first wrong entry (" << x << ", " << y << "): " << link_at(x, y) << ", not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The rows of link bits that the search reads agree with the matrix.
void expect_link_bits_match() {
  int64_t wrong = 0;
  for (int32_t x = 0; x < known_star_count; ++x) {
    for (int32_t y = 0; y < known_star_count; ++y) {
      const bool bit = (link_bits_of(x)[y / 64] >> (y % 64)) & 1;
      if (bit != (x != y && link_at(x, y) != NO_LINK) && wrong++ == 0) {
        ADD_FAILURE() << "first wrong bit (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST(LoadFilms, EveryEntryWithoutALinkReadsNoLinkAndTheBitsAgree) {
  // In a test process of its own, the first load starts from static storage,
  // which is 0, not NO_LINK; later ones from whatever the run before left.
  load_inputs(films_of(FOUR_STARS), "");
  expect_four_stars_matrix();
  expect_link_bits_match();
  // A larger run leaves links in 2999 rows and queue slots on its targets'
  // diagonals; a run stopped before its links leaves them all in place.
  load_inputs(body_of(300, 50, MAX_STARS - 1), "S7\nS2998\nS1\n", "S0");
  expect_link_bits_match();
  run_search();
  ASSERT_LT(link_at(2998, 2998), NO_LINK);  // reached at a later slot than 1
  // A run past the matrix's stars takes the large-archive tables and leaves the matrix as it was.
  load_inputs(body_of(1000, 4, MAX_STARS + 5), "S7\n");
  EXPECT_FALSE(dense_links);
  run_search();
  load_inputs(films_of(FOUR_STARS), "Nobody\n");
  expect_four_stars_matrix();
  expect_link_bits_match();
}

TEST(LoadFilms, TablesGrowPastEveryCapacity) {
  const std::string longest(MAX_NAME_LENGTH, 'n');
  const std::string huge(1 << 20, 'x');
  struct Size {
    const char* what;
    std::string films;
    int32_t films_read;
    int32_t stars_read;    // the centre counted
    int32_t longest_cast;
    size_t longest_name;   // of a star other than the centre
    bool dense;            // whether the links are in the matrix
  };
  const Size sizes[] = {
      {"films at the bound", body_of(MAX_FILMS, 1, 1), MAX_FILMS, 2, 1, 2, true},
      {"films one past", body_of(MAX_FILMS + 1, 1, 1), MAX_FILMS + 1, 2, 1, 2, false},
      {"films far past", body_of(20000, 1, 1), 20000, 2, 1, 2, false},
      {"stars at the bound", body_of(1000, 3, MAX_STARS - 1), 1000, MAX_STARS, 3, 5, true},
      {"stars one past", body_of(1000, 3, MAX_STARS), 1000, MAX_STARS + 1, 3, 5, false},
      {"stars far past", body_of(2000, 10, 20000), 2000, 20001, 10, 6, false},
      {"a cast one past", body_of(1, MAX_CAST + 1, MAX_CAST + 1), 1, MAX_CAST + 2, MAX_CAST + 1, 3, true},
      {"a cast far past", body_of(1, 5000, 5000), 1, 5001, 5000, 5, false},
      {"a cast past its block of one star", films_of("[A]" + [] {
         std::string cast;
         for (int i = 0; i < 3 * MAX_FILMS * MAX_CAST; ++i) cast += " Yund";
         return cast;
       }()), 1, 1, 3 * MAX_FILMS * MAX_CAST, 0, true},
      {"a name at the bound", films_of("[A] " + longest), 1, 2, 1, longest.size(), true},
      {"a name one past", films_of("[A] " + longest + "n"), 1, 2, 1, longest.size() + 1, true},
      {"a name far past", films_of("[A] " + huge), 1, 2, 1, huge.size(), true},
      {"a film name far past", films_of("[" + huge + " Tamsu"), 1, 2, 1, 5, true},
      {"a long name before the first film", films_of(huge + " [A] Tamsu"), 1, 2, 1, 5, true},
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.what);
    EXPECT_EQ(stop_message(size.films, ""), "(no stop)");
    EXPECT_EQ(film_count, size.films_read);
    EXPECT_EQ(star_count, size.stars_read);
    int32_t longest_cast = 0;
    for (int32_t f = 0; f < film_count; ++f) longest_cast = std::max(longest_cast, film_table[f].cast_count);
    EXPECT_EQ(longest_cast, size.longest_cast);
    size_t longest_name = 0;
    for (int32_t x = 1; x < star_count; ++x) longest_name = std::max(longest_name, std::strlen(star_table[x].name));
    EXPECT_EQ(longest_name, size.longest_name);
    EXPECT_EQ(dense_links, size.dense);
  }
  // Every cast entry stays where it was read, whichever block its film's cast ended up in.
  EXPECT_EQ(stop_message(body_of(6000, 30, 7001), ""), "(no stop)");
  int next = 0;
  int64_t wrong = 0;
  for (int32_t f = 0; f < film_count; ++f) {
    for (int32_t i = 0; i < film_table[f].cast_count; ++i) {
      wrong += std::string(star_table[film_table[f].cast[i]].name) != "S" + std::to_string(next++ % 7001);
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(next, 6000 * 30);
}

TEST(LoadFilms, HeaderLinesOfAnyLengthAreSkippedWhole) {
  // A long line whose tail is the marker must not pass for it.
  const std::string long_line = std::string(5000, 'h') + "%%DATABASE";
  EXPECT_EQ(stop_message(long_line + "\n[A] Tamsu", ""), "No %%DATABASE line in film file films.txt\n");
  EXPECT_EQ(stop_message(long_line + "\n%%DATABASE\n[A] Tamsu", ""), "(no stop)");
  EXPECT_EQ(describe_tables(), "Yund Tamsu | [A]:1");
}

TEST(LoadFilms, AReadErrorIsNoEndOfFile) {
#if defined(_WIN32)
  GTEST_SKIP()
      << "Windows' C runtime ends reads of a write-only stream without an error, so there is no failing stream to read";
#endif
  // A stream opened for writing only fails every read, as a failing disk would.
  for (const bool films_unreadable : {false, true}) {
    SCOPED_TRACE(films_unreadable ? "films file" : "stars file");
    FILE* unreadable = std::fopen(scratch_path("unreadable").c_str(), "w");
    ASSERT_NE(unreadable, nullptr);
    films_path = "films.txt";
    stars_path = "stars.txt";
    std::string message = "(no stop)";
    try {
      reset_tables(nullptr);
      load_films(films_unreadable ? unreadable : file_with("%%DATABASE\n[A] Yund Tamsu\n"));
      if (!films_unreadable) load_queries(unreadable);
    } catch (const RunStopped& stop) {
      message = stop.message;
    }
    EXPECT_EQ(message, films_unreadable ? "Can't read film file films.txt\n" : "Can't read stars file stars.txt\n");
  }
}

TEST(LoadFilms, AReadErrorPartWayThroughAFileStopsTheRun) {
  FILE* const probe = failing_stream("");
  if (probe == nullptr) GTEST_SKIP() << "needs glibc's streams of the program's own making";
  std::fclose(probe);
  // Each file fails after its first bytes: after the marker and a film, past
  // the first 64 KiB block or within it, or after some stars lines.
  const std::string films = with_marker("[A] Yund Tamsu\n");
  const std::string far = std::string(70000, ' ') + "[B] Tamsu Brono\n";
  struct Case {
    const char* what;
    std::string films;      // the films file's bytes
    bool films_fail;        // whether the films file fails after them
    std::string stars;      // the stars file's bytes
    std::string message;
  };
  const Case cases[] = {
      {"films file, in its second block", films + far, true, "", "Can't read film file films.txt\n"},
      {"films file, in its first block", films + "[B] Tamsu", true, "", "Can't read film file films.txt\n"},
      {"stars file, after some lines", films, false, "Tamsu\nBrono\n", "Can't read stars file stars.txt\n"},
      {"stars file, in its second block", films, false, "Tamsu\n" + std::string(70000, '\n') + "Brono\n",
       "Can't read stars file stars.txt\n"},
  };
  // Both ways through the films file: with the large-archive path forced, its
  // body is read ahead by a thread of its own.
  for (const bool forced : {false, true}) {
    const SwitchesSet switches({.sparse_links = forced});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (forced ? ", read ahead" : ""));
      films_path = "films.txt";
      stars_path = "stars.txt";
      FILE* films_file = c.films_fail ? failing_stream(c.films) : file_with(c.films);
      EXPECT_EQ(stop_message_of_files(films_file, failing_stream(c.stars)), c.message);
    }
  }
}
