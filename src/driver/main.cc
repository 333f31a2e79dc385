// yund: degrees of separation between film stars. Checks the command line,
// opens both input files, runs and times the three phases, and waits for one
// character before it ends. On Windows the entry is wmain, whose wide
// operands are taken as UTF-8.
#include <cstdio>

#include "driver/command_line.h"
#include "driver/phase_timer.h"
#include "driver/run_phases.h"
#include "driver/run_stop.h"
#include "driver/tables.h"

namespace {

// Opens path for reading; null when it cannot be opened or read. A directory
// opens on some systems and only fails at the first read, so one byte is read
// and put back to find out.
FILE* open_input(const char* path) {
  FILE* file = open_operand_file(path);
  if (file == nullptr) return nullptr;
  const int first = std::getc(file);
  if (std::ferror(file)) {
    std::fclose(file);
    return nullptr;
  }
  if (first != EOF) std::ungetc(first, file);
  return file;
}

// Flushes standard output and turns a failed write anywhere in the run into
// status 1, told on standard error since standard output is what failed.
int finish(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("yund: could not write to standard output\n", stderr);
    return 1;
  }
  return status;
}

// The whole run, from operands as UTF-8 bytes.
int run(int argc, char** argv) {
#if defined(YUND_FORCE_SPARSE_LINKS)
  // The test build yund_sparse: every archive through the large-archive tables.
  sparse_links_forced = true;
#endif
  if (argc < 3) {
    // An empty argument vector has no invocation name to show.
    std::printf("Usage: %s <Films> <Stars> [AStarOtherThanYund]", argc > 0 ? argv[0] : "yund");
    return finish(1);
  }
  films_path = argv[1];
  stars_path = argv[2];
  FILE* films_file = open_input(films_path);
  if (films_file == nullptr) {
    std::printf("Can't open film file %s", films_path);
    return finish(1);
  }
  FILE* stars_file = open_input(stars_path);
  if (stars_file == nullptr) {
    std::printf("Can't open film file %s", stars_path);
    return finish(1);
  }
  const char* centre_name = argc > 3 ? argv[3] : nullptr;

  PhaseSeconds seconds;
  try {
    seconds = run_phases(films_file, stars_file, centre_name);
  } catch (const RunStopped& stop) {
    std::fputs(stop.message, stdout);
    return finish(STOP_STATUS);
  }

  print_timing_summary(seconds.initialisation, seconds.calculation, seconds.output);
  // The whole output is handed over before the wait, so a file or pipe holds
  // all of it while a person at the console has yet to press Enter, and an
  // interrupt at the wait loses none of it.
  const int status = finish(0);
  std::getchar();
  return status;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) { return run(argc, utf8_operands(argc, argv)); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
