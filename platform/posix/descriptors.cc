#include "platform/posix/descriptors.h"

#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/clock.h"

namespace posix {
namespace {

struct Waits {
  sigset_t wait_mask;          // the mask found at start, in force while waiting
  int wake_fds[2] = {-1, -1};  // where there is no ppoll: a handler's byte wakes the wait
};
Waits g_waits;

#ifndef TARVO_HAVE_PPOLL
// Takes the handlers' bytes out of the wake pipe.
void DrainWakes() {
  char drained[16];
  while (read(g_waits.wake_fds[0], drained, sizeof drained) > 0) {
  }
}

// Polls with the mask opened around it. A handler that runs between
// opening the mask and the poll leaves its byte in the wake pipe, so the
// poll returns at once: no signal is missed.
int PollOpen(struct pollfd* fds, nfds_t count, int64_t timeout_ns, bool signals_open) {
  // Rounded up: the wait lasts at least the time asked for.
  int timeout_ms = timeout_ns < 0 ? -1 : static_cast<int>((timeout_ns + 999999) / 1000000);
  struct pollfd all[5];
  memcpy(all, fds, count * sizeof *fds);
  nfds_t used = count;
  if (signals_open && g_waits.wake_fds[0] >= 0) all[used++] = {g_waits.wake_fds[0], POLLIN, 0};
  sigset_t held;
  if (signals_open) sigprocmask(SIG_SETMASK, &g_waits.wait_mask, &held);
  int ready = poll(all, used, timeout_ms);
  int saved = errno;
  if (signals_open) sigprocmask(SIG_SETMASK, &held, nullptr);
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  if (used > count && all[count].revents != 0) {
    DrainWakes();
    errno = EINTR;
    return -1;
  }
  errno = saved;
  return ready;
}
#endif

}  // namespace

void OpenWaitsToSignals(const sigset_t& wait_mask) {
  g_waits.wait_mask = wait_mask;
#ifndef TARVO_HAVE_PPOLL
  if (pipe(g_waits.wake_fds) == 0) {
    for (int fd : g_waits.wake_fds) fcntl(fd, F_SETFL, O_NONBLOCK), fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
#endif
}

void OpenWaitsToSignal(int signal) { sigdelset(&g_waits.wait_mask, signal); }

void WakeWait() {
  if (g_waits.wake_fds[1] < 0) return;
  int saved = errno;
  (void)!write(g_waits.wake_fds[1], "", 1);
  errno = saved;
}

int WaitFor(struct pollfd* fds, nfds_t count, int64_t timeout_ns, bool signals_open) {
#ifdef TARVO_HAVE_PPOLL
  struct timespec limit = {static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
  return ppoll(fds, count, timeout_ns < 0 ? nullptr : &limit, signals_open ? &g_waits.wait_mask : nullptr);
#else
  return PollOpen(fds, count, timeout_ns, signals_open);
#endif
}

int WaitReady(int fd, short events, int timeout_ms, bool signals_open) {
  struct pollfd entry = {fd, events, 0};
  return WaitFor(&entry, fd >= 0 ? 1 : 0, timeout_ms < 0 ? -1 : timeout_ms * int64_t{1000000}, signals_open);
}

size_t WriteAll(int fd, const char* bytes, size_t count, bool may_block, OnSignal on_signal) {
  while (count > 0) {
    if (may_block && WaitReady(fd, POLLOUT, -1, true) < 0) {
      if (errno != EINTR) return 0;
      if (on_signal == OnSignal::kReturn) return count;
      continue;
    }
    size_t chunk = may_block && count > PIPE_BUF ? PIPE_BUF : count;
    ssize_t n = write(fd, bytes, chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      may_block = true;
      continue;
    }
    if (n <= 0) return 0;  // write failures are not reported
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

void SendBefore(int fd, const char* bytes, size_t count, int64_t deadline) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return;
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) return;
    WaitReady(fd, POLLOUT, static_cast<int>(left), false);
  }
}

}  // namespace posix
