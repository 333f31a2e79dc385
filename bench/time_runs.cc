// Times several commands as whole processes, interleaved: every round runs
// each command once, alternating the order from round to round, so a stretch
// of competing load on the machine falls on all of them alike. Wall time runs
// from before the fork to the reaped exit on the monotonic clock; the peak
// resident set is the one wait4 reports for the child.
//
//   time_runs [--no-warm-up] RUNS OUTPUT PROGRAM [ARGUMENT...] [-- OUTPUT PROGRAM [ARGUMENT...]]...
//
// Every run gets /dev/null as standard input and its command's OUTPUT,
// truncated first, as standard output; standard error is passed through. One
// untimed round comes first, to warm the file cache, unless --no-warm-up
// says the runs are long enough for a cold cache not to matter (a
// graph-library script that takes a minute). Prints, for command C
// (numbered from 0 in the order given):
//
//   C Q1 MEDIAN Q3 PEAK_RSS_KIB OUTPUT_BYTES INITIALIZATION CALCULATION OUTPUT
//
// the quartiles of its wall times in seconds, the largest peak RSS of its
// timed runs, the size of OUTPUT after the last run, and the medians of the
// three phase figures of yund's timing summary when OUTPUT is a file that
// ends with one (otherwise "-" for each). Then, for every command C after the
// first, how command 0 compares with it round by round:
//
//   vs C RATIO_Q1 RATIO_MEDIAN RATIO_Q3 DIFFERENCE_Q1 DIFFERENCE_MEDIAN DIFFERENCE_Q3
//
// the quartiles of command 0's time over command C's, and of command 0's time
// less command C's, in seconds, taken over the rounds.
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

// The three phase figures from the timing summary at the end of the file;
// false when the file ends with none.
bool read_phases(const char* path, double figures[3]) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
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
      return false;
    }
  }
  return true;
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

// One command to time, with what its runs gave.
struct Command {
  const char* output_path;
  char** words;  // program and arguments, null-terminated
  std::vector<double> seconds;
  std::vector<double> phases[3];
  bool has_phases = true;
  long peak_rss_kib = 0;
};

void print_quartiles(const std::vector<double>& values) {
  std::printf(" %.6f %.6f %.6f", quantile(values, 0.25), median(values), quantile(values, 0.75));
}

}  // namespace

int main(int argc, char** argv) {
  const bool warm_up = !(argc > 1 && std::strcmp(argv[1], "--no-warm-up") == 0);
  if (!warm_up) {
    argv += 1;
    argc -= 1;
  }
  if (argc < 4) {
    std::fprintf(stderr,
                 "Usage: time_runs [--no-warm-up] RUNS OUTPUT PROGRAM [ARGUMENT...] [-- OUTPUT PROGRAM "
                 "[ARGUMENT...]]...\n");
    return 1;
  }
  const int runs = std::atoi(argv[1]);
  if (runs < 1) fail("RUNS must be at least 1: ", argv[1]);
  // Split the rest at every "--" into commands; each "--" becomes the null
  // that ends the command before it.
  std::vector<Command> commands;
  for (int at = 2; at < argc;) {
    if (argc - at < 2) fail("a command needs OUTPUT and PROGRAM after ", argv[at - 1]);
    Command command;
    command.output_path = argv[at];
    command.words = argv + at + 1;
    int end = at + 1;
    while (end < argc && std::strcmp(argv[end], "--") != 0) ++end;
    if (end == at + 1) fail("a command needs a PROGRAM after ", argv[at]);
    if (end < argc) argv[end] = nullptr;
    commands.push_back(command);
    at = end + 1;
  }

  if (warm_up) {
    for (Command& command : commands) run_once(command.words, command.output_path);
  }
  for (int round = 0; round < runs; ++round) {
    for (size_t c = 0; c < commands.size(); ++c) {
      Command& command = commands[round % 2 == 0 ? c : commands.size() - 1 - c];
      const Run run = run_once(command.words, command.output_path);
      command.seconds.push_back(run.seconds);
      command.peak_rss_kib = std::max(command.peak_rss_kib, run.peak_rss_kib);
      double phase[3];
      if (command.has_phases && read_phases(command.output_path, phase)) {
        for (int i = 0; i < 3; ++i) command.phases[i].push_back(phase[i]);
      } else {
        command.has_phases = false;
      }
    }
  }

  for (size_t c = 0; c < commands.size(); ++c) {
    const Command& command = commands[c];
    std::printf("%zu", c);
    print_quartiles(command.seconds);
    std::printf(" %ld %ld", command.peak_rss_kib, file_size(command.output_path));
    for (int i = 0; i < 3; ++i) {
      if (command.has_phases) {
        std::printf(" %.3f", median(command.phases[i]));
      } else {
        std::printf(" -");
      }
    }
    std::printf("\n");
  }
  for (size_t c = 1; c < commands.size(); ++c) {
    std::vector<double> ratios;
    std::vector<double> differences;
    for (size_t round = 0; round < commands[0].seconds.size(); ++round) {
      ratios.push_back(commands[0].seconds[round] / commands[c].seconds[round]);
      differences.push_back(commands[0].seconds[round] - commands[c].seconds[round]);
    }
    std::printf("vs %zu", c);
    print_quartiles(ratios);
    print_quartiles(differences);
    std::printf("\n");
  }
  return 0;
}
