// The one way a step below main ends a run: a formatted message in a RunStopped.
#include "driver/run_stop.h"

#include <cstdarg>
#include <cstdio>

void stop_run(const char* format, ...) {
  RunStopped stop;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(stop.message, sizeof stop.message, format, arguments);
  va_end(arguments);
  throw stop;
}
