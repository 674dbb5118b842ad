// Whether a path exists, matched the way a DOS user names it: every part of
// the path without regard to ASCII case. The spelling the user typed is
// tried first; a search reads a directory only when it may have changed
// since the last probe read it, and only directories of local file systems,
// whose stamps move with every change, are trusted to tell. Each directory
// is searched once for each part of the path, however many spellings lead
// to it, and the walk holds one directory open at a time where it can, and
// none where descriptors have run out; none is held between probes. While
// the change notices watch every directory on the way, a path that was not
// there is not looked up again until a notice or a mount says it may be.
#pragma once

#include <cstdint>
#include <string>

// 0 when the path exists as a file or directory (symbolic links followed),
// -1 when it does not, cannot be a path, or could not be looked up this time,
// otherwise the run-time error number of the device error met on the way.
// Memory running out, descriptors running out, and a transient network
// error (until it comes back at three probes in a row) give -1: the next
// probe looks again.
// typed is the name as the user typed it (empty when unknown).
int16_t ProbePath(const std::string& path, const std::string& typed = "");

// What an errno value met while looking a path up means: 0 the path exists,
// -1 no such path, kLookAgain the look-up could not be made this time (the
// next probe tries again), otherwise the run-time error number.
constexpr int16_t kLookAgain = -2;
int16_t ProbeErrorNumber(int error);

// Whether the last probe's "not there" for path still stands, told by the
// change notices and the table of mounts alone. Nothing on the path is
// looked at, so it never waits on a file system: a caller may ask it where
// a look-up could hang. False when it cannot tell. Never while a probe runs.
bool ProbeAnswerStands(const std::string& path);

// Forgets what earlier probes read (for tests).
void ForgetProbes();
