// Runs a program and reports how it ended and its peak resident set size.
//
//   yund_peak_rss_probe REPORT PROGRAM [ARGUMENT...]
//
// PROGRAM runs with this process's standard streams; REPORT receives one line,
// "STATUS PEAK_KB", STATUS being -1 when PROGRAM did not exit normally.
//
// Why a separate process: Linux counts in a child's peak the pages its fork
// copied from the parent, and keeps that figure across exec. Forked straight
// from a test process that has touched the 18 MB link matrix or built large
// strings, yund would be charged for them. Forked from this small program, it
// is charged for its own pages (and this program's few).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: yund_peak_rss_probe REPORT PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int wait_status = 0;
  struct rusage usage {};
  if (wait4(child, &wait_status, 0, &usage) != child) return 2;
  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 2;
  const int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
#if defined(__APPLE__)
  const long peak_kb = usage.ru_maxrss / 1024;  // in bytes on macOS
#else
  const long peak_kb = usage.ru_maxrss;  // in KiB on Linux and the BSDs
#endif
  std::fprintf(report, "%d %ld\n", status, peak_kb);
  return std::fclose(report) == 0 ? 0 : 2;
}
