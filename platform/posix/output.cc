#include "platform/posix/output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/clock.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/signals.h"
#include "platform/posix/streams.h"
#include "platform/posix/terminal.h"

namespace posix {
namespace {

// How much redirected output may wait in memory for a reader that does not
// read. Far more than a wait writes in the time a busy reader takes; only
// past it does a redraw wait for room (with signals still taken).
constexpr size_t kWaitingOutputBytes = 1024 * 1024;

struct Output {
  // The screen's bytes: drawn since the last flush (dropped there unless
  // the terminal is ours and takes controls), then handed to the terminal
  // as it takes them.
  std::string drawing;    // drawn, not yet flushed
  std::string unsent;     // flushed, not yet taken by the terminal
  std::string cut_short;  // the rest of a blocking write a signal cut short
  // Redirected output not yet written, in order: what the reader has not
  // made room for waits here, and the countdown goes on meanwhile.
  std::string stdout_bytes;
  // Standard output's pipe opened again, as a description of our own that
  // never blocks (the one we were given is shared with whoever gave it).
  // Held only while output waits: it may be the last free descriptor.
  int own_pipe_fd = -1;
  bool no_own_pipe = false;  // it cannot be opened again here
};
Output g_output;

// Where the system lets a pipe be opened again by its name in /proc, a
// write to it takes all the room there is and never waits; otherwise a
// write waits for room unless a poll has said there is some.
int OpenOwnPipe() {
  Output& o = g_output;
  if (o.own_pipe_fd >= 0 || o.no_own_pipe) return o.own_pipe_fd;
  struct stat out, again;
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISFIFO(out.st_mode)) {
    o.no_own_pipe = true;
    return -1;
  }
  int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // Out of descriptors, it may be opened later; any other failure stays.
    if (errno != EMFILE && errno != ENFILE) o.no_own_pipe = true;
    return -1;
  }
  if (fstat(fd, &again) != 0 || again.st_ino != out.st_ino || again.st_dev != out.st_dev) {
    close(fd);
    o.no_own_pipe = true;
    return -1;
  }
  o.own_pipe_fd = fd;
  return fd;
}

void CloseOwnPipe() {
  if (g_output.own_pipe_fd < 0) return;
  close(g_output.own_pipe_fd);
  g_output.own_pipe_fd = -1;
}

// Writes every byte, seeing to a stop or an end as the write waits.
void WriteSeeingToSignals(int fd, const char* bytes, size_t count, bool may_block) {
  size_t left;
  while ((left = WriteAll(fd, bytes, count, may_block, OnSignal::kReturn)) > 0) {
    HandleUrgentSignals();
    bytes += count - left;
    count = left;
    may_block = true;
  }
}

// The screen's bytes go to the terminal's queue while it is ours.
void QueueScreenBytes() {
  const Terminal& t = TheTerminal();
  Output& o = g_output;
  if (t.owned && t.capable) o.unsent += o.drawing;
  o.drawing.clear();
}

void ResumeCutShort() {
  Output& o = g_output;
  o.unsent.insert(0, o.cut_short);
  o.cut_short.clear();
}

// Where redirected output goes: through the screen's own description, which
// never blocks, when standard output is the terminal.
int OutputDescriptor(bool& never_holds) {
  const Terminal& t = TheTerminal();
  bool through_screen = t.stdout_tty && t.screen_nonblocking;
  int own_pipe_fd = through_screen ? -1 : g_output.own_pipe_fd;
  never_holds = through_screen || own_pipe_fd >= 0;
  if (through_screen) return t.screen_fd;
  return own_pipe_fd >= 0 ? own_pipe_fd : STDOUT_FILENO;
}

// Writes as much of the waiting output as the reader takes now, never
// waiting for room. A write that fails for good drops the rest: failures
// are not reported.
void SendWaitingOutput() {
  std::string& bytes = g_output.stdout_bytes;
  bool never_holds;
  int fd = OutputDescriptor(never_holds);
  size_t written = 0;
  while (written < bytes.size()) {
    size_t chunk = bytes.size() - written;
    if (!never_holds && OutMayBlock()) {
      // Room for a pipe's atomic amount, so that this write cannot block.
      // A pipe that has less may still take a short write: through a
      // description of our own, it is offered all that waits.
      if (WaitReady(fd, POLLOUT, 0, false) <= 0) {
        if ((fd = OpenOwnPipe()) < 0) break;
        never_holds = true;
        continue;
      }
      if (chunk > PIPE_BUF) chunk = PIPE_BUF;
    }
    ssize_t n = write(fd, bytes.data() + written, chunk);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) break;
    written = bytes.size();
  }
  bytes.erase(0, written);
  if (bytes.empty()) CloseOwnPipe();
}

}  // namespace

bool SendUnsent(OnSignal on_signal) {
  const Terminal& t = TheTerminal();
  Output& o = g_output;
  if (!t.screen_nonblocking) {
    std::string bytes;
    bytes.swap(o.unsent);
    size_t left = WriteAll(t.screen_fd, bytes.data(), bytes.size(), true, on_signal);
    if (left > 0) o.cut_short.assign(bytes, bytes.size() - left, left);
    return left > 0;
  }
  while (!o.unsent.empty()) {
    ssize_t n = write(t.screen_fd, o.unsent.data(), o.unsent.size());
    if (n > 0) {
      o.unsent.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) o.unsent.clear();  // not reported
      break;
    }
  }
  return false;
}

void QueueDrawing(std::string_view bytes) { g_output.drawing += bytes; }

void QueueControls(const char* bytes) { g_output.unsent += bytes; }

bool ScreenBytesWait() { return !g_output.unsent.empty(); }

void DropScreenBytes() {
  g_output.drawing.clear();
  g_output.unsent.clear();
}

void SettleScreenBytes(int64_t deadline) {
  const Terminal& t = TheTerminal();
  Output& o = g_output;
  QueueScreenBytes();
  SendUnsent(OnSignal::kWaitOn);
  while (!o.unsent.empty()) {
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      o.unsent.clear();
      break;
    }
    WaitReady(t.screen_fd, POLLOUT, static_cast<int>(left), false);
    SendUnsent(OnSignal::kWaitOn);
  }
}

void SendScreen() {
  while (SendUnsent(OnSignal::kReturn)) {
    HandleUrgentSignals();
    ResumeCutShort();
  }
}

void FlushScreen() {
  const Output& o = g_output;
  if (!o.drawing.empty()) QueueScreenBytes();
  if (!o.unsent.empty()) SendScreen();
  if (!g_output.stdout_bytes.empty()) SendWaitingOutput();
}

void WriteStdout(const char* bytes, size_t count) {
  if (!g_output.drawing.empty()) FlushScreen();  // keep the order of screen and output
  std::string& waiting = g_output.stdout_bytes;
  waiting.append(bytes, count);
  if (waiting.size() <= kWaitingOutputBytes) return;
  SendWaitingOutput();
  if (waiting.size() <= kWaitingOutputBytes) return;
  bool never_holds;
  int fd = OutputDescriptor(never_holds);
  size_t over = waiting.size() - kWaitingOutputBytes;
  WriteSeeingToSignals(fd, waiting.data(), over, true);
  waiting.erase(0, over);
}

bool OutputWaits(struct pollfd& room) {
  if (g_output.stdout_bytes.empty()) return false;
  bool never_holds;
  room = {OutputDescriptor(never_holds), POLLOUT, 0};
  return true;
}

void SendOutputWaiting() {
  if (!g_output.stdout_bytes.empty()) SendWaitingOutput();
}

void WriteOutputWaiting() {
  std::string bytes;
  bytes.swap(g_output.stdout_bytes);
  bool never_holds;
  int fd = OutputDescriptor(never_holds);
  if (!bytes.empty()) WriteSeeingToSignals(fd, bytes.data(), bytes.size(), never_holds || OutMayBlock());
  CloseOwnPipe();
}

void GiveBackTerminal(bool new_line) {
  if (TheTerminal().owned) {
    QueueScreenBytes();
    SendScreen();
  }
  RestoreTerminal(new_line);
}

}  // namespace posix
