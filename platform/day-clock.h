// The time of day as both platforms report it: the local wall-clock time
// read once at start, carried forward by a monotonic clock. A change of the
// wall clock during the wait (summer time, a time server's step, a manual
// change) therefore neither shortens nor stretches it.
#pragma once

#include <cstdint>

struct DayClock {
  int64_t start_ms_of_day = 0;  // local time of day at start, milliseconds
  int64_t start_monotonic_ms = 0;
};

inline constexpr int64_t kDayMs = 86400000;

// The time of day in milliseconds at the monotonic reading.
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

