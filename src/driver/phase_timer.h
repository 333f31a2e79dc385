// Wall-clock stamps that time the three phases of a run, and the timing summary.
#pragma once

#include <cstdint>

struct PhaseTimer {
  int32_t seconds;        // whole seconds since 1970-01-01, universal time
  uint16_t milliseconds;  // milliseconds within that second, 0 to 999
};

// The wall clock now.
PhaseTimer take_stamp();

// Seconds from before to after: the millisecond and second differences are
// taken as signed integers first, so the millisecond part may be negative.
double phase_seconds(PhaseTimer before, PhaseTimer after);

// Writes the four summary lines (each ends with a bell before its line feed);
// the total is formed as (output + calculation) + initialisation.
void print_timing_summary(double initialisation, double calculation, double output);
