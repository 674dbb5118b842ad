// The file probe run apart from the main loop, on a thread of its own, so
// that a look-up that blocks (a hard-mounted server that is gone, a hung
// user-space file system, a slow medium) holds neither the countdown nor
// the keyboard nor the end of the program.
#pragma once

#include <cstdint>
#include <string>

// ProbePath's answer for path, if it comes within answer_within_ms. A
// look-up that takes longer goes on: this call answers -1, no other look-up
// is started while it is out, and the first call after its answer came
// takes that answer without waiting. When no thread can be started, the
// probe runs in the caller.
int16_t ProbeInTime(const std::string& path, const std::string& typed, int32_t answer_within_ms);

// Whether a look-up that outlived its call has answered since. Such an
// answer also sends SIGURG to the thread that asked (blocked there but
// while it waits with the mask found at start, so that its wait ends).
bool ProbeAnswerWaiting();

// How many look-ups were started (for tests).
uint64_t ProbeLookUpsStarted();
