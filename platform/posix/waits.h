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

// What the last wait for input found, told once to the read right after
// it. Quiet: it timed out with nothing arrived, so the key poll need not
// ask again (a key that comes meanwhile wakes the next wait at once).
// Ready: input was found, so the next read needs no wait of its own.
bool TakeInputQuiet();
bool TakeInputReady();
// The terminal was taken again: a quiet wait before it tells nothing.
void ForgetQuietWait();

}  // namespace posix
