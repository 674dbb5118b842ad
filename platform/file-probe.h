// Whether a path exists on a POSIX file system, matched the way a DOS user
// names it: every part of the path without regard to ASCII case.
#pragma once

#include <cstdint>
#include <string>

// 0 when the path exists as a file or directory (symbolic links followed),
// -1 when it does not or cannot be a path, otherwise the run-time error
// number of the device error met on the way.
int16_t ProbePath(const std::string& path);

// The run-time error number for an errno value met while looking a path
// up: 0 when it means the path exists, -1 when it means no such path.
int16_t ProbeErrorNumber(int error);
