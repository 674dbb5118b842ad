// The clock room: the time of day read once at start and carried forward by
// the tick count, which no change of the wall clock moves.
#pragma once

#include <cstdint>

namespace win32 {

// Milliseconds of the tick count: steady, for waits and the time of day.
int64_t MonotonicMs();
// Reads the local time of day and the tick count it goes with.
void StartClock();
void ReadTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth);
// Milliseconds until the time of day reaches the hundredth of the day.
int32_t MsUntilTimeOfDay(int32_t hundredth_of_day);

}  // namespace win32
