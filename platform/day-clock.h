// The time of day as every platform reports it: the local wall-clock time
// read once at start, carried forward by a steady clock. A change of the
// wall clock during the wait (summer time, a time server's step, a manual
// change) therefore neither shortens nor stretches it.
//
// Pure arithmetic, the same on every platform: each one supplies only the
// host's time of day at start and the readings of its steady clock.
#pragma once

#include <cstdint>

struct DayClock {
  int64_t start_ms_of_day = 0;  // local time of day at start, milliseconds
  int64_t start_monotonic_ms = 0;  // the steady clock's reading then, milliseconds
};

inline constexpr int64_t kDayMs = 86400000;

// Milliseconds since midnight of a time of day as the host gives it.
inline constexpr int64_t MsOfDay(int hour, int minute, int second, int millisecond) {
  return ((hour * 60 + minute) * 60 + second) * int64_t{1000} + millisecond;
}

// The time of day in milliseconds at the monotonic reading, wrapped at
// midnight.
inline int64_t DayClockMs(const DayClock& clock, int64_t monotonic_ms) {
  int64_t ms = (clock.start_ms_of_day + (monotonic_ms - clock.start_monotonic_ms)) % kDayMs;
  return ms < 0 ? ms + kDayMs : ms;
}

inline void DayClockTime(const DayClock& clock, int64_t monotonic_ms, uint8_t& hour,
                         uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  int64_t ms = DayClockMs(clock, monotonic_ms);
  hour = static_cast<uint8_t>(ms / 3600000);
  minute = static_cast<uint8_t>(ms / 60000 % 60);
  second = static_cast<uint8_t>(ms / 1000 % 60);
  hundredth = static_cast<uint8_t>(ms / 10 % 100);
}

// Milliseconds from monotonic_ms until the clock's time of day reaches the
// given hundredth of the day (past midnight when that is the nearer way
// round); 0 when it has been reached.
inline int32_t DayClockMsUntil(const DayClock& clock, int64_t monotonic_ms, int32_t hundredth_of_day) {
  int64_t wait = (static_cast<int64_t>(hundredth_of_day) * 10 - DayClockMs(clock, monotonic_ms)) % kDayMs;
  if (wait < 0) wait += kDayMs;
  if (wait > kDayMs / 2) return 0;  // behind us
  return static_cast<int32_t>(wait);
}

// Nanoseconds from the steady reading monotonic_ns until the time of day
// reaches the hundredth; 0 when it has been reached. The time of
// day moves on at each whole millisecond of the steady clock, so the
// hundredth is reached at the very start of one: the wait is aimed there,
// not from a reading cut to the millisecond (which would wake up to a
// millisecond late). A clock that counts whole milliseconds gets a whole
// number of them.
inline int64_t DayClockNsUntil(const DayClock& clock, int64_t monotonic_ns, int32_t hundredth_of_day) {
  int64_t now_ms = monotonic_ns / 1000000;
  int32_t ms = DayClockMsUntil(clock, now_ms, hundredth_of_day);
  if (ms == 0) return 0;
  return (now_ms + ms) * 1000000 - monotonic_ns;
}
