// The wall clock behind the phase timings, read through the standard library.
#include "driver/phase_timer.h"

#include <chrono>
#include <cstdio>

PhaseTimer take_stamp() {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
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

void print_timing_summary(double initialisation, double calculation, double output) {
  std::printf("Initialization:\t%.3f (s)\a\n", initialisation);
  std::printf("Calculation:\t%.3f (s)\a\n", calculation);
  std::printf("Output:\t\t%.3f (s)\a\n", output);
  std::printf("Altogether:\t%.3f (s)\a\n", (output + calculation) + initialisation);
}
