// Monotonic-clock stamps that time the three phases of a run, and the timing summary.
#pragma once

#include <cstddef>
#include <cstdint>

struct PhaseTimer {
  int32_t seconds;        // whole seconds of the monotonic clock (from a start of its own, often boot)
  uint16_t milliseconds;  // milliseconds within that second, 0 to 999
};

// The monotonic clock now: it never steps back, so a duration cannot come out
// negative when the wall clock is set back during a run.
PhaseTimer stamp_now();

// Seconds from before to after: the millisecond and second differences are
// taken as signed integers first, so the millisecond part may be negative.
double phase_seconds(PhaseTimer before, PhaseTimer after);

// Puts the four summary lines (each ends with a bell before its line feed)
// into text, zero-terminated and cut to fit its size bytes; the total is
// formed as (output + calculation) + initialisation. Returns the length of
// the whole text, as snprintf does.
int format_timing_summary(char* text, size_t size, double initialisation, double calculation, double output);

// Writes the four summary lines to standard output.
void print_timing_summary(double initialisation, double calculation, double output);
