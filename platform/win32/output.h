// The output room: standard output, and the redirected bytes gathered until
// the program next waits, reads or probes, so that a redraw is one write.
// A pipe is written by a thread of its own, so that a reader that is busy
// holds neither the countdown nor the key poll nor the probe: the bytes
// wait in order, up to 1 MiB, past which the program waits for room.
#pragma once

#include <cstddef>

namespace win32 {

// Takes the standard output handle and tells whether it is the console.
void StartOutput();
bool OutputIsConsole();
void AppendOutput(const char* bytes, size_t count);
// Hands on what has been gathered: written now to a file or device, queued
// for the writer of a pipe. A failed write drops the rest.
void FlushOutput();
// Hands on what has been gathered, and waits until the writer has written
// every byte (or a write failed): for the end.
void OutputDrain();

}  // namespace win32
