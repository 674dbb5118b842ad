#include <gtest/gtest.h>

#include "platform/day-clock.h"

namespace {

// The day clock every platform carries the time of day by: started at the
// host's time of day, wrapped at midnight, and a wait aimed at the very
// start of the millisecond in which the hundredth is reached.
TEST(DayClock, CarriesTheHostsTimeOfDayAcrossMidnight) {
  EXPECT_EQ(MsOfDay(0, 0, 0, 0), 0);
  EXPECT_EQ(MsOfDay(23, 59, 59, 999), kDayMs - 1);
  EXPECT_EQ(MsOfDay(12, 34, 56, 780), 45296780);
  struct Case {
    const char* what;
    int64_t start_ms_of_day, start_steady_ms;
    int64_t now_ns;     // the steady clock's reading
    int32_t hundredth;  // the hundredth of the day waited for
    int hour, minute, second, hundredth_read;
    int64_t wait_ns;
  } const cases[] = {
      {"at start", 45296780, 1000, 1000000000, 4529700, 12, 34, 56, 78, 220000000},
      {"part of a millisecond gone", 45296780, 1000, 1000250000, 4529700, 12, 34, 56, 78, 219750000},
      {"reached", 45296780, 1000, 1220000000, 4529700, 12, 34, 57, 0, 0},
      {"just behind", 45296780, 1000, 1230000000, 4529700, 12, 34, 57, 1, 0},
      {"past midnight", kDayMs - 10, 0, 5000000, 1, 23, 59, 59, 99, 15000000},
      {"after midnight", kDayMs - 10, 0, 25000000, 1, 0, 0, 0, 1, 0},
      {"the hundredth before midnight", 0, 0, 1000000, 8639999, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DayClock clock{c.start_ms_of_day, c.start_steady_ms};
    uint8_t hour, minute, second, hundredth;
    DayClockTime(clock, c.now_ns / 1000000, hour, minute, second, hundredth);
    EXPECT_EQ(hour, c.hour) << c.what;
    EXPECT_EQ(minute, c.minute) << c.what;
    EXPECT_EQ(second, c.second) << c.what;
    EXPECT_EQ(hundredth, c.hundredth_read) << c.what;
    EXPECT_EQ(DayClockNsUntil(clock, c.now_ns, c.hundredth), c.wait_ns) << c.what;
  }
}

}  // namespace
