// The time of day: the wall clock read once at start, carried by the steady
// clock. That one is read shifted by phase_ns, so that its milliseconds
// begin where the wall clock's do and the day clock, which counts whole
// milliseconds, is not up to one behind the wall clock.
// A wait for a due second is woken by a timer set to that moment: the
// kernel lets a poll's own timeout run late by a thousandth of its length,
// a millisecond in a second.
#include "platform/posix/clock.h"

#include <sys/resource.h>
#include <time.h>
#if __has_include(<sys/timerfd.h>)
#include <sys/timerfd.h>
#endif

namespace posix {
namespace {

struct Clock {
  DayClock day;          // the time of day at start, and the steady reading then
  int64_t phase_ns = 0;  // the steady clock's offset from the wall clock's milliseconds
  int timer = -1;        // the timer that ends an aimed wait; -1: the poll's timeout does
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

// The fewest descriptors allowed for which the timer is made.
constexpr rlim_t kDescriptorsForATimer = 64;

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
#ifdef TFD_TIMER_ABSTIME
  // The timer only sharpens the wake-up; under a tight descriptor limit the
  // probe needs every descriptor there is, and the wait's own timeout does.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kDescriptorsForATimer)
    g_clock.timer = timerfd_create(kSteadyClock, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
  time_t seconds = wall.tv_sec;
  struct tm local;
  localtime_r(&seconds, &local);
  g_clock.day.start_ms_of_day =
      MsOfDay(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(wall.tv_nsec / 1000000));
}

int ArmTimer(int64_t timeout_ns) {
#ifdef TFD_TIMER_ABSTIME
  if (g_clock.timer < 0) return -1;
  int64_t at = MonotonicNs() + timeout_ns;
  struct itimerspec due = {{0, 0}, {static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)}};
  if (timerfd_settime(g_clock.timer, TFD_TIMER_ABSTIME, &due, nullptr) == 0) return g_clock.timer;
#else
  (void)timeout_ns;
#endif
  return -1;
}

}  // namespace posix
