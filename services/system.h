// The system services of the wait: clock, key poll, file probe and the exit
// with a code.
#pragma once

#include <cstdint>
#include <string>

// Seconds since midnight, in single precision.
float TimeOfDay();
// One key's text, or empty; never waits. The end of redirected input (or of
// the terminal) ends the program through the normal end.
std::string PollKey();
// Yields the processor until a key or input byte arrives or the time of day reaches the
// hundredth (of the day, carried past midnight by whole days).
void WaitForKeyOrTimeOfDay(int32_t hundredth);
// name ends with a NUL; 0 when the path exists, -1 when not.
int16_t ProbeFile(const std::string& name);
// A probe that outlived its redraw has an answer to take.
bool LateAnswerWaiting();
[[noreturn]] void ExitWithCode(int16_t code);
