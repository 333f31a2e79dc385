// The monotonic clock behind the phase timings, read through the standard
// library. It has a file of its own so that a test build can put a clock of
// its own in its place.
#include <chrono>

#include "driver/phase_timer.h"

PhaseTimer stamp_now() {
  using namespace std::chrono;
  const int64_t now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  PhaseTimer stamp;
  stamp.seconds = static_cast<int32_t>(now / 1000);
  stamp.milliseconds = static_cast<uint16_t>(now % 1000);
  return stamp;
}
