// How the report reaches standard output: the kept copies of casts and link
// lines against text written afresh, every kind of standard output, failed
// writes, and the memory a report of the longest names may take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/tables.h"
#include "report/result_report.h"
#include "search/separation_search.h"
#include "test_support.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// A name of exactly `length` bytes, distinct for every `seed`.
std::string long_name(char prefix, int seed, size_t length) {
  const std::string tail = std::to_string(seed);
  return std::string(1, prefix) + std::string(length - 1 - tail.size(), static_cast<char>('a' + seed % 26)) + tail;
}

std::string link_line(const std::string& film, const std::vector<std::string>& cast, const std::string& farther,
                      const std::string& nearer, int number) {
  std::string line =
      padded_title(film) + " (" + std::to_string(number) + ")";
  for (const std::string& member : cast)
    line += (member == farther ? "\t+" : member == nearer ? "\t*" : "\t ") + member;
  return line + "\n";
}

// Films whose casts share 47 names of 1023 bytes, so that every link line is
// about 48 KB and a few dozen of them fill what the report keeps of casts
// and lines. For each i below `stars`:
//   [Fi] Ci ... Yund      Ci is one link from the centre through a film of its own;
//   [Gi] Ai ... Bi Yund   Ai and Bi are both linked through Gi, each with its own marks;
//   [Hi] Di Ci            Di is two links out, its entry ending in Ci's line again.
// The stars file asks A0 first, then every Ci, then B0 (G0 kept before the
// reserve filled, shown again after), the other Ai and Bi (films first shown
// after it filled, shown twice), every Di, and C0, C(last) and A0 once more.
struct LongCastRun {
  std::string films;   // the whole films file
  std::string stars;   // the whole stars file
  std::string report;  // the report it must give
};

LongCastRun long_cast_run(int stars) {
  std::vector<std::string> fillers;
  for (int i = 0; i < 47; ++i) fillers.push_back(long_name('x', i, 1023));
  const auto name = [](const char* letter, int i) { return letter + std::to_string(i); };
  const auto cast_of = [&fillers](std::vector<std::string> first, std::vector<std::string> last) {
    first.insert(first.end(), fillers.begin(), fillers.end());
    first.insert(first.end(), last.begin(), last.end());
    return first;
  };
  LongCastRun run;
  run.films = "%%DATABASE\n";
  std::vector<std::string> entry_c, entry_a, entry_b, entry_d;
  std::vector<std::string> films_f, films_g, films_h;
  for (int i = 0; i < stars; ++i) {
    const std::string c = name("C", i), a = name("A", i), b = name("B", i), d = name("D", i);
    const std::vector<std::string> f_cast = cast_of({c}, {"Yund"});
    const std::vector<std::string> g_cast = cast_of({a}, {b, "Yund"});
    const std::vector<std::string> h_cast = {d, c};
    const std::string f = name("[F", i) + "]", g = name("[G", i) + "]", h = name("[H", i) + "]";
    const auto film_line = [](const std::string& film, const std::vector<std::string>& cast) {
      std::string line = film;
      for (const std::string& member : cast) line += " " + member;
      return line + "\n";
    };
    films_f.push_back(film_line(f, f_cast));
    films_g.push_back(film_line(g, g_cast));
    films_h.push_back(film_line(h, h_cast));
    const std::string c_line = link_line(f, f_cast, c, "Yund", 1);
    entry_c.push_back("yund (" + c + ") = 1\n" + c_line + "\n");
    entry_a.push_back("yund (" + a + ") = 1\n" + link_line(g, g_cast, a, "Yund", 1) + "\n");
    entry_b.push_back("yund (" + b + ") = 1\n" + link_line(g, g_cast, b, "Yund", 1) + "\n");
    entry_d.push_back("yund (" + d + ") = 2\n" + link_line(h, h_cast, d, c, 2) + c_line + "\n");
  }
  for (const auto* films : {&films_f, &films_g, &films_h})
    for (const std::string& line : *films) run.films += line;
  std::vector<std::pair<std::string, std::string>> asked;  // star, its entry
  asked.push_back({"A0", entry_a[0]});
  for (int i = 0; i < stars; ++i) asked.push_back({name("C", i), entry_c[static_cast<size_t>(i)]});
  asked.push_back({"B0", entry_b[0]});
  for (int i = 1; i < stars; ++i) asked.push_back({name("A", i), entry_a[static_cast<size_t>(i)]});
  for (int i = 1; i < stars; ++i) asked.push_back({name("B", i), entry_b[static_cast<size_t>(i)]});
  for (int i = 0; i < stars; ++i) asked.push_back({name("D", i), entry_d[static_cast<size_t>(i)]});
  asked.push_back({"C0", entry_c[0]});
  asked.push_back({name("C", stars - 1), entry_c[static_cast<size_t>(stars - 1)]});
  asked.push_back({"A0", entry_a[0]});
  run.report = report_header("Yund");
  for (const auto& [star, entry] : asked) {
    run.stars += star + "\n";
    run.report += entry;
  }
  return run;
}

class ReportOutput : public ::testing::Test {
 protected:
  void SetUp() override { reset_tables(nullptr); }
};

}  // namespace

TEST_F(ReportOutput, KeptAndFreshTextAgreeOnceTheReservesAreFull) {
  // 100 stars of each kind give about 10 MB of distinct lines and as much
  // of distinct casts, well past the few megabytes the report keeps.
  const LongCastRun run = long_cast_run(100);
  const ToolRun tool = run_tool({path_with(run.films), path_with(run.stars)});
  EXPECT_EQ(tool.status, 0);
  const std::string report = report_part(tool.output);
  ASSERT_EQ(report.size(), run.report.size()) << report.substr(0, 200);
  // Compared entry by entry, so a failure names the first entry that differs.
  size_t at = 0;
  while (at < run.report.size()) {
    size_t end = run.report.find("\n\nyund (", at);
    end = end == std::string::npos ? run.report.size() : end + 2;
    ASSERT_EQ(report.compare(at, end - at, run.report, at, end - at), 0)
        << "entry at byte " << at << ": " << run.report.substr(at, 20);
    at = end;
  }
}

#if !defined(_WIN32)
namespace {

enum class Sink { REGULAR_FILE, PIPE, TERMINAL };

// Runs the built yund with `operands`, standard input from /dev/null and
// standard error to a scratch file, standard output into a regular file, a
// pipe or a pseudo-terminal in raw mode (no line-end translation), and
// returns all it wrote.
ToolRun run_into(Sink sink, const std::vector<std::string>& operands) {
  int child_out = -1;
  int parent_in = -1;
  const std::string out_path = scratch_path("stdout");
  const std::string err_path = scratch_path("stderr");
  if (sink == Sink::REGULAR_FILE) {
    child_out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } else if (sink == Sink::PIPE) {
    int ends[2];
    if (pipe(ends) != 0) return {-1, "", "pipe failed", ""};
    parent_in = ends[0];
    child_out = ends[1];
  } else {
    parent_in = posix_openpt(O_RDWR | O_NOCTTY);
    if (parent_in < 0 || grantpt(parent_in) != 0 || unlockpt(parent_in) != 0) return {-1, "", "no pseudo-terminal", ""};
    child_out = open(ptsname(parent_in), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    tcgetattr(child_out, &mode);
    cfmakeraw(&mode);
    tcsetattr(child_out, TCSANOW, &mode);
  }
  if (parent_in >= 0) fcntl(parent_in, F_SETFD, FD_CLOEXEC);  // the reading end stays with this process
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int errors = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> words = {YUND_BINARY};
  words.insert(words.end(), operands.begin(), operands.end());
  const pid_t child = start_program(words, input, child_out, errors);
  for (const int descriptor : {input, child_out, errors}) {
    if (descriptor >= 0) close(descriptor);
  }
  std::string output;
  if (parent_in >= 0) {
    // Drained while yund runs, so a full pipe or terminal never stalls it;
    // a terminal whose other end has closed reads as EIO, not end of file.
    char chunk[1 << 16];
    ssize_t got;
    while ((got = read(parent_in, chunk, sizeof chunk)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      output.append(chunk, static_cast<size_t>(got));
    }
    close(parent_in);
  }
  int wait_status = 0;
  if (child < 0 || waitpid(child, &wait_status, 0) != child) return {-1, output, file_bytes(err_path), output};
  if (sink == Sink::REGULAR_FILE) output = file_bytes(out_path);
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, output, file_bytes(err_path), output};
}

// Writes the report to `stream` as standard output, between text already
// buffered on it and text written after.
void report_through(FILE* stream) {
  FILE* const saved = stdout;
  stdout = stream;
  std::fputs("<before>", stdout);
  print_report();
  std::fputs("<after>", stdout);
  stdout = saved;
}

}  // namespace
#endif

TEST_F(ReportOutput, EveryKindOfStandardOutputGetsTheReportThenTheSummary) {
#if defined(_WIN32)
  GTEST_SKIP() << "pipes and pseudo-terminals are driven through POSIX calls here";
#else
  // About 6 MB of report: several blocks, kept text filled, some lines
  // written afresh.
  const LongCastRun run = long_cast_run(30);
  const std::vector<std::string> operands = {path_with(run.films), path_with(run.stars)};
  const struct {
    const char* what;
    Sink sink;
  } cases[] = {{"a regular file", Sink::REGULAR_FILE}, {"a pipe", Sink::PIPE}, {"a terminal", Sink::TERMINAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun tool = run_into(c.sink, operands);
    EXPECT_EQ(tool.status, 0);
    EXPECT_EQ(tool.errors, "");
    // The report compared as it is, only the summary masked: a regular
    // expression over megabytes is slow in a sanitizer build.
    EXPECT_TRUE(tool.output.compare(0, run.report.size(), run.report) == 0)
        << tool.output.size() << " bytes, " << run.report.size() << " of report expected";
    EXPECT_EQ(mask_timings(tool.output.substr(std::min(run.report.size(), tool.output.size()))), MASKED_SUMMARY);
  }
#endif
}

TEST_F(ReportOutput, AFailedWriteInTheMiddleOfTheReportIsStatusOne) {
  FILE* const full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "this system has no /dev/full, whose every write fails";
  std::fclose(full);
  const LongCastRun run = long_cast_run(30);
  const ToolRun tool = run_tool({path_with(run.films), path_with(run.stars)}, "/dev/null", "/dev/full");
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.errors, "yund: could not write to standard output\n");
}

TEST_F(ReportOutput, AWriteThatFailsOnceInTheMiddleIsStatusOne) {
#if defined(_WIN32)
  GTEST_SKIP() << "non-blocking pipes are driven through POSIX calls here";
#else
  // Standard output is a non-blocking pipe whose reader lags: once the pipe
  // is full a write of the report fails, then the pipe is made blocking and
  // drained, so later writes and the final flush succeed and only the
  // stream's error flag can tell of the lost text. A run whose report ended
  // before the pipe was drained has its flush fail too, and is tried again.
  const LongCastRun run = long_cast_run(100);
  const std::vector<std::string> words = {YUND_BINARY, path_with(run.films), path_with(run.stars)};
  bool flushed = false;  // whether a run's final flush got through
  for (int attempt = 0; attempt < 10 && !flushed; ++attempt) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    for (const int end : ends) fcntl(end, F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string err_path = scratch_path("stderr");
    const int errors = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = start_program(words, input, ends[1], errors);
    close(input);
    close(errors);
    // Until the pipe is full, then a little longer.
    pollfd room = {ends[1], POLLOUT, 0};
    for (int waited = 0; waited < 100000 && poll(&room, 1, 0) == 1; ++waited) usleep(100);
    usleep(2000);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
    close(ends[1]);
    std::string output;
    char chunk[1 << 16];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      output.append(chunk, static_cast<size_t>(got));
    }
    close(ends[0]);
    int wait_status = 0;
    ASSERT_EQ(waitpid(child, &wait_status, 0), child);
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 1);
    EXPECT_EQ(file_bytes(err_path), "yund: could not write to standard output\n");
    EXPECT_LT(output.size(), run.report.size()) << "no write failed";
    // A run whose summary was lost along with report text is tried again too.
    const size_t summary = output.rfind("Initialization:\t");
    flushed = summary != std::string::npos && mask_timings(output.substr(summary)) == MASKED_SUMMARY;
  }
  EXPECT_TRUE(flushed) << "no run's final flush got through, so the test could not tell a lost error flag";
#endif
}

TEST_F(ReportOutput, AMemoryStreamWithoutADescriptorGetsEveryByteInOrder) {
#if defined(_WIN32)
  GTEST_SKIP() << "open_memstream and fmemopen are POSIX";
#else
  const LongCastRun run = long_cast_run(30);
  load_inputs(run.films, run.stars);
  run_search();

  char* text = nullptr;
  size_t length = 0;
  FILE* memory = open_memstream(&text, &length);
  ASSERT_NE(memory, nullptr);
  ASSERT_EQ(fileno(memory), -1);
  report_through(memory);
  EXPECT_EQ(std::fflush(memory), 0);
  EXPECT_FALSE(std::ferror(memory));
  std::fclose(memory);
  const std::string captured(text, length);
  std::free(text);
  EXPECT_TRUE(captured == "<before>" + run.report + "<after>") << captured.size() << " bytes captured";

  // A fixed buffer far smaller than the report: the report itself must leave
  // the stream in error, which is what turns a run into status 1.
  static char small[4096];
  FILE* const full = fmemopen(small, sizeof small, "w");
  ASSERT_NE(full, nullptr);
  FILE* const saved = stdout;
  stdout = full;
  print_report();
  stdout = saved;
  EXPECT_TRUE(std::ferror(full));
  std::fclose(full);
#endif
}

TEST_F(ReportOutput, TheLongestNamesEverywhereStayInBoundedMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "the peak memory probe is POSIX";
#elif defined(YUND_UNDER_SANITIZER)
  GTEST_SKIP() << "the sanitizer's shadow memory makes the figure meaningless";
#else
  // Every name 1023 bytes, the centre's too: 3000 films of 50, 2999 stars
  // asked about, each one link out. The report (about 160 MB) fills both
  // reserves many times over, and the films file is 153 MB; the tables need
  // about 37 MB (the link matrix 18 of it), and machines differ by a few MB in
  // what the same run keeps resident, so the run must stay under 56 MB: far
  // below what holding either file or the report whole would take.
  const std::string centre = long_name('c', 0, 1023);
  std::string films = "%%DATABASE\n";
  for (int f = 0; f < MAX_FILMS; ++f) {
    films += long_name('[', f, 1022) + "]" + " " + centre;
    for (int j = 0; j < MAX_CAST - 1; ++j)
      films += " " + long_name('s', 1 + (f * (MAX_CAST - 1) + j) % (MAX_STARS - 1), 1023);
    films += "\n";
  }
  std::string stars;
  for (int s = 1; s < MAX_STARS; ++s) stars += long_name('s', s, 1023) + "\n";
  const std::string films_file = path_with(films);
  films.clear();
  films.shrink_to_fit();
  const std::string peak_path = scratch_path("peak");
  const std::string err_path = scratch_path("stderr");
  run_program({YUND_PEAK_RSS_PROBE, peak_path, YUND_BINARY, films_file, path_with(stars), centre}, "/dev/null",
              "/dev/null", err_path);
  std::remove(films_file.c_str());
  int status = -1;
  long peak_kb = -1;
  ASSERT_EQ(std::sscanf(file_bytes(peak_path).c_str(), "%d %ld", &status, &peak_kb), 2);
  std::printf("[ peak RSS ] %6ld KB  longest names everywhere\n", peak_kb);
  EXPECT_EQ(status, 0) << file_bytes(err_path);
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 56 * 1024);
#endif
}
