/*
 * Checks the phase arithmetic and the summary text on fixed values, then the real clock by taking
 * a direct steady_clock reading between two stamps.
 */
#include "driver/phase_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// From {10, 900} to {12, 100} the differences are 2 s and -800 ms, which give 1.2.
TEST(PhaseSeconds, BothDifferencesSignedAndScaled) {
  struct Case {
    const char* what;
    PhaseTimer before;
    PhaseTimer after;
    double seconds;
  };
  const Case cases[] = {
      {"negative millisecond difference", {10, 900}, {12, 100}, 1.2},
      {"across a second boundary", {5, 999}, {6, 0}, 0.001},
      {"equal stamps", {7, 321}, {7, 321}, 0.0},
      {"whole seconds only", {100, 250}, {103, 250}, 3.0},
      {"milliseconds only", {7, 1}, {7, 999}, 0.998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fractions such as 0.001 have no exact binary form, hence the tolerance.
    EXPECT_NEAR(phase_seconds(c.before, c.after), c.seconds, 1e-9);
  }
}

TEST(TimingSummary, EveryTermShowsInItsLineAndInTheTotal) {
  // Values of different magnitudes, so leaving one out of the total shows.
  char text[256];
  const int length = format_timing_summary(text, sizeof text, 2.5, 0.25, 0.125);
  const std::string expected =
      "Initialization:\t2.500 (s)\a\nCalculation:\t0.250 (s)\a\nOutput:\t\t0.125 (s)\a\nAltogether:\t2.875 (s)\a\n";
  EXPECT_EQ(std::string(text), expected);
  EXPECT_EQ(length, static_cast<int>(expected.size()));
}

TEST(TakeStamp, FollowsTheMonotonicClock) {
  using namespace std::chrono;
  // Widened before multiplying: in 32 bits the product would overflow once the clock passes about
  // 24 days.
  const auto in_milliseconds = [](PhaseTimer stamp) { return int64_t{stamp.seconds} * 1000 + stamp.milliseconds; };
  const PhaseTimer before = stamp_now();
  const int64_t monotonic = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  std::this_thread::sleep_for(milliseconds(20));
  const PhaseTimer after = stamp_now();
  EXPECT_LT(before.milliseconds, 1000);
  EXPECT_LT(after.milliseconds, 1000);
  // Both sides are cut to whole milliseconds, so readings within the same one compare equal.
  EXPECT_LE(in_milliseconds(before), monotonic);
  EXPECT_LE(monotonic, in_milliseconds(after));
  EXPECT_GE(phase_seconds(before, after), 0.020);
}
