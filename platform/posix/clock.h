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

// Reads the wall clock and sets the time of day going; opens the timer.
void StartClock();

// The time of day the program started with.
const DayClock& TheDayClock();

// Sets the timer to ring timeout_ns from now; returns the descriptor that
// becomes readable then, or -1 where there is no such timer (the wait's own
// timeout does).
int ArmTimer(int64_t timeout_ns);

}  // namespace posix
