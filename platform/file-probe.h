// Whether a path exists, matched the way a DOS user names it: every part of
// the path without regard to ASCII case. The spelling the user typed is
// tried first; a search reads a directory only when it may have changed
// since the last probe read it.
#pragma once

#include <cstdint>
#include <string>

// 0 when the path exists as a file or directory (symbolic links followed),
// -1 when it does not, cannot be a path, or could not be looked up this time,
// otherwise the run-time error number of the device error met on the way.
// typed is the name as the user typed it (empty when unknown).
int16_t ProbePath(const std::string& path, const std::string& typed = "");

// What an errno value met while looking a path up means: 0 the path exists,
// -1 no such path, kLookAgain the look-up could not be made this time (the
// next probe tries again), otherwise the run-time error number.
constexpr int16_t kLookAgain = -2;
int16_t ProbeErrorNumber(int error);

// Forgets what earlier probes read (for tests).
void ForgetProbes();
