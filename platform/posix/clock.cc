// The time of day: the wall clock read once at start, carried by the steady
// clock. That one is read shifted by phase_ns, so that its milliseconds
// begin where the wall clock's do and the day clock, which counts whole
// milliseconds, is not up to one behind the wall clock.
// A wait for a due second is aimed there by its own timeout, which the
// kernel lets run late by a thousandth of its length (a millisecond in a
// second): a timer set to the moment would cost a call more every second.
#include "platform/posix/clock.h"

#include <time.h>

namespace posix {
namespace {

struct Clock {
  DayClock day;          // the time of day at start, and the steady reading then
  int64_t phase_ns = 0;  // the steady clock's offset from the wall clock's milliseconds
};
Clock g_clock;

// A clock that no change of the wall clock moves. Linux's boot-time clock
// also runs while the machine is suspended, so a suspend does not stretch
// the wait.
#ifdef CLOCK_BOOTTIME
constexpr clockid_t kSteadyClock = CLOCK_BOOTTIME;
#else
constexpr clockid_t kSteadyClock = CLOCK_MONOTONIC;
#endif

}  // namespace

int64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(kSteadyClock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t MonotonicMs() { return MonotonicNs() / 1000000; }

int64_t ClockNs() { return MonotonicNs() - g_clock.phase_ns; }

const DayClock& TheDayClock() { return g_clock.day; }

void StartClock() {
  struct timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  int64_t steady_ns = MonotonicNs();
  g_clock.phase_ns = ((steady_ns - wall.tv_nsec) % 1000000 + 1000000) % 1000000;
  g_clock.day.start_monotonic_ms = (steady_ns - g_clock.phase_ns) / 1000000;
  time_t seconds = wall.tv_sec;
  struct tm local;
  localtime_r(&seconds, &local);
  g_clock.day.start_ms_of_day =
      MsOfDay(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(wall.tv_nsec / 1000000));
}

}  // namespace posix
