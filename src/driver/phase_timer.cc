// The phase durations and the timing summary.
#include "driver/phase_timer.h"

#include <cstdio>

namespace {

constexpr int SUMMARY_TEXT_SIZE = 256;  // the four lines with any duration a run can take

}  // namespace

double phase_seconds(PhaseTimer before, PhaseTimer after) {
  const int32_t millisecond_difference =
      static_cast<int32_t>(after.milliseconds) - static_cast<int32_t>(before.milliseconds);
  const int32_t second_difference = after.seconds - before.seconds;
  // From 10 s 900 ms to 12 s 100 ms the differences are -800 and 2, giving -0.8 + 2 = 1.2 seconds.
  return millisecond_difference * 0.001 + second_difference;
}

int format_timing_summary(char* text, size_t size, double initialisation, double calculation, double output) {
  // The total is summed from the unrounded durations, so it may differ from the sum of the printed
  // figures: three phases of 0.0004 s each show 0.000, and the total 0.001.
  return std::snprintf(text, size,
                       "Initialization:\t%.3f (s)\a\n"
                       "Calculation:\t%.3f (s)\a\n"
                       "Output:\t\t%.3f (s)\a\n"
                       "Altogether:\t%.3f (s)\a\n",
                       initialisation, calculation, output, (output + calculation) + initialisation);
}

void print_timing_summary(double initialisation, double calculation, double output) {
  char text[SUMMARY_TEXT_SIZE];
  // The returned length is not needed: the text is zero-terminated even when cut, which is what
  // fputs relies on.
  format_timing_summary(text, sizeof text, initialisation, calculation, output);
  std::fputs(text, stdout);
}
