// The pipe room: standard input redirected from a pipe. A pipe cannot be
// waited on without reading from it, and a byte read ahead of the key poll
// would be lost to the next program reading the same pipe when this one
// ends: so the pipe is looked into (PeekNamedPipe), a byte is read only when
// the key poll takes it, and the yield looks again every few milliseconds.
// Only a pipe that cannot be looked into (a socket; under Wine, a pipe of
// the host system) is read by a thread of its own, never more than one byte
// ahead of the poll, the yield waiting on its arrival.
#pragma once

#include <windows.h>

#include <cstdint>

namespace win32 {

// Reads one byte; false at the end of input or on a failed read.
bool ReadOnePipeByte(HANDLE in, unsigned char& byte);
// Takes the pipe, starts the reader thread if it cannot be looked into,
// and gives an empty pipe the time to end at the first poll.
void StartPipe(HANDLE in);
// The byte the key poll takes from the pipe, kNoInputYet or kEndOfInput.
int TakePipeByte();
// Waits until the pipe has a byte or has ended, the time has passed, or a
// wake-up comes (WakePipeWait, or the wake room's).
void AwaitPipe(int32_t milliseconds);
// Ends the reader thread's wait running now, or else the next one; false,
// doing nothing, when the pipe is looked into (the wake room's event then
// ends its polls). Safe on any thread.
bool WakePipeWait();

}  // namespace win32
