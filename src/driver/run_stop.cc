// The one way a step below main ends a run: a formatted message in a RunStopped.
#include "driver/run_stop.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

void stop_run(const char* format, ...) {
  RunStopped stop;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(stop.message, sizeof stop.message, format, arguments);
  va_end(arguments);
  // The throw copies the whole buffer, so the text outlives this frame and the arguments it was
  // formatted from.
  throw stop;
}

const char* memory_stop_doing = "reading film file";
const char* memory_stop_path = "";
int32_t count_limit = INT32_MAX;

void stop_out_of_memory() {
  // stop_run never returns, so the second call is reached only with a path set.
  if (memory_stop_path[0] == '\0') stop_run("Out of memory %s\n", memory_stop_doing);
  stop_run("Out of memory %s %s\n", memory_stop_doing, memory_stop_path);
}

void check_count(int32_t count, const char* what, const char* source, const char* path) {
  // The count is taken before an entry is added: with a limit of 3, 2 passes and 3 stops.
  if (count >= count_limit) {
    stop_run("Too many %s for 32-bit indices in %s %s (at most %d)\n", what, source, path, count_limit);
  }
}
