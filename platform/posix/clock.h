// The POSIX clocks: a steady clock for waits and deadlines, and the time
// of day carried by it from the wall clock read once at start.
#pragma once

#include <cstdint>

#include "platform/day-clock.h"

namespace posix {

// The steady clock, which no change of the wall clock moves.
int64_t MonotonicNs();
int64_t MonotonicMs();

// The steady clock as the time of day is carried by it, in nanoseconds.
int64_t ClockNs();

// Reads the wall clock and sets the time of day going.
void StartClock();

// The time of day the program started with.
const DayClock& TheDayClock();


}  // namespace posix
