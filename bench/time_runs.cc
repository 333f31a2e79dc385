// Runs a program several times and measures each run as a whole process: wall
// time from before the fork to the reaped exit on the monotonic clock, and the
// peak resident set that wait4 reports for the child.
//
//   time_runs [--phases] RUNS OUTPUT PROGRAM [ARGUMENT...]
//
// Every run gets /dev/null as standard input and OUTPUT, truncated first, as
// standard output; standard error is passed through. One untimed run comes
// first, to warm the file cache. Prints one line:
//
//   WALL_SECONDS WALL_SPREAD PEAK_RSS_KIB OUTPUT_BYTES [INITIALIZATION CALCULATION OUTPUT]
//
// the median wall time, the distance between the first and third quartile of
// the wall times (how much the runs disagree), the largest peak RSS of the
// timed runs, and the size of OUTPUT after the last run. With --phases, OUTPUT must be a file: the three
// phase figures that yund prints in its timing summary are read back after
// every run, and their medians follow.
//
// Exits 1, after a message on standard error, when a run cannot be started,
// ends on a signal or exits with a status other than 0.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Run {
  double seconds;
  long peak_rss_kib;
};

double now_seconds() {
  timespec stamp{};
  clock_gettime(CLOCK_MONOTONIC, &stamp);
  return static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_nsec) * 1e-9;
}

[[noreturn]] void fail(const char* what, const char* detail) {
  std::fprintf(stderr, "time_runs: %s%s\n", what, detail);
  std::exit(1);
}

Run run_once(char** command, const char* output_path) {
  const double start = now_seconds();
  const pid_t child = fork();
  if (child < 0) fail("cannot fork: ", std::strerror(errno));
  if (child == 0) {
    const int input = open("/dev/null", O_RDONLY);
    const int output = open(output_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0) _exit(126);
    close(input);
    close(output);
    execv(command[0], command);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) fail("wait4 failed: ", std::strerror(errno));
  const double seconds = now_seconds() - start;
  if (WIFSIGNALED(status)) fail("ended on signal ", strsignal(WTERMSIG(status)));
  if (WEXITSTATUS(status) == 126) fail("cannot open the standard streams for ", command[0]);
  if (WEXITSTATUS(status) == 127) fail("cannot run ", command[0]);
  if (WEXITSTATUS(status) != 0) {
    const std::string code = std::to_string(WEXITSTATUS(status));
    fail((std::string(command[0]) + " exited with status ").c_str(), code.c_str());
  }
  return Run{seconds, usage.ru_maxrss};
}

long file_size(const char* path) {
  struct stat facts {};
  if (stat(path, &facts) != 0) return 0;
  return S_ISREG(facts.st_mode) ? static_cast<long>(facts.st_size) : 0;
}

// The three phase figures from the timing summary at the end of the file.
void read_phases(const char* path, double figures[3]) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) fail("cannot read ", path);
  const long size = file_size(path);
  const long tail = std::min(size, 4096L);
  std::string text(static_cast<size_t>(tail), '\0');
  std::fseek(file, size - tail, SEEK_SET);
  const size_t got = std::fread(&text[0], 1, text.size(), file);
  std::fclose(file);
  text.resize(got);
  static const char* const LABELS[3] = {"\nInitialization:\t", "\nCalculation:\t", "\nOutput:\t\t"};
  for (int i = 0; i < 3; ++i) {
    const size_t at = text.rfind(LABELS[i]);
    if (at == std::string::npos || std::sscanf(text.c_str() + at + std::strlen(LABELS[i]), "%lf", &figures[i]) != 1) {
      fail("no timing summary at the end of ", path);
    }
  }
}

// The value below which a share of the values lies, interpolating between the
// two nearest.
double quantile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const double position = share * static_cast<double>(values.size() - 1);
  const size_t below = static_cast<size_t>(position);
  if (below + 1 >= values.size()) return values.back();
  const double fraction = position - static_cast<double>(below);
  return values[below] + (values[below + 1] - values[below]) * fraction;
}

double median(const std::vector<double>& values) { return quantile(values, 0.5); }

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool phases = argc > 1 && std::strcmp(argv[1], "--phases") == 0;
  if (phases) first += 1;
  if (argc - first < 3) {
    std::fprintf(stderr, "Usage: time_runs [--phases] RUNS OUTPUT PROGRAM [ARGUMENT...]\n");
    return 1;
  }
  const int runs = std::atoi(argv[first]);
  if (runs < 1) fail("RUNS must be at least 1: ", argv[first]);
  const char* output_path = argv[first + 1];
  char** command = argv + first + 2;

  run_once(command, output_path);
  std::vector<double> seconds;
  std::vector<double> figures[3];
  long peak_rss_kib = 0;
  for (int r = 0; r < runs; ++r) {
    const Run run = run_once(command, output_path);
    seconds.push_back(run.seconds);
    peak_rss_kib = std::max(peak_rss_kib, run.peak_rss_kib);
    if (phases) {
      double phase[3];
      read_phases(output_path, phase);
      for (int i = 0; i < 3; ++i) figures[i].push_back(phase[i]);
    }
  }
  std::printf("%.6f %.6f %ld %ld", median(seconds), quantile(seconds, 0.75) - quantile(seconds, 0.25), peak_rss_kib,
              file_size(output_path));
  if (phases) std::printf(" %.3f %.3f %.3f", median(figures[0]), median(figures[1]), median(figures[2]));
  std::printf("\n");
  return 0;
}
