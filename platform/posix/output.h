// The output room: the screen's bytes and the redirected output on their
// way out. A stop or an end asked for while a write waits for room is
// carried out at once: a full pipe must not keep the process from ending.
#pragma once

#include <cstddef>

namespace posix {

// Sends what the program has written since the last flush: the screen's
// bytes to the terminal while it is ours, redirected output to standard
// output (through the screen's own description when that is the terminal).
void FlushScreen();

// Offers the terminal the screen's bytes it has not taken yet.
void SendScreen();

// Redirected output, written at the next flush: one write a redraw.
void WriteStdout(const char* bytes, size_t count);

// Gives the terminal back (see RestoreTerminal), the screen's last bytes
// sent first.
void GiveBackTerminal(bool new_line);

}  // namespace posix
