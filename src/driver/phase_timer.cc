// The monotonic clock behind the phase timings, read through the standard library.
#include "driver/phase_timer.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr int SUMMARY_TEXT_SIZE = 256;  // the four lines with any duration a run can take

}  // namespace

PhaseTimer take_stamp() {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  PhaseTimer stamp;
  stamp.seconds = static_cast<int32_t>(now / 1000);
  stamp.milliseconds = static_cast<uint16_t>(now % 1000);
  return stamp;
}

double phase_seconds(PhaseTimer before, PhaseTimer after) {
  const int32_t millisecond_difference =
      static_cast<int32_t>(after.milliseconds) - static_cast<int32_t>(before.milliseconds);
  const int32_t second_difference = after.seconds - before.seconds;
  return millisecond_difference * 0.001 + second_difference;
}

int format_timing_summary(char* text, size_t size, double initialisation, double calculation, double output) {
  return std::snprintf(text, size,
                       "Initialization:\t%.3f (s)\a\n"
                       "Calculation:\t%.3f (s)\a\n"
                       "Output:\t\t%.3f (s)\a\n"
                       "Altogether:\t%.3f (s)\a\n",
                       initialisation, calculation, output, (output + calculation) + initialisation);
}

void print_timing_summary(double initialisation, double calculation, double output) {
  char text[SUMMARY_TEXT_SIZE];
  format_timing_summary(text, sizeof text, initialisation, calculation, output);
  std::fputs(text, stdout);
}
