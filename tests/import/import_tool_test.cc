// The built yund-import on the fixtures of this folder: the films files and
// names table it writes, byte for byte; yund on them, end to end; every bad
// input's message, each one its manual page lists; no output left behind by a
// failed import; progress on a terminal only; the manual page's options.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

#if defined(YUND_IMPORT_ZLIB)
#include <zlib.h>
#endif

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#endif

namespace {

const std::string FIXTURES = std::string(YUND_SOURCE_DIR) + "/tests/import";
const std::string IMDB = FIXTURES + "/imdb";
const std::string PAIRS = FIXTURES + "/pairs.tsv";

const std::string MANUAL = file_bytes(std::string(YUND_SOURCE_DIR) + "/yund-import.1");

// The messages the manual page lists under DIAGNOSTICS, as patterns: the
// words of each tag as they stand; a placeholder for a number is digits, one
// for a word (a column, an id, an option) holds no blank, any other (a path,
// a name, a reason) is any text, none included.
const std::vector<std::regex>& manual_messages() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> made;
    for (const ManualEntry& entry : manual_entries(MANUAL, "DIAGNOSTICS")) {
      for (const std::string& tag : entry.tags) {
        std::string pattern;
        for (const RoffPiece& piece : roff_pieces(tag)) {
          if (piece.italic) {
            const std::string& name = piece.text;
            if (name == "line" || name == "count" || name == "width") {
              pattern += "[0-9]+";
            } else if (name == "column" || name == "kind" || name == "id" || name == "option" || name == "source") {
              pattern += "[^ ]+";
            } else {
              pattern += ".*";
            }
            continue;
          }
          for (const char byte : piece.text) {
            if (std::string("\\^$.|?*+()[]{}").find(byte) != std::string::npos) pattern += '\\';
            pattern += byte;
          }
        }
        made.emplace_back(pattern);
      }
    }
    return made;
  }();
  return patterns;
}

// The manual page's section from its .SH line to the next one.
std::string manual_section_text(const std::string& name) {
  const size_t at = MANUAL.find("\n.SH " + name + "\n");
  if (at == std::string::npos) return "";
  return MANUAL.substr(at + 1, MANUAL.find("\n.SH ", at + 1) - at);
}

// Adds a test failure for every message in a run's standard error that the
// manual page does not list; progress lines, which name no program, aside.
void expect_listed_in_manual(const std::string& errors) {
  ASSERT_FALSE(manual_messages().empty());
  const std::string program = "yund-import: ";
  for (size_t at = 0; at < errors.size();) {
    const size_t end = std::min(errors.find('\n', at), errors.size());
    const std::string line = errors.substr(at, end - at);
    at = end + 1;
    if (line.rfind(program, 0) != 0) continue;
    const std::string message = line.substr(program.size());
    const bool listed = std::any_of(manual_messages().begin(), manual_messages().end(),
                                    [&](const std::regex& pattern) { return std::regex_match(message, pattern); });
    EXPECT_TRUE(listed) << "yund-import.1 does not list: " << message;
  }
}

struct ImportRun {
  int status;
  std::string output;  // standard output, line ends read as "\n"
  std::string errors;  // standard error, the same
};

// Runs the built yund-import; every message it writes must be one its manual
// page lists.
ImportRun run_import(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {YUND_IMPORT_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::string out = scratch_path("import-out");
  const std::string err = scratch_path("import-err");
  const ProgramEnd end = run_program(words, NULL_DEVICE, out, err);
  ImportRun run{end.status, read_as_text(file_bytes(out)), read_as_text(file_bytes(err))};
  expect_listed_in_manual(run.errors);
  return run;
}

// A checked-in expected file with its "@SOURCE@" made the fixtures' folder.
std::string expected(const std::string& leaf) {
  std::string text = file_bytes(FIXTURES + "/" + leaf);
  for (size_t at = text.find("@SOURCE@"); at != std::string::npos; at = text.find("@SOURCE@", at)) {
    text.replace(at, 8, FIXTURES);
  }
  return text;
}

// The body of a films file: what follows its marker line.
std::string body_of(const std::string& films) {
  const size_t marker = films.find("%%DATABASE\n");
  return marker == std::string::npos ? "(no marker)" : films.substr(marker);
}

// The first n lines of text.
std::string first_lines(const std::string& text, int n) {
  size_t end = 0;
  for (int i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// A new empty folder in the scratch area.
std::string new_folder(const std::string& leaf) {
  const std::string folder = scratch_path(leaf);
  std::filesystem::create_directories(std::filesystem::u8path(folder));
  return folder;
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* file = open_path(path, "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The names of the files in a folder.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(folder))) {
    const auto name = entry.path().filename().u8string();  // char8_t in C++20, char before
    names.emplace_back(reinterpret_cast<const char*>(name.data()), name.size());
  }
  return names;
}

#if defined(YUND_IMPORT_ZLIB)
// The bytes gzipped, as one gzip member or as two in a row (which gunzip, and
// so IMDb's readers, take as one file).
std::string gzipped(const std::string& bytes, bool two_members = false) {
  const std::string path = scratch_path("gzip");
  gzFile file = gzopen(path.c_str(), "wb");
  const size_t half = two_members ? bytes.size() / 2 : bytes.size();
  gzwrite(file, bytes.data(), static_cast<unsigned>(half));
  gzclose(file);
  std::string result = file_bytes(path);
  if (two_members) {
    file = gzopen(path.c_str(), "wb");
    gzwrite(file, bytes.data() + half, static_cast<unsigned>(bytes.size() - half));
    gzclose(file);
    result += file_bytes(path);
  }
  return result;
}
#endif

}  // namespace

TEST(ImportImdb, FilmsFileAndNamesTableByteForByte) {
  const std::string folder = new_folder("imdb-plain");
  const ImportRun run = run_import({"imdb", IMDB, "-o", folder + "/films.txt", "--names", folder + "/names.tsv"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(file_bytes(folder + "/films.txt"), expected("imdb-films.txt"));
  EXPECT_EQ(file_bytes(folder + "/names.tsv"), expected("imdb-names.tsv"));
}

TEST(ImportImdb, GzippedTablesGiveTheSameFilms) {
#if defined(YUND_IMPORT_ZLIB)
  const std::string folder = new_folder("imdb-gzip");
  write_file(folder + "/title.basics.tsv.gz", gzipped(file_bytes(IMDB + "/title.basics.tsv")));
  write_file(folder + "/title.principals.tsv.gz", gzipped(file_bytes(IMDB + "/title.principals.tsv"), true));
  write_file(folder + "/name.basics.tsv.gz", gzipped(file_bytes(IMDB + "/name.basics.tsv")));
  // A plain table beside its .gz is passed over.
  write_file(folder + "/title.basics.tsv", "not a table\n");
  const ImportRun run = run_import({"imdb", folder, "-o", folder + "/films.txt"});
  EXPECT_EQ(run.status, 0) << run.errors;
  const std::string films = file_bytes(folder + "/films.txt");
  EXPECT_EQ(body_of(films), body_of(expected("imdb-films.txt")));
  EXPECT_NE(films.find(folder + "/title.principals.tsv.gz: 27 rows"), std::string::npos) << films;
#else
  GTEST_SKIP() << "built without zlib";
#endif
}

TEST(ImportImdb, KindsAndAdultTitlesOnRequest) {
  const std::string films = scratch_path("kinds.txt");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {{}, {"\n[Hamlet_(1948)] "}, {"A_Quiet_Evening", "Hot_Nights", "Pilot"}},
      {{"--kinds", "movie,tvMovie"},
       {"\n[A_Quiet_Evening_(2001)] Lauren_Bacall _[Bracket]_Man\n"},
       {"Hot_Nights", "Pilot"}},
      {{"--adult"}, {"\n[Hot_Nights_(1985)] Humphrey_Bogart Sarah_Miles\n", "adult titles among them"}, {"A_Quiet"}},
      {{"--kinds=tvEpisode"}, {"\n[Pilot_(1999)] Humphrey_Bogart Robert_Mitchum\n"}, {"Hamlet"}},
      {{"--kinds", "tv"}, {"; 0 titles kept (titleType tv)"}, {"Pilot", "A_Quiet"}},  // a whole type, not a prefix
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"imdb", IMDB + "/title.basics.tsv", IMDB + "/title.principals.tsv",
                                          IMDB + "/name.basics.tsv", "-o", films};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(arguments.back());
    ASSERT_EQ(run_import(arguments).status, 0);
    const std::string written = file_bytes(films);
    for (const std::string& text : c.present) {
      EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
    }
    for (const std::string& text : c.absent) {
      EXPECT_EQ(written.find(text), std::string::npos) << text << "\n" << written;
    }
  }
}

// Tables with only the columns read, a year left empty and a folder given
// with its slash; each row left out is counted once, under the first reason
// that applies: the kind before adulthood, the title before the category.
TEST(ImportImdb, LeanTablesAndWhatTheHeaderCounts) {
  const std::string folder = new_folder("imdb-lean");
  write_file(folder + "/title.basics.tsv",
             "tconst\ttitleType\tprimaryTitle\tisAdult\tstartYear\n"
             "tt1\tmovie\tNoon\t0\t\n"
             "tt2\tvideo\tBlue\t1\t1990\n");
  write_file(folder + "/title.principals.tsv",
             "tconst\tordering\tnconst\tcategory\n"
             "tt1\t100000000000000000\tnm2\tactress\n"  // 18 digits, the most taken
             "tt1\t2\tnm1\tactor\n"
             "tt2\t1\tnm3\tdirector\n");
  write_file(folder + "/name.basics.tsv", "nconst\tprimaryName\nnm1\tAnn\nnm2\tBo\n");
  const std::string films = folder + "/films.txt";
  const ImportRun run = run_import({"imdb", folder + "/", "-o", films});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(file_bytes(films),
            "Films file written by yund-import from IMDb's tables.\n"
            "title.basics: " +
                folder +
                "/title.basics.tsv: 2 rows; 1 title kept (titleType movie), "
                "0 adult titles and 1 of other kinds left out.\n"
                "title.principals: " +
                folder +
                "/title.principals.tsv: 3 rows; 2 cast entries kept (actor, actress, self), "
                "0 of other categories, 1 of titles not kept and 0 repeats left out.\n"
                "name.basics: " +
                folder +
                "/name.basics.tsv: 2 rows; 2 of the 2 people credited found; "
                "those not found have their id as their token.\n"
                "1 film, 0 told apart from another of the same name by their id; 2 stars, 0 told apart by their id.\n"
                "%%DATABASE\n[Noon] Ann Bo\n");
}

// The chain goes through the right John Smith: with the two merged, or with
// the episode or the adult title kept, Sarah Miles would be nearer.
TEST(ImportImdb, YundFindsTheChainBetweenTwoNamedPeople) {
  const std::string folder = new_folder("imdb-chain");
  const ImportRun run = run_import({"imdb", IMDB, "-o", folder + "/films.txt", "--stars", folder + "/stars.txt",
                                    "--ask", "Sarah Miles", "--ask", "John Smith", "--ask", "Nobody At All"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "yund-import: --ask Nobody At All: nobody of that name, token or key; not in " + folder +
                            "/stars.txt\n");
  EXPECT_EQ(file_bytes(folder + "/stars.txt"), "Sarah_Miles\nJohn_Smith\nJohn_Smith_(nm0000006)\n");
  const ToolRun yund = run_tool({folder + "/films.txt", folder + "/stars.txt", "Humphrey_Bogart"});
  EXPECT_EQ(yund.status, 0);
  const std::string report = yund.output.substr(0, yund.output.find("Initialization"));
  EXPECT_EQ(report,
            "\n----  Here comes the result for Humphrey_Bogart  ----\n\n"
            "yund (Sarah_Miles) = 4\n"
            "[The_Big_Sleep_(1978)] (4)\t+Sarah_Miles\t*Robert_Mitchum\t Zoë_Ångström\n"
            " [Amélie_Café] (3)\t*John_Smith\t Zoë_Ångström\t+Robert_Mitchum\n"
            "[Hamlet_(1948)_(tt0000003)] (2)\t+John_Smith\t*Lauren_Bacall\n"
            "[The_Big_Sleep_(1946)] (1)\t*Humphrey_Bogart\t+Lauren_Bacall\n\n"
            "yund (John_Smith) = 2\n"
            "[Hamlet_(1948)_(tt0000003)] (2)\t+John_Smith\t*Lauren_Bacall\n"
            "[The_Big_Sleep_(1946)] (1)\t*Humphrey_Bogart\t+Lauren_Bacall\n\n"
            "yund (John_Smith_(nm0000006)) = 5\n"
            " [Hamlet_(1948)] (5)\t+John_Smith_(nm0000006)\t*Sarah_Miles\t nm0000009\n"
            "[The_Big_Sleep_(1978)] (4)\t+Sarah_Miles\t*Robert_Mitchum\t Zoë_Ångström\n"
            " [Amélie_Café] (3)\t*John_Smith\t Zoë_Ångström\t+Robert_Mitchum\n"
            "[Hamlet_(1948)_(tt0000003)] (2)\t+John_Smith\t*Lauren_Bacall\n"
            "[The_Big_Sleep_(1946)] (1)\t*Humphrey_Bogart\t+Lauren_Bacall\n\n");
}

TEST(ImportImdb, WhoTellsWhichTokenEachGot) {
  // Each of the last four matches by one of token and key alone.
  const ImportRun run = run_import({"imdb", IMDB, "-o", scratch_path("who.txt"), "--who", "John Smith", "--who",
                                    "Hamlet (1948)", "--who", "nm0000012", "--who", "Nemo", "--who", "[tt0000008]",
                                    "--who", "tt0000009", "--who", "John_Smith_(nm0000006)", "--who", "nm0000007"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "star\tJohn_Smith\tnm0000005\tJohn Smith\t3\n"
            "star\tJohn_Smith_(nm0000006)\tnm0000006\tJohn Smith\t2\n"
            "film\t[Hamlet_(1948)_(tt0000003)]\ttt0000003\tHamlet (1948)\t2\n"
            "film\t[Hamlet_(1948)]\ttt0000004\tHamlet (1948)\t3\n"
            "star\tnm0000012\tnm0000012\t\t1\n"
            "film\t[tt0000008]\ttt0000008\t\t1\n"
            "film\t[Amélie_Café]\ttt0000009\tAmélie  Café\t3\n"
            "star\tJohn_Smith_(nm0000006)\tnm0000006\tJohn Smith\t2\n"
            "star\tZoë_Ångström\tnm0000007\t  Zoë   Ångström \t2\n");
  EXPECT_EQ(run.errors, "yund-import: --who Nemo: no film or person of that name, token or key\n");
}

TEST(ImportPairs, FilmsFileByteForByteAndYundOnIt) {
  const std::string folder = new_folder("pairs");
  const ImportRun run = run_import({"pairs", "--header", PAIRS, "-o", folder + "/films.txt", "--stars",
                                    folder + "/stars.txt", "--who", "Tamsu Brono"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // The name shown is the text as first met; the key is its token form.
  EXPECT_EQ(run.output, "star\tTamsu_Brono\tTamsu_Brono\tTamsu Brono\t2\n");
  EXPECT_EQ(file_bytes(folder + "/films.txt"), expected("pairs-films.txt"));
  // Without --ask the stars file holds every star.
  EXPECT_EQ(file_bytes(folder + "/stars.txt"), "Yund\nTamsu_Brono\nDorra\nKelvi\n_[Pilgo]\n_[Pilgo]_(2)\n");
  const ToolRun yund = run_tool({folder + "/films.txt", folder + "/stars.txt"});
  EXPECT_EQ(yund.status, 0);
  EXPECT_NE(yund.output.find("yund (Dorra) = 3\n"
                             "  [Marble_Kites] (3)\t+Dorra\t _[Pilgo]\t _[Pilgo]_(2)\t*Kelvi\n"
                             "  [Tin_Meridian] (2)\t*Tamsu_Brono\t+Kelvi\n"
                             "  [Orchid_Ferry] (1)\t*Yund\t+Tamsu_Brono\n"),
            std::string::npos)
      << yund.output;
}

// yund skips a UTF-8 byte-order mark at the very start of a file: a first
// star whose name begins with U+FEFF, in a stars file of everyone or of the
// people asked for, still reads back whole, and yund finds it.
TEST(ImportPairs, AFirstStarThatBeginsWithAByteOrderMark) {
  const std::string folder = new_folder("byte-order-mark");
  const std::string mark = "\xEF\xBB\xBF";
  write_file(folder + "/pairs.tsv", "Film A\t" + mark + "Ann\nFilm A\tBo\n");
  const std::vector<std::vector<std::string>> asks = {{}, {"--ask", mark + "Ann", "--ask", "Bo"}};
  for (const std::vector<std::string>& ask : asks) {
    SCOPED_TRACE(ask.empty() ? "everyone" : "asked for");
    std::vector<std::string> arguments = {"pairs", folder + "/pairs.tsv", "-o", folder + "/films.txt", "--stars",
                                          folder + "/stars.txt"};
    arguments.insert(arguments.end(), ask.begin(), ask.end());
    ASSERT_EQ(run_import(arguments).status, 0);
    EXPECT_EQ(file_bytes(folder + "/stars.txt"), "\n" + mark + "Ann\nBo\n");
    EXPECT_EQ(file_bytes(folder + "/films.txt").rfind("Films file written by yund-import", 0), 0u);
    const ToolRun yund = run_tool({folder + "/films.txt", folder + "/stars.txt", "Bo"});
    EXPECT_EQ(yund.status, 0);
    const std::string link = padded_title("[Film_A]") + " (1)\t+" + mark + "Ann\t*Bo\n";
    EXPECT_EQ(report_part(yund.output),
              report_header("Bo") + "yund (" + mark + "Ann) = 1\n" + link + "\nyund (Bo) = 0\n\n");
  }
}

TEST(ImportPairs, WithoutHeaderTheFirstLineIsAPair) {
  const std::string table = path_with("film\tperformer\nA Film\tSomeone\n", "pairs.tsv");
  const std::string films = scratch_path("no-header.txt");
  ASSERT_EQ(run_import({"pairs", table, "-o", films}).status, 0);
  EXPECT_EQ(file_bytes(films),
            "Films file written by yund-import from a table of pairs.\n"
            "pairs: " +
                table +
                ": 2 rows; 2 cast entries kept, 0 repeats and 0 empty lines left out.\n"
                "2 films, 0 told apart from another of the same name by a number; 2 stars, 0 told apart by a number.\n"
                "%%DATABASE\n[film] performer\n[A_Film] Someone\n");
}

// Every bad input: its message on standard error, status 1, and neither the
// films file nor a partial file of it left in the folder, an older films
// file there kept as it was.
TEST(ImportErrors, MessagesAndNothingWritten) {
  const std::string basics = file_bytes(IMDB + "/title.basics.tsv");
  const std::string principals = file_bytes(IMDB + "/title.principals.tsv");
  const std::string names = file_bytes(IMDB + "/name.basics.tsv");
  struct Case {
    const char* what;
    std::string basics, principals, names;  // the IMDb tables, or the pairs table in `basics` for pairs
    bool pairs;
    std::string message;  // after "yund-import: "; "@" stands for the bad file's path
  };
  std::vector<Case> cases = {
      {"a missing column", "tconst\ttitleType\tprimaryTitle\tisAdult\n", principals, names, false,
       "@:1: not a title.basics table: no column startYear in its header line"},
      {"another table in its place", names, principals, names, false,
       "@:1: not a title.basics table: no column tconst in its header line"},
      {"an empty table", "", principals, names, false, "@: not a title.basics table: the file is empty"},
      {"a row of the wrong width", basics, first_lines(principals, 3) + "tt0000001\t9\tnm0000001\tactor\n", names,
       false, "@:4: 4 fields where the header has 6"},
      {"a row wider than the header", basics + "tt0000011\tmovie\tWide\tWide\t0\t1950\t\\N\t1\tDrama\tmore\n",
       principals, names, false, "@:12: 10 fields where the header has 9"},
      {"a row of one field", basics, principals, first_lines(names, 2) + "nm0000002\n", false,
       "@:3: 1 field where the header has 6"},
      {"an empty ordering", basics, "tconst\tordering\tnconst\tcategory\ntt0000001\t\tnm0000001\tactor\n", names, false,
       "@:2: ordering \"\" is not a whole number"},
      {"a title without its id", basics + "\\N\tmovie\tNo Id\tNo Id\t0\t1950\t\\N\t1\tDrama\n", principals, names,
       false, "@:12: no tconst"},
      {"a credit without its person", basics, first_lines(principals, 3) + "tt0000001\t3\t\tactor\t\\N\t\\N\n", names,
       false, "@:4: no nconst"},
      {"an ordering that is no number", basics,
       "tconst\tordering\tnconst\tcategory\ntt0000001\tfirst\tnm0000001\tactor\n", names, false,
       "@:2: ordering \"first\" is not a whole number"},
      // 19 digits may be past what the ordering holds: refused, never wrapped round.
      {"an ordering of 19 digits", basics,
       "tconst\tordering\tnconst\tcategory\ntt0000001\t1234567890123456789\tnm0000001\tactor\n", names, false,
       "@:2: ordering \"1234567890123456789\" is not a whole number"},
      {"a title listed twice", basics + "tt0000003\tmovie\tAgain\tAgain\t0\t1950\t\\N\t1\tDrama\n", principals, names,
       false, "@:12: title tt0000003 listed again"},
      {"a person named twice", basics, principals, names + "nm0000004\tSarah Miles\t\\N\t\\N\tactress\t\\N\n", false,
       "@:14: person nm0000004 listed again"},
      {"a pair of three fields", "A\tB\nC\tD\tE\n", "", "", true, "@:2: 3 fields where a pair has 2 (film, performer)"},
      {"a pair of one field", "A\n", "", "", true, "@:1: 1 field where a pair has 2 (film, performer)"},
      {"a pair with no performer", "A\t  \n", "", "", true, "@:1: no performer in the second field"},
      {"a pair with no film", "A\tB\n\tC\n", "", "", true, "@:2: no film in the first field"},
  };
#if defined(YUND_IMPORT_ZLIB)
  const std::string whole = gzipped(principals);
  std::string corrupt = whole;
  corrupt[corrupt.size() - 6] ^= 0x55;  // the stored length: the data no longer match their trailer
  cases.push_back({"a gzip stream cut short", basics, whole.substr(0, whole.size() - 20), names, false,
                   "@:26: the gzip stream ends early: the file is cut short"});
  cases.push_back({"gzip data that fail their check", basics, corrupt, names, false,
                   "@:1: corrupt gzip data: incorrect data check"});
  // gzread passes over bytes after the last member that do not start another.
  cases.push_back({"bytes after the gzip data", basics, gzipped(principals, true) + "\n", names, false,
                   "@:29: bytes after the end of the gzip data: the file is corrupt"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = new_folder("bad");
    const std::string films = folder + "/films.txt";
    write_file(films, "older films\n");
    std::vector<std::string> arguments;
    std::string bad_path;
    if (c.pairs) {
      write_file(folder + "/pairs.tsv", c.basics);
      arguments = {"pairs", folder + "/pairs.tsv"};
      bad_path = folder + "/pairs.tsv";
    } else {
      const bool gz = c.principals.size() > 1 && static_cast<unsigned char>(c.principals[0]) == 0x1F;
      write_file(folder + "/title.basics.tsv", c.basics);
      write_file(folder + "/title.principals.tsv" + (gz ? ".gz" : ""), c.principals);
      write_file(folder + "/name.basics.tsv", c.names);
      arguments = {"imdb", folder};
      bad_path = folder + (c.basics != basics ? "/title.basics.tsv"
                           : c.principals != principals ? (gz ? "/title.principals.tsv.gz" : "/title.principals.tsv")
                                                        : "/name.basics.tsv");
    }
    arguments.insert(arguments.end(),
                     {"-o", films, "--stars", folder + "/stars.txt", "--names", folder + "/names.tsv"});
    const ImportRun run = run_import(arguments);
    std::string message = c.message;
    message.replace(message.find('@'), 1, bad_path);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "yund-import: " + message + "\n");
    EXPECT_EQ(file_bytes(films), "older films\n");
    for (const std::string& name : files_in(folder)) {
      EXPECT_TRUE(name.find(".partial") == std::string::npos && name != "stars.txt" && name != "names.tsv") << name;
    }
  }
}

// The films file is complete when the stars file turns out not to be
// writable: it is removed with the rest, and the older file stays.
TEST(ImportErrors, AnOutputThatFailsTakesTheOthersWithIt) {
  const std::string folder = new_folder("late-failure");
  write_file(folder + "/films.txt", "older films\n");
  const std::string stars = folder + "/missing/stars.txt";
  const ImportRun run = run_import({"pairs", PAIRS, "-o", folder + "/films.txt", "--stars", stars});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "yund-import: cannot write " + stars + ": No such file or directory\n");
  EXPECT_EQ(file_bytes(folder + "/films.txt"), "older films\n");
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"films.txt"}));
}

// Two outputs that name one file, however it is spelled, are refused before
// anything is read or written: the older file stays as it was, with nothing
// left beside it.
TEST(ImportErrors, TwoOutputsThatNameOneFile) {
  struct Case {
    const char* what;
    std::vector<std::string> outputs;  // paths in the case's folder, made absolute by the test
    std::string message;               // "@" stands for the folder
  };
  const std::vector<Case> cases = {
      {"one path twice", {"-o", "films.txt", "--stars", "films.txt"},
       "-o @/films.txt and --stars @/films.txt name the same file"},
      {"another spelling of the older file", {"-o", "films.txt", "--names", "./films.txt"},
       "-o @/films.txt and --names @/./films.txt name the same file"},
      {"a file not there yet, through ..", {"-o", "films.txt", "--stars", "stars.txt", "--names", "sub/../stars.txt"},
       "--stars @/stars.txt and --names @/sub/../stars.txt name the same file"},
      {"a hard link of the older file", {"-o", "films.txt", "--stars", "link.txt"},
       "-o @/films.txt and --stars @/link.txt name the same file"},
#if !defined(_WIN32)
      {"a file not there yet, through a linked folder",
       {"-o", "films.txt", "--stars", "new.txt", "--names", "via/new.txt"},
       "--stars @/new.txt and --names @/via/new.txt name the same file"},
#endif
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = new_folder("one-file-" + std::to_string(number++));
    write_file(folder + "/films.txt", "older films\n");
    std::filesystem::create_directories(std::filesystem::u8path(folder + "/sub"));
    std::filesystem::create_hard_link(std::filesystem::u8path(folder + "/films.txt"),
                                      std::filesystem::u8path(folder + "/link.txt"));
    std::vector<std::string> before = {"films.txt", "link.txt", "sub"};
#if !defined(_WIN32)
    std::filesystem::create_directory_symlink(std::filesystem::u8path(folder),
                                              std::filesystem::u8path(folder + "/via"));
    before.push_back("via");
#endif
    std::vector<std::string> arguments = {"pairs", PAIRS};
    for (size_t i = 0; i < c.outputs.size(); i += 2) {
      arguments.insert(arguments.end(), {c.outputs[i], folder + "/" + c.outputs[i + 1]});
    }
    const ImportRun run = run_import(arguments);
    std::string message = c.message;
    for (size_t at = message.find('@'); at != std::string::npos; at = message.find('@', at + folder.size())) {
      message.replace(at, 1, folder);
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "yund-import: " + message + ": each output needs a file of its own\n");
    EXPECT_EQ(file_bytes(folder + "/films.txt"), "older films\n");
    std::vector<std::string> after = files_in(folder);
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
  }
}

// Older outputs are replaced whole, and nothing is left beside them.
TEST(ImportPairs, OlderOutputsAreReplaced) {
  const std::string folder = new_folder("replaced");
  write_file(folder + "/films.txt", "older films\n");
  write_file(folder + "/stars.txt", "older stars\n");
  const ImportRun run =
      run_import({"pairs", "--header", PAIRS, "-o", folder + "/films.txt", "--stars", folder + "/stars.txt"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(file_bytes(folder + "/films.txt"), expected("pairs-films.txt"));
  EXPECT_EQ(file_bytes(folder + "/stars.txt"), "Yund\nTamsu_Brono\nDorra\nKelvi\n_[Pilgo]\n_[Pilgo]_(2)\n");
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"films.txt", "stars.txt"}));
}

#if !defined(_WIN32)
// An output that cannot take the place of a folder of its name: the import
// fails, leaves its partial files nowhere, and every output put in place
// before it goes back to what it was, the older file or none.
TEST(ImportErrors, AnOutputThatCannotBePutInPlace) {
  struct Case {
    const char* what;
    const char* folder_named;  // the output that a folder stands in the place of
    const char* older_films;   // the films file there before, or null for none
  };
  const Case cases[] = {
      {"the films file", "films.txt", nullptr},
      {"the stars file, after an older films file", "stars.txt", "older films\n"},
      {"the stars file, where no films file was", "stars.txt", nullptr},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = new_folder("output-in-place-" + std::to_string(number++));
    const std::string in_the_way = folder + "/" + c.folder_named;
    std::filesystem::create_directories(std::filesystem::u8path(in_the_way));
    if (c.older_films != nullptr) write_file(folder + "/films.txt", c.older_films);
    const ImportRun run = run_import({"pairs", PAIRS, "-o", folder + "/films.txt", "--stars", folder + "/stars.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "yund-import: cannot write " + in_the_way + ": Is a directory\n");
    std::vector<std::string> left = {c.folder_named};
    if (c.older_films != nullptr) left = {"films.txt", "stars.txt"};
    EXPECT_EQ(files_in(folder), left);
    if (c.older_films != nullptr) {
      EXPECT_EQ(file_bytes(folder + "/films.txt"), c.older_films);
    }
  }
}

// Standard output that takes no byte: --help and --who end with status 1.
TEST(ImportErrors, StandardOutputThatFails) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "this system has no /dev/full, whose every write fails";
  const std::string err = scratch_path("import-err");
  const std::vector<std::string> help = {YUND_IMPORT_BINARY, "--help"};
  const std::vector<std::string> who = {YUND_IMPORT_BINARY,       "pairs", PAIRS,  "-o",
                                        scratch_path("full.txt"), "--who", "Dorra"};
  EXPECT_EQ(run_program(help, NULL_DEVICE, "/dev/full", err).status, 1);
  EXPECT_EQ(run_program(who, NULL_DEVICE, "/dev/full", err).status, 1);
  EXPECT_EQ(read_as_text(file_bytes(err)), "yund-import: could not write to standard output\n");
  expect_listed_in_manual(read_as_text(file_bytes(err)));
}

// A path can hold any byte but the zero byte on POSIX systems: one with a
// line feed and a marker in it still gives one header line, and a 0x1A in
// it (which yund takes as the end of the file) does not hide the marker.
TEST(ImportPairs, NoPathSplitsTheHeader) {
  const std::string folder = new_folder("odd-path");
  const std::string table = folder + "/a\n%%DATABASE\n[Fake] Film\x1A\t";
  write_file(table, "A Film\tSomeone\n");
  const std::string films = folder + "/films.txt";
  ASSERT_EQ(run_import({"pairs", table, "-o", films}).status, 0);
  const std::string written = file_bytes(films);
  EXPECT_NE(written.find("/a?%%DATABASE?[Fake] Film??: 1 row;"), std::string::npos) << written;
  EXPECT_EQ(body_of(written), "%%DATABASE\n[A_Film] Someone\n");
}
#endif

#if !defined(_WIN32)
// A stop signal while the outputs are written: the import takes back what it
// wrote, every temporary removed and the older files as they were, and ends
// as killed by that signal. The names table's temporary is made a named pipe
// that nothing reads, so that the import waits there with the films and
// stars files begun.
TEST(ImportErrors, AStopSignalLeavesNothingBehind) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    const std::string folder = new_folder("signal-" + std::to_string(number));
    write_file(folder + "/films.txt", "older films\n");
    write_file(folder + "/stars.txt", "older stars\n");
    const std::string table = folder + "/pairs.fifo";
    ASSERT_EQ(mkfifo(table.c_str(), 0600), 0);
    // A signal ignored when the import starts stays ignored in it, and a test
    // runner may have been started so: the import gets the default action.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    struct sigaction before {};
    sigaction(number, &default_action, &before);
    const int in = open(NULL_DEVICE, O_RDONLY | O_CLOEXEC);
    const int out = open(NULL_DEVICE, O_WRONLY | O_CLOEXEC);
    const pid_t child = start_program({YUND_IMPORT_BINARY, "pairs", table, "-o", folder + "/films.txt", "--stars",
                                       folder + "/stars.txt", "--names", folder + "/names.tsv"},
                                      in, out, out);
    sigaction(number, &before, nullptr);
    close(in);
    close(out);
    ASSERT_GT(child, 0);
    const std::string partial = "." + std::to_string(child) + ".partial";
    const std::string stall = folder + "/names.tsv" + partial;
    ASSERT_EQ(mkfifo(stall.c_str(), 0600), 0);
    // The table, once the import has opened it (no reader yet: ENXIO).
    int feed = -1;
    for (int i = 0; i < 1000 && feed < 0; ++i) {
      feed = open(table.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (feed < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(feed, 0) << std::strerror(errno);
    const std::string pairs = file_bytes(PAIRS);
    EXPECT_EQ(write(feed, pairs.data(), pairs.size()), static_cast<ssize_t>(pairs.size()));
    close(feed);
    const std::filesystem::path begun = std::filesystem::u8path(folder + "/stars.txt" + partial);
    for (int i = 0; i < 1000 && !std::filesystem::exists(begun); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(std::filesystem::exists(begun));
    kill(child, number);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      ADD_FAILURE() << "the import did not end within 10 s of the signal";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == number) << "wait status " << status;
    unlink(stall.c_str());
    unlink(table.c_str());
    std::vector<std::string> left = files_in(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"films.txt", "stars.txt"}));
    EXPECT_EQ(file_bytes(folder + "/films.txt"), "older films\n");
    EXPECT_EQ(file_bytes(folder + "/stars.txt"), "older stars\n");
  }
}
#endif

TEST(ImportErrors, CommandLineAndFiles) {
  const std::string missing = scratch_path("missing");
  const std::string films = scratch_path("films-from-bad-command.txt");
  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  };
  std::vector<Case> cases = {
      {{}, "no source: imdb or pairs (yund-import --help tells how)"},
      {{"csv", PAIRS, "-o", films}, "unknown source csv: imdb or pairs"},
      {{"pairs", PAIRS}, "no films file to write: give it with -o FILMS"},
      {{"pairs", PAIRS, "-o"}, "-o needs a value (yund-import --help lists the options)"},
      {{"pairs", PAIRS, "-o", films, "--frobnicate"},
       "unknown option --frobnicate (yund-import --help lists the options)"},
      // A value after "=" only for long options, and only for those that take one.
      {{"pairs", PAIRS, "-o=" + films}, "unknown option -o=" + films + " (yund-import --help lists the options)"},
      {{"pairs", PAIRS, "-o", films, "--header=no"},
       "unknown option --header=no (yund-import --help lists the options)"},
      {{"pairs", PAIRS, PAIRS, "-o", films}, "pairs takes one table, not 2 operands"},
      {{"imdb", IMDB, IMDB, "-o", films}, "imdb takes a folder or the three tables, not 2 operands"},
      {{"pairs", PAIRS, "-o", films, "--adult"}, "--kinds and --adult are for IMDb's tables"},
      {{"pairs", PAIRS, "-o", films, "--kinds", "movie"}, "--kinds and --adult are for IMDb's tables"},
      {{"imdb", IMDB, "-o", films, "--adult=yes"}, "unknown option --adult=yes (yund-import --help lists the options)"},
      // A lone "-" is an operand, and so is every word after "--".
      {{"pairs", "-", "-o", films}, "cannot open -: No such file or directory"},
      {{"pairs", "-o", films, "--", "-x"}, "cannot open -x: No such file or directory"},
      {{"imdb", IMDB, "-o", films, "--header"}, "--header is for a table of pairs; IMDb's tables always have one"},
      {{"imdb", IMDB, "-o", films, "--kinds", ","}, "--kinds names no title type"},
      {{"pairs", PAIRS, "-o", films, "--ask", "Yund"},
       "--ask names people for a stars file: give it with --stars STARS"},
      {{"pairs", missing, "-o", films}, "cannot open " + missing + ": No such file or directory"},
      {{"imdb", FIXTURES, "-o", films}, "no title.basics.tsv.gz or title.basics.tsv in " + FIXTURES},
      {{"pairs", PAIRS, "-o", missing + "/films.txt"},
       "cannot write " + missing + "/films.txt: No such file or directory"},
  };
#if !defined(_WIN32)
  // A folder opens as a file here, and fails at its first read: not taken
  // for an empty table or for bad gzip data.
  cases.push_back({{"pairs", FIXTURES, "-o", films}, FIXTURES + ":1: cannot read the file: Is a directory"});
  cases.push_back({{"imdb", IMDB + "/title.basics.tsv", IMDB, IMDB + "/name.basics.tsv", "-o", films},
                   IMDB + ":1: cannot read the file: Is a directory"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ImportRun run = run_import(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "yund-import: " + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(films)));
  }
  const ImportRun help = run_import({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: yund-import imdb", 0), 0u) << help.output;
}

// The manual page's OPTIONS are the options --help lists, and its SYNOPSIS
// has a line for each usage line.
TEST(ImportDocuments, TheManualPageGivesEveryOption) {
  const ImportRun help = run_import({"--help"});
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> listed;
  static const std::regex option_line("^  (-[-a-z]+)(, (-[-a-z]+))?");
  std::smatch found;
  for (size_t at = 0; at < help.output.size();) {
    const size_t end = std::min(help.output.find('\n', at), help.output.size());
    const std::string line = help.output.substr(at, end - at);
    at = end + 1;
    if (!std::regex_search(line, found, option_line)) continue;
    for (const size_t group : {size_t{1}, size_t{3}}) {
      if (found[group].matched) listed.push_back(found[group].str());
    }
  }
  std::vector<std::string> manual;
  for (const ManualEntry& entry : manual_entries(MANUAL, "OPTIONS")) {
    for (const std::string& tag : entry.tags) {
      for (const RoffPiece& piece : roff_pieces(tag)) {
        if (piece.italic || piece.text.rfind('-', 0) != 0) continue;
        manual.push_back(piece.text.substr(0, piece.text.find(' ')));
      }
    }
  }
  std::sort(listed.begin(), listed.end());
  std::sort(manual.begin(), manual.end());
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(manual, listed);
  // As many ways of calling it for each source as the usage lines have.
  const auto count = [](const std::string& text, const std::string& words) {
    int times = 0;
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++times;
    return times;
  };
  for (const std::string& source : {std::string("imdb"), std::string("pairs")}) {
    EXPECT_EQ(count(manual_section_text("SYNOPSIS"), ".B yund-import " + source + "\n"),
              count(help.output, " yund-import " + source + " "))
        << source;
  }
}

#if !defined(_WIN32)
// Feeds a table of pairs through a named pipe, pausing in the middle for
// longer than the delay before progress shows, then `tail`, with standard
// error on a pseudo-terminal or on a pipe; what arrived on standard error
// when the import ends with `status`. The pipe's path goes to *fifo_path.
std::string progress_seen(bool terminal, const std::string& tail = "", int status = 0,
                          std::string* fifo_path = nullptr) {
  const std::string fifo = scratch_path(terminal ? "progress-terminal.fifo" : "progress-pipe.fifo");
  if (fifo_path != nullptr) *fifo_path = fifo;
  if (mkfifo(fifo.c_str(), 0600) != 0) return "(no fifo)";
  int error_read = -1;
  int error_write = -1;
  if (terminal) {
    error_read = posix_openpt(O_RDWR | O_NOCTTY);
    if (error_read < 0 || grantpt(error_read) != 0 || unlockpt(error_read) != 0) return "(no pseudo-terminal)";
    error_write = open(ptsname(error_read), O_RDWR | O_NOCTTY);
  } else {
    int ends[2];
    if (pipe(ends) != 0) return "(no pipe)";
    error_read = ends[0];
    error_write = ends[1];
  }
  fcntl(error_read, F_SETFD, FD_CLOEXEC);
  const int in = open(NULL_DEVICE, O_RDONLY | O_CLOEXEC);
  const int out = open(NULL_DEVICE, O_WRONLY | O_CLOEXEC);
  const pid_t child = start_program({YUND_IMPORT_BINARY, "pairs", fifo, "-o", scratch_path("progress.txt")}, in, out,
                                    error_write);
  close(error_write);
  close(in);
  close(out);
  std::string rows;
  for (int i = 0; i < 10000; ++i) rows += "Film " + std::to_string(i / 10) + "\tStar " + std::to_string(i % 977) + "\n";
  const int feed = open(fifo.c_str(), O_WRONLY);
  (void)!write(feed, rows.data(), rows.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  (void)!write(feed, rows.data(), rows.size());
  (void)!write(feed, tail.data(), tail.size());
  close(feed);
  std::string seen;
  char chunk[4096];
  for (;;) {
    const ssize_t count = read(error_read, chunk, sizeof chunk);
    if (count <= 0) break;  // end of the pipe; on a terminal, EIO once the child is gone
    seen.append(chunk, static_cast<size_t>(count));
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  close(error_read);
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != status) return "(import ended otherwise)";
  return seen;
}
#endif

TEST(ImportProgress, OnATerminalOnly) {
#if defined(_WIN32)
  GTEST_SKIP() << "the named pipe and pseudo-terminal are POSIX calls";
#else
  const std::string terminal = progress_seen(true);
  // Rewritten in place, and the last count kept on its line (the terminal
  // writes LF as CR LF).
  EXPECT_EQ(terminal.rfind("\r", 0), 0u) << terminal;
  EXPECT_NE(terminal.find(": 20000 lines\r\n"), std::string::npos) << terminal;
  EXPECT_EQ(progress_seen(false), "");
#endif
}

// A stop while a progress line stands on the terminal: the message starts on
// a line of its own, not after the count.
TEST(ImportProgress, AStopStartsOnALineOfItsOwn) {
#if defined(_WIN32)
  GTEST_SKIP() << "the named pipe and pseudo-terminal are POSIX calls";
#else
  std::string fifo;
  const std::string terminal = progress_seen(true, "A\tB\tC\n", 1, &fifo);
  const std::string message = "yund-import: " + fifo + ":20001: 3 fields where a pair has 2 (film, performer)\r\n";
  const size_t at = terminal.find(message);
  ASSERT_NE(at, std::string::npos) << terminal;
  EXPECT_EQ(terminal.substr(at), message);
  EXPECT_EQ(terminal.substr(at >= 7 ? at - 7 : 0, 7), "lines\r\n") << terminal;
#endif
}
