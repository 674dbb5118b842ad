// The waits of the main flow: for input, until a time, or a plain sleep.
// Each offers a stalled terminal the screen's rest as room comes, and sees
// to the signals that came meanwhile.
#pragma once

#include <cstdint>

namespace posix {

// Waits for input, for timeout_ns at most.
void AwaitInput(int64_t timeout_ns);

// Waits milliseconds, whatever comes in meanwhile.
void Sleep(int32_t milliseconds);

}  // namespace posix
