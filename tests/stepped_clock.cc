// The clock of the test build yund_stepped_clock, in place of the monotonic
// clock: stamp k (from 0) reads k * k seconds and k * 250 ms, so that every
// phase figure tells which stamps it was taken from. A stamp dropped, moved
// or taken twice changes the figures.
#include "driver/phase_timer.h"

PhaseTimer stamp_now() {
  static int32_t taken = 0;
  const int32_t k = taken++;
  const int32_t milliseconds = k * 250;
  return {k * k + milliseconds / 1000, static_cast<uint16_t>(milliseconds % 1000)};
}
