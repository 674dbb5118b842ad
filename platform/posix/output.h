// The output room: the screen's bytes and the redirected output on their
// way out; it alone holds and changes their queues. Redirected output that its reader has no room for yet waits
// here, in order, while the countdown, the keys, the probe and the signals
// go on; it is written as room comes, and the rest at the end, after the
// terminal has been given back. A stop or an end asked for while a write
// waits for room is carried out at once: a full pipe must not keep the
// process from ending.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/posix/descriptors.h"

namespace posix {

// Sends what the program has written since the last flush: the screen's
// bytes to the terminal while it is ours, and as much redirected output as
// standard output takes now (through the screen's own description when
// that is the terminal).
void FlushScreen();

// Offers the terminal the screen's bytes it has not taken yet.
void SendScreen();

// The screen's drawing, sent at the next flush while the terminal is ours
// and takes controls. Controls that must reach the terminal whatever it
// takes (the questions, the cursor hidden again) go straight to its queue.
void QueueDrawing(std::string_view bytes);
void QueueControls(const char* bytes);
// Whether the terminal has screen bytes still to take.
bool ScreenBytesWait();
// The terminal is someone else's: its bytes are no longer sent.
void DropScreenBytes();

// Hands the terminal what it takes now. A terminal that has stopped
// reading keeps the rest waiting. A screen without a description of its
// own gets every byte, waiting for room: true when a signal cut that wait
// short (and on_signal said to return).
bool SendUnsent(OnSignal on_signal);

// The screen's last bytes before the terminal is given back, sent until
// deadline (monotonic ms) at the latest.
void SettleScreenBytes(int64_t deadline);

// Redirected output, written at the next flush: one write a redraw. Past
// a megabyte waiting, the write waits for room.
void WriteStdout(const char* bytes, size_t count);

// Whether redirected output waits for room; room is then the entry that a
// wait should watch for it.
bool OutputWaits(struct pollfd& room);
// Writes what the reader has room for now.
void SendOutputWaiting();
// Writes the output still waiting, waiting for the reader as long as it
// takes: the last thing before the end.
void WriteOutputWaiting();

// Gives the terminal back (see RestoreTerminal), the screen's last bytes
// sent first.
void GiveBackTerminal(bool new_line);

}  // namespace posix
