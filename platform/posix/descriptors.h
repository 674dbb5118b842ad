// Waits on descriptors and writes to them. The handled signals are let in
// only while a wait says so; what a signal that came means is the caller's
// business: a wait or a write that a signal cut short tells its caller,
// which decides, so nothing here calls back into the signals or the
// terminal.
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace posix {

// Sets the signal mask that is in force while a wait lets signals in (the
// one found at start); where there is no ppoll, also opens the pipe the
// handlers write to wake a wait.
void OpenWaitsToSignals(const sigset_t& wait_mask);

// Lets signal in while a wait lets signals in, whatever the mask found at
// start held.
void OpenWaitsToSignal(int signal);

// From a signal handler: wakes a wait that lets signals in
// (async-signal-safe; does nothing where ppoll opens the mask itself).
void WakeWait();

// Waits until one of fds is ready or timeout_ns (-1: no limit) have
// passed; any descriptor number will do. With signals_open, the handled
// signals may arrive meanwhile (the wait then ends early with -1, errno
// EINTR); otherwise they wait for later.
int WaitFor(struct pollfd* fds, nfds_t count, int64_t timeout_ns, bool signals_open);

// The same for one descriptor (none when fd < 0), in milliseconds.
int WaitReady(int fd, short events, int timeout_ms, bool signals_open);

// What a write that waits for room does when a handled signal comes.
enum class OnSignal {
  kReturn,    // returns what is left, so that the caller sees to the signal
  kWaitOn,    // waits on: the caller is already seeing to one
};

// Writes every byte, waiting for room with signals open. On a descriptor
// that blocks, a pipe's atomic amount at a time, so that no write blocks
// for long with them held; EAGAIN (a non-blocking descriptor) waits for
// room instead of losing bytes. Returns how many bytes are left: 0 once
// all are written or the write failed (failures are not reported), more
// when a signal cut the wait short and on_signal says to return.
size_t WriteAll(int fd, const char* bytes, size_t count, bool may_block, OnSignal on_signal);

// Writes bytes until the deadline (steady milliseconds), then gives up;
// async-signal-safe.
void SendBefore(int fd, const char* bytes, size_t count, int64_t deadline);

}  // namespace posix
