#include "platform/posix/waits.h"

#include <poll.h>
#include <unistd.h>

#include "platform/posix/clock.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/streams.h"
#include "platform/posix/terminal.h"

namespace posix {
namespace {

// What the last wait for input found (see TakeInputQuiet).
struct LastWait {
  bool input_quiet = false;
  bool input_ready = false;
};
LastWait g_last_wait;

// The input the key poll reads: standard input where it is no terminal,
// else the keyboard's terminal while it is ours. Returns how many.
nfds_t InputToWaitFor(struct pollfd* fds) {
  Terminal& t = TheTerminal();
  nfds_t count = 0;
  if (!t.stdin_tty) {
    if (!NoKeyboard()) fds[count++] = {STDIN_FILENO, POLLIN, 0};
  } else if (t.owned && !t.gone) {
    fds[count++] = {t.keys_fd, POLLIN, 0};
  }
  return count;
}

}  // namespace

void AwaitInput(int64_t timeout_ns) {
  Terminal& t = TheTerminal();
  FlushScreen();
  if ((!t.pending.empty() && !t.answer_start_held) || timeout_ns <= 0) return;
  if (t.answer_start_held) {
    // The rest of an answer is waited for no longer than it is due.
    int64_t left_ns = (AnswerDeadlineMs() - MonotonicMs()) * 1000000;
    if (left_ns < timeout_ns) timeout_ns = left_ns > 0 ? left_ns : 1000000;
  }
  struct pollfd fds[4];
  nfds_t count = InputToWaitFor(fds);
  bool waits_for_input = count > 0;
  // A terminal that has stopped reading is offered the rest as room comes.
  if (ScreenBytesWait() && t.screen_nonblocking) fds[count++] = {t.screen_fd, POLLOUT, 0};
  // Output that waits for its reader is written as room comes.
  if (OutputWaits(fds[count])) ++count;
  // Without a descriptor this is a plain sleep. Only a wait on the input
  // that the key poll reads can tell it that nothing came.
  int ready = WaitFor(fds, count, timeout_ns, true);
  g_last_wait.input_quiet = ready >= 0 && waits_for_input && fds[0].revents == 0;
  g_last_wait.input_ready = ready > 0 && waits_for_input && (fds[0].revents & POLLIN) != 0;
  if (ScreenBytesWait()) SendScreen();
  SendOutputWaiting();
  HandleSignals();
  if (MonotonicMs() < t.recheck_until_ms) t.recheck_due = true;
}

bool TakeInputQuiet() {
  bool quiet = g_last_wait.input_quiet;
  g_last_wait.input_quiet = false;
  return quiet;
}

bool TakeInputReady() {
  bool ready = g_last_wait.input_ready;
  g_last_wait.input_ready = false;
  return ready;
}

void ForgetQuietWait() { g_last_wait.input_quiet = false; }

void Sleep(int32_t milliseconds) {
  FlushScreen();
  int64_t deadline = MonotonicMs() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = deadline - MonotonicMs()) {
    WaitReady(-1, 0, static_cast<int>(left), true);
    HandleSignals();
  }
}

}  // namespace posix
