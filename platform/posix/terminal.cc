// The terminal's bytes both ways, the cursor question and the window's
// size: asked of the terminal, or read from its window.
#include "platform/posix/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/clock.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/waits.h"
#include "platform/terminal-codes.h"

namespace posix {
namespace {

// How long a terminal may take to answer the cursor position request (a
// slow remote link answers late; a terminal that never answers costs this
// once, and is not asked again); until when after the question an answer
// still due is waited for at the end, so that the next program does not
// read it as typed.
constexpr int kCursorReportWaitMs = 1500;
constexpr int64_t kAnswerForgottenMs = 3000;

Terminal g_term;

}  // namespace

void SettleAnswers(bool answers_waited_for) {
  Terminal& t = g_term;
  // An answer still due is waited for until kAnswerForgottenMs after its
  // question, and taken with whatever is typed meanwhile.
  TakeLateAnswers();
  while (answers_waited_for && t.unanswered > 0 && !t.gone) {
    int64_t left = t.asked_ms + kAnswerForgottenMs - MonotonicMs();
    if (!ReadTerminal(t.keys_fd, t.pending, left > 0 ? static_cast<int>(left) : 0)) break;
    TakeLateAnswers();
    if (left <= 0) break;
  }
}

Terminal& TheTerminal() { return g_term; }

bool ReadTerminal(int fd, std::string& buffer, int timeout_ms) {
  int64_t deadline = MonotonicMs() + timeout_ms;
  bool ready_now = TakeInputReady() && timeout_ms == 0 && fd == g_term.keys_fd;
  while (!ready_now) {
    int ready = WaitReady(fd, POLLIN, timeout_ms, false);
    ready_now = ready > 0;
    if (ready_now) break;
    if (ready == 0 || errno != EINTR) return true;
    timeout_ms = static_cast<int>(deadline - MonotonicMs());
    if (timeout_ms < 0) timeout_ms = 0;
  }
  char bytes[256];
  ssize_t n = read(fd, bytes, sizeof bytes);
  if (n > 0) {
    buffer.append(bytes, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (fd == g_term.keys_fd) NoteHangUp();
  return false;
}

void NoteHangUp() { g_term.gone = true; }

bool TakeAnswer(int16_t& row, int16_t& column) {
  Terminal& t = g_term;
  if (t.unanswered <= 0 || !term::TakeCursorReport(t.pending, row, column)) return false;
  --t.unanswered;
  return true;
}

int64_t AnswerDeadlineMs() { return g_term.unanswered > 0 ? g_term.asked_ms + kAnswerForgottenMs : 0; }

void TakeLateAnswers() {
  int16_t row, column;
  while (TakeAnswer(row, column)) {
  }
}

void ReadSize() {
  Terminal& t = g_term;
  struct winsize size;
  if (t.screen_fd < 0 || ioctl(t.screen_fd, TIOCGWINSZ, &size) != 0 ||
      size.ws_col == 0 || size.ws_row == 0)
    return;
  t.columns = static_cast<int16_t>(size.ws_col > 32767 ? 32767 : size.ws_col);
  t.rows = static_cast<int16_t>(size.ws_row > 32767 ? 32767 : size.ws_row);
  if (t.rows < 2) t.rows = 2;  // a window needs a row beside the last one
}

void AskCursor(bool with_size) {
  Terminal& t = g_term;
  CountRowsFromCursor(t.rows);
  if (!t.owned || !t.capable || !t.may_ask) return;
  QueueControls(term::kRequestCursorPosition);
  if (with_size) QueueControls(term::kRequestScreenSize);
  const int16_t wanted = with_size ? 2 : 1;
  t.unanswered = wanted;
  t.asked_ms = MonotonicMs();
  int16_t answered_rows[2], answered_columns[2];  // the cursor, then the far corner
  int16_t got = 0;
  int64_t deadline = MonotonicMs() + kCursorReportWaitMs;
  for (;;) {
    SendUnsent(OnSignal::kWaitOn);
    while (got < wanted && TakeAnswer(answered_rows[got], answered_columns[got])) ++got;
    if (got == wanted) break;
    int64_t left = deadline - MonotonicMs();
    // A signal that ends the program ends it at once, also while the
    // answer is waited for.
    bool signalled = left > 0 && WaitReady(t.keys_fd, POLLIN, static_cast<int>(left), true) < 0 && errno == EINTR;
    if (signalled) {
      EndOnSignal();
      continue;
    }
    if (left <= 0 || !ReadTerminal(t.keys_fd, t.pending, 0)) {
      t.may_ask = false;  // it does not answer: a second question would cost as much again
      return;
    }
  }
  auto bounded = [](int16_t value) { return value >= 1 && value < term::kScreenSizeUnbounded; };
  if (with_size && bounded(answered_rows[1]) && bounded(answered_columns[1])) {
    t.columns = answered_columns[1];
    t.rows = answered_rows[1] < 2 ? 2 : answered_rows[1];  // a window needs a row beside the last one
  }
  int16_t row = answered_rows[0] >= 1 && answered_rows[0] <= t.rows ? answered_rows[0] : t.rows;
  int16_t column = answered_columns[0] >= 1 && answered_columns[0] <= t.columns ? answered_columns[0] : 1;
  NoteCursorAt(row, column);
}

}  // namespace posix
