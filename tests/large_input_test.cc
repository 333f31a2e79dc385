// Inputs far larger than the fixed tables: the built tool must read them whole
// and give the report the model gives, in memory that grows with the archive's
// names, films and cast entries and not with header lines, skipped tokens or
// empty lines. Each run's peak resident set size is measured: under 40 MB (a
// full archive within the fixed tables takes about 30) plus what the case's
// own contents may take. And a small archive costs what it holds: little more
// than the process itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reference_run.h"
#include "test_support.h"

namespace {

[[maybe_unused]] constexpr long PEAK_LIMIT_KB = 40 * 1024;  // unused where a sanitizer makes the figures meaningless

struct MeasuredRun {
  int status;          // exit status, -1 when yund did not exit normally
  std::string output;  // standard output
  std::string errors;  // standard error
  long peak_kb;        // peak resident set (working set on Windows) of the yund process, KiB
};

// run_tool with yund's peak memory measured: on Windows by the runner, which
// reads the peak working set of the running process; elsewhere through
// yund_peak_rss_probe.
MeasuredRun run_measured(const std::vector<std::string>& operands) {
  const std::string out_path = scratch_path("stdout");
  const std::string err_path = scratch_path("stderr");
  const std::string report_path = scratch_path("peak");
#if defined(_WIN32)
  std::vector<std::string> words = {YUND_BINARY};
#else
  std::vector<std::string> words = {YUND_PEAK_RSS_PROBE, report_path, YUND_BINARY};
#endif
  words.insert(words.end(), operands.begin(), operands.end());
  const ProgramEnd end = run_program(words, NULL_DEVICE, out_path, err_path);
  MeasuredRun run{end.status, read_as_text(file_bytes(out_path)), read_as_text(file_bytes(err_path)), end.peak_kb};
#if !defined(_WIN32)
  if (std::sscanf(file_bytes(report_path).c_str(), "%d %ld", &run.status, &run.peak_kb) != 2) {
    ADD_FAILURE() << "the probe wrote no report (status " << end.status << ")";
  }
#endif
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  std::remove(report_path.c_str());
  return run;
}

// The peak-memory figures of one test. Each one that could be read is held
// to its bound; one that could not (Wine tells a peak working set only for a
// live process, and a short run can end before the runner first looks)
// neither passes nor fails: the test checks all the others and then ends as
// skipped, naming it.
struct PeakFigures {
  std::vector<std::string> unread;  // what each figure that could not be read measured

  // growth_kb: what the input's own contents may add to the fixed tables' 40 MB.
  void expect_bounded(const MeasuredRun& run, const char* what, long growth_kb = 0) {
    if (run.peak_kb <= 0) {
      std::printf("[ peak RSS ] unread     %s\n", what);
      unread.push_back(what);
      return;
    }
    std::printf("[ peak RSS ] %6ld KB  %s\n", run.peak_kb, what);
#if defined(YUND_UNDER_SANITIZER)
    // The sanitizer's shadow memory and quarantine make the figure meaningless.
    (void)growth_kb;
#else
    EXPECT_LT(run.peak_kb, PEAK_LIMIT_KB + growth_kb) << what;
#endif
  }

  // Last in the test: the skip, when any figure could not be read.
  void skip_if_any_unread() const {
    if (unread.empty()) return;
    std::string named;
    for (const std::string& what : unread) named += (named.empty() ? "" : "; ") + what;
    GTEST_SKIP() << unread.size() << " peak memory figure(s) could not be read: " << named;
  }
};

// Appends `count` copies of `unit` to the file at path, in blocks of about a megabyte.
void append_repeated(const std::string& path, const std::string& unit, long count) {
  FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  const long per_block = std::max(1L, (1L << 20) / static_cast<long>(unit.size()));
  std::string block;
  for (long i = 0; i < per_block; ++i) block += unit;
  for (long done = 0; done < count; done += per_block) {
    const long now = std::min(per_block, count - done);
    ASSERT_EQ(std::fwrite(block.data(), unit.size(), static_cast<size_t>(now), file), static_cast<size_t>(now));
  }
  ASSERT_EQ(std::fclose(file), 0);
}

void append_bytes(const std::string& path, const std::string& bytes) { append_repeated(path, bytes, 1); }

// Deletes a generated input when the test leaves its scope, passed or failed.
struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() { std::remove(path.c_str()); }
};

}  // namespace

TEST(SmallArchive, KeepsLittleMoreResidentThanTheProcessItself) {
#if defined(_WIN32)
  GTEST_SKIP() << "a working set on Windows, or under Wine, holds far more than the tool's own tables";
#elif defined(YUND_UNDER_SANITIZER)
  GTEST_SKIP() << "the sanitizer's shadow memory makes the figure meaningless";
#else
  // Where the kernel puts large pages everywhere, what a run keeps resident
  // is its choice, not the tool's.
  if (std::strstr(file_bytes("/sys/kernel/mm/transparent_hugepage/enabled").c_str(), "[always]") != nullptr) {
    GTEST_SKIP() << "transparent large pages are on for all memory";
  }
  // The example's six stars and four films against a run that reads nothing
  // (the usage message): preparing the whole 18 MB link matrix, or a large
  // page for any table of theirs, would show as megabytes.
  const std::string examples = std::string(YUND_SOURCE_DIR) + "/examples/";
  const MeasuredRun usage = run_measured({});
  const MeasuredRun example = run_measured({examples + "films.txt", examples + "stars.txt"});
  std::printf("[ peak RSS ] %6ld KB  the usage message\n[ peak RSS ] %6ld KB  the example\n", usage.peak_kb,
              example.peak_kb);
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(example.status, 0);
  EXPECT_GT(usage.peak_kb, 0);
  EXPECT_LT(example.peak_kb, usage.peak_kb + 1024);
#endif
}

TEST(LargeInput, AGiganticHeaderLineIsSkippedInBoundedMemory) {
  // 300 MB of one header line that ends in the marker's bytes, so it must not
  // pass for the marker; then the same file with a real marker and a small body.
  const std::string films = scratch_path("gigantic-header");
  const std::string stars = path_with("Tamsu\nHulle\n");
  const RemovedAtEnd removed[] = {{films}, {stars}};
  append_repeated(films, std::string(1 << 20, 'h'), 300);
  append_bytes(films, "%%DATABASE\n");

  PeakFigures figures;
  const MeasuredRun no_marker = run_measured({films, stars});
  EXPECT_EQ(no_marker.status, 1);
  EXPECT_EQ(no_marker.output, "No %%DATABASE line in film file " + films + "\n");
  EXPECT_EQ(no_marker.errors, "");
  figures.expect_bounded(no_marker, "300 MB header line, no marker");

  append_bytes(films, "%%DATABASE\n[Orchid_Ferry] Yund Tamsu Brono\n");
  const MeasuredRun with_body = run_measured({films, stars});
  EXPECT_EQ(with_body.status, 0);
  EXPECT_EQ(report_part(with_body.output), report_header("Yund") +
                                               "yund (Tamsu) = 1\n  [Orchid_Ferry] (1)\t*Yund\t+Tamsu\t Brono\n\n"
                                               "yund (Hulle) = Infinity\n\n");
  EXPECT_EQ(with_body.errors, "");
  figures.expect_bounded(with_body, "300 MB header line, then marker and body");
  figures.skip_if_any_unread();
}

TEST(LargeInput, AGiganticTokenBeforeTheFirstFilmIsSkippedInBoundedMemory) {
  // 200 MB of one star token before any film: it joins no cast, so none of
  // it is kept, whether the body is read ahead by a thread or not.
  const std::string films = scratch_path("gigantic-stray-token");
  const std::string stars = path_with("Tamsu\n");
  const RemovedAtEnd removed[] = {{films}, {stars}};
  append_bytes(films, "%%DATABASE\n");
  append_repeated(films, std::string(1 << 20, 's'), 200);
  append_bytes(films, "\n[Orchid_Ferry] Yund Tamsu\n");
  const MeasuredRun run = run_measured({films, stars});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(report_part(run.output),
            report_header("Yund") + "yund (Tamsu) = 1\n  [Orchid_Ferry] (1)\t*Yund\t+Tamsu\n\n");
  EXPECT_EQ(run.errors, "");
  PeakFigures figures;
  figures.expect_bounded(run, "200 MB star token before the first film");
  figures.skip_if_any_unread();
}

TEST(LargeInput, ManyTokensAndHugeNames) {
  // A million tokens or lines each, or one name of 50 MB: far past every fixed
  // table, so the report comes from tables grown to fit, and must be the
  // model's. Tokens and lines that ask for nothing to be kept (stars before the
  // first film, empty lines) must cost no memory.
  constexpr int MILLION = 1000000;
  const auto repeat = [](int count, const auto& piece) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece(i);
    return text;
  };
  const auto n = [](int i) { return std::to_string(i); };
  // growth_mb: about 64 bytes for each film, cast entry, distinct name and
  // stars line, and three times the longest name, rounded up.
  struct Case {
    const char* what;
    std::string body;   // after the marker line
    std::string stars;  // the stars file
    long growth_mb;
  };
  const Case cases[] = {
      {"a million films", repeat(MILLION, [&](int i) { return "[F" + n(i) + "] Yund S\n"; }), "S\nYund\n", 220},
      {"a million empty films", repeat(MILLION, [](int) { return std::string("[] "); }), "", 72},
      {"one cast of a million stars", "[Crowd]" + repeat(MILLION, [&](int i) { return " S" + n(i); }), "S1\n", 150},
      {"one cast of the centre a million times", "[Crowd]" + repeat(MILLION, [](int) { return std::string(" Yund"); }),
       "Yund\n", 72},
      {"a million distinct stars in pairs",
       repeat(MILLION / 2, [&](int i) { return "[F" + n(i) + "] A" + n(i) + " B" + n(i) + "\n"; }), "B499999\nA0\n",
       190},
      {"a million star tokens before the first film",
       repeat(MILLION, [&](int i) { return "Stray" + n(i) + " "; }) + "\n[A] Yund Tamsu\n", "Tamsu\nStray7\n", 0},
      {"a million distinct names in the stars file", "[A] Yund Tamsu\n",
       repeat(MILLION, [&](int i) { return "Q" + n(i) + "\n"; }), 150},
      {"a million lines of one name", "[A] Yund Tamsu\n", repeat(MILLION, [](int) { return std::string("Tamsu\n"); }),
       72},
      {"a 50 MB star name", "[A] Yund " + std::string(50 << 20, 's'), std::string(50 << 20, 's') + "\n", 150},
      {"a 50 MB stars line", "[A] Yund Tamsu\n", "Tamsu\n" + std::string(50 << 20, 'q') + "\n", 150},
      {"a million empty lines, LF and CR LF", "[A] Yund Tamsu\n",
       repeat(MILLION / 2, [](int) { return std::string("\n\r\n"); }) + "Tamsu", 0},
  };
  PeakFigures figures;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string films_bytes = "%%DATABASE\n" + c.body;
    const std::string films = path_with(films_bytes);
    const std::string stars = path_with(c.stars);
    const RemovedAtEnd removed[] = {{films}, {stars}};
    const MeasuredRun run = run_measured({films, stars});
    EXPECT_EQ(run.status, 0);
    const ReferenceResult model = reference_run(films_bytes, c.stars, nullptr, films);
    ASSERT_FALSE(model.stopped);
    expect_same_text(report_part(run.output), model.report, "the report against the model's");
    EXPECT_EQ(run.errors, "");
    figures.expect_bounded(run, c.what, c.growth_mb * 1024);
  }
  figures.skip_if_any_unread();
}
