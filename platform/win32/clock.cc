#include "platform/win32/clock.h"

#include <windows.h>

#include "platform/day-clock.h"

namespace win32 {
namespace {

struct Clock {
  DayClock day;  // the local time of day at start, and the tick count it was read at
};
Clock g_clock;

}  // namespace

int64_t MonotonicMs() { return static_cast<int64_t>(GetTickCount64()); }

void StartClock() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  g_clock.day.start_monotonic_ms = MonotonicMs();
  g_clock.day.start_ms_of_day = MsOfDay(now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
}

void ReadTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(g_clock.day, MonotonicMs(), hour, minute, second, hundredth);
}

int32_t MsUntilTimeOfDay(int32_t hundredth_of_day) {
  return DayClockMsUntil(g_clock.day, MonotonicMs(), hundredth_of_day);
}

}  // namespace win32
