// Who owns the terminal: taken over when it comes our way (raw mode
// entered), let go when someone else has it, given back at the end, and the
// window's size as it changes.
#include <fcntl.h>
#include <signal.h>
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif
#include <unistd.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

#include <cstdio>
#include <cstring>

#include "platform/posix/clock.h"
#include "platform/posix/output.h"
#include "platform/posix/screen.h"
#include "platform/posix/waits.h"
#include "platform/posix/terminal.h"
#include "platform/terminal-codes.h"

namespace posix {
namespace {

// The caller's controlling terminal and its foreground, from /proc: false
// when they cannot be read.
bool ReadCallerForeground(long& device, long& group, long& foreground) {
  char path[48];
  snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(getppid()));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* after_name = strrchr(text, ')');
  char state;
  long parent, session;
  return after_name != nullptr &&
         sscanf(after_name + 1, " %c %ld %ld %ld %ld %ld", &state, &parent, &group, &session, &device, &foreground) == 6;
}

// A shell waits for the processes it started, not for those they start in
// turn: a subshell that starts us and ends (`(tarvo </dev/tty &)`) ends the
// job for the shell, which takes the terminal back at any moment and keeps
// the modes it finds then as its own. Once whoever started us in our group
// has ended, leaving us to a parent outside our session, the terminal is
// not ours, even while the foreground still names our group.
// Where the system tells of our parent's end (as a SIGCONT: continued),
// the answer is kept from one look to the next until it does.
bool StarterHasEnded(bool continued) {
  Terminal& t = TheTerminal();
  if (t.group == t.pid) return false;
  if (t.parent_end_told && t.starter_known && !continued) return t.starter_ended;
  t.starter_known = true;
  t.starter_ended = t.leader_is_parent ? getppid() != t.group : getsid(getppid()) != t.session;
  return t.starter_ended;
}

// Without a controlling terminal, the terminal on the standard streams is
// ours only while the program that started us waits in its foreground, as
// `setsid -w` does; `setsid` alone returns at once, and the shell goes on
// reading the terminal. Where the caller's terminal cannot be read, the
// terminal is taken to be ours.
bool CallerHoldsForeground() {
  long device, group, foreground;
  if (!ReadCallerForeground(device, group, foreground)) return true;
  // The kernel's encoding of a device number in that file.
  unsigned long major_number = (static_cast<unsigned long>(device) >> 8) & 0xfff;
  unsigned long minor_number = (static_cast<unsigned long>(device) & 0xff) | ((static_cast<unsigned long>(device) >> 12) & 0xfff00);
  dev_t screen = TheTerminal().device;
  return foreground == group && major(screen) == major_number && minor(screen) == minor_number;
}

// How long a terminal that has stopped reading may keep the end waiting
// for the controls that give it back.
constexpr int kGiveBackWaitMs = 500;

// The terminal is no longer ours, given back or taken from us: raw mode is
// no longer ours to keep, nothing has been drawn on it since, and where its
// cursor stands is no longer known.
void LetTerminalGo() {
  Terminal& t = TheTerminal();
  t.raw = false;
  ForgetDrawing();
  ForgetCursor();
  t.owned = false;
}

// Taken from us without a stop (the shell took the foreground back when a
// job's leader ended, or while we were stopped by SIGSTOP): whoever has the
// terminal now has set it as they want it. Nothing more is written to it,
// no mode, no control; the output goes on as a stream of lines.
void LeaveTakenTerminal() {
  Terminal& t = TheTerminal();
  t.left_raw = t.left_raw || t.raw;
  t.left_hidden = t.left_hidden || (t.capable && CursorHidden());
  DropScreenBytes();
  LetTerminalGo();
  t.change = ScreenChange::kRetaken;
}

size_t AppendBytes(char* out, size_t at, const char* text) {
  size_t length = strlen(text);
  memcpy(out + at, text, length);
  return at + length;
}

// The controls that give the screen back: rendition, scrolling region and
// cursor visibility; async-signal-safe.
size_t FormatGiveBack(char* bytes, bool new_line) {
  Terminal& t = TheTerminal();
  size_t n = 0;
  const KnownCursor& c = TheCursor();
  if (t.capable && DrawnSinceTakeOver()) {
    n = AppendBytes(bytes, n, term::kNormalRendition);
    if (!c.relative && c.real_row > 0) {
      // Resetting the margins homes the cursor: put it back where it was.
      n = AppendBytes(bytes, n, term::kResetScrollRegion);
      n += term::FormatCursorTo(bytes + n, c.real_row, c.real_column > 0 ? c.real_column : 1);
    }
    if (new_line) n = AppendBytes(bytes, n, "\r\n");
  }
  if (t.capable && CursorHidden()) n = AppendBytes(bytes, n, term::kShowCursor);
  return n;
}

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The end of a run whose terminal was taken from it (a stop from outside,
// then `bg` or a continue: the shell has the foreground, and dash, for
// one, does not set its own modes again). Modes that are still exactly
// the raw ones get the saved ones back, and the cursor hidden is shown,
// whether or not the terminal is in our foreground; modes anyone else set
// are left as they are. Async-signal-safe.
void GiveBackWhatWasLeft() {
  Terminal& t = TheTerminal();
  if (t.gone) return;
  struct termios now;
  if (t.left_raw && tcgetattr(t.modes_fd, &now) == 0 && SameModes(now, t.raw_modes))
    tcsetattr(t.modes_fd, TCSANOW, &t.saved_modes);
  if (t.left_hidden) {
    const char* show = term::kShowCursor;
    SendBefore(t.screen_fd, show, strlen(show), MonotonicMs() + kGiveBackWaitMs);
  }
  t.left_raw = t.left_hidden = false;
}


}  // namespace

void WatchLeader() {
  Terminal& t = TheTerminal();
  t.leader_is_parent = t.group != t.pid && getppid() == t.group;
#ifdef PR_SET_PDEATHSIG
  if (t.group != t.pid) t.parent_end_told = prctl(PR_SET_PDEATHSIG, SIGCONT) == 0;
#endif
}

// The terminal may be used while this process group is in its foreground;
// asked on every pass, as the shell may take it back at any moment.
bool TerminalIsOurs(bool continued) {
  Terminal& t = TheTerminal();
  if (t.screen_fd < 0) return false;
  if (t.ctty_fd < 0) return CallerHoldsForeground();
  return InForeground() && !StarterHasEnded(continued);
}

bool InForeground() {
  Terminal& t = TheTerminal();
  if (t.ctty_fd < 0) return false;
  pid_t group = tcgetpgrp(t.ctty_fd);
  if (group < 0) NoteHangUp();
  return group == t.group;
}

// Takes the terminal: raw mode, the hidden cursor again, and where the
// cursor now stands. Reports a change when anything may have moved it
// meanwhile: a terminal that answers tells; otherwise only a terminal that
// was given up counts as moved.
void TakeTerminal(bool at_start) {
  Terminal& t = TheTerminal();
  if (!t.have_modes && t.modes_fd >= 0) {
    if (tcgetattr(t.modes_fd, &t.saved_modes) != 0) return;
    t.have_modes = true;
  }
  bool was_owned = t.owned;
  const KnownCursor& c = TheCursor();
  const int16_t left_row = c.real_row, left_column = c.real_column;
  t.owned = true;
  t.left_raw = t.left_hidden = false;  // taken again: the give-back covers them
  ForgetQuietWait();
  // A resize while someone else had the terminal (stopped, or in the
  // background) sent its SIGWINCH to them: the size is read again.
  const int16_t columns = t.columns, rows = t.rows;
  if (!at_start) ReadSize();
  bool resized = columns != t.columns || rows != t.rows;
  EnterRawMode();
  if (t.capable && CursorHidden()) QueueControls(term::kHideCursor);
  if (!was_owned || t.may_ask) {
    AskCursor();
  } else {
    SendUnsent(OnSignal::kWaitOn);
  }
  bool same_place = was_owned && (c.relative || (left_row > 0 && left_row == c.cursor_row && left_column == c.cursor_column));
  if (!at_start && !same_place) t.change = ScreenChange::kRetaken;
  if (resized && t.change == ScreenChange::kNone) t.change = ScreenChange::kResized;
  if (same_place && c.relative) NoteRealCursor(left_row, left_column);
}

// Taken over on coming to the foreground (also without a SIGCONT, as `fg`
// of a running job), taken again after a continue (whoever had it
// meanwhile may have set its modes), let go when someone else has it.
void FollowTerminal(bool continued) {
  Terminal& t = TheTerminal();
  if (t.screen_fd < 0) return;
  bool ours = TerminalIsOurs(continued);
  if (t.gone) return;
  if (ours && (!t.owned || continued)) {
    TakeTerminal(false);
  } else if (!ours && t.owned) {
    // Still in the foreground, the terminal is given back while it is
    // ours to give; otherwise whoever has it now has set it as they want.
    if (InForeground()) {
      RestoreTerminal(true);
      t.change = ScreenChange::kRetaken;
    } else {
      LeaveTakenTerminal();
    }
  }
}

namespace {
// How long after a resize the size is checked before each redraw: a drag
// of the window's border sends a resize every few tenths of a second.
constexpr int64_t kRecheckAfterResizeMs = 2000;
}  // namespace

void FollowResize() {
  Terminal& t = TheTerminal();
  t.recheck_until_ms = MonotonicMs() + kRecheckAfterResizeMs;
  ReadSize();
  if (t.owned && t.stdout_tty && t.may_ask) {
    AskCursor(true);
  } else {
    FitCursorTo(t.rows, t.columns);
  }
  if (t.change == ScreenChange::kNone) t.change = ScreenChange::kResized;
}

void RecheckSize() {
  Terminal& t = TheTerminal();
  if (!t.recheck_due) return;
  t.recheck_due = false;
  if (!t.owned || !t.stdout_tty || !t.may_ask || TheCursor().relative) return;
  const int16_t columns = t.columns, rows = t.rows;
  const KnownCursor known = TheCursor();
  AskCursor(true);
  const KnownCursor& c = TheCursor();
  bool moved = known.real_row > 0 && known.real_column > 0 &&
               (known.real_row != c.real_row || known.real_column != c.real_column);
  if (c.relative || moved || columns != t.columns || rows != t.rows) {
    if (t.change == ScreenChange::kNone) t.change = ScreenChange::kResized;
    return;
  }
  // Nothing moved: what was known stays, a column left unknown too.
  KeepCursor(known);
}

void NoteRetaken() { TheTerminal().change = ScreenChange::kRetaken; }

ScreenChange TakeScreenChange() {
  Terminal& t = TheTerminal();
  ScreenChange change = t.change;
  t.change = ScreenChange::kNone;
  return change;
}

void EnterRawMode() {
  Terminal& t = TheTerminal();
  if (t.modes_fd < 0 || !t.have_modes) return;
  struct termios raw = t.saved_modes;
  // Break checking off: Ctrl-C, Ctrl-\ and Ctrl-Z arrive as keys, flow
  // control keys too, and nothing is echoed. Output processing is kept.
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | BRKINT | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(t.modes_fd, TCSANOW, &raw) != 0) return;
  t.raw = true;
  if (tcgetattr(t.modes_fd, &t.raw_modes) != 0) t.raw_modes = raw;
}

// Rendition, scrolling region, cursor visibility and modes are given back,
// and only then is the terminal counted as given back. What the main flow
// had not yet sent is left out when a crash's handler gives it back.
void RestoreTerminal(bool new_line, bool in_handler, bool at_once) {
  Terminal& t = TheTerminal();
  if (!t.owned) {
    GiveBackWhatWasLeft();
    return;
  }
  int64_t deadline = MonotonicMs() + kGiveBackWaitMs;
  if (!in_handler) {
    SettleScreenBytes(deadline);
    SettleAnswers(!at_once);
  }
  char bytes[96];
  size_t n = FormatGiveBack(bytes, new_line);
  SendBefore(t.screen_fd, bytes, n, deadline);
  // The modes take effect at once: output processing is the same in both,
  // and a terminal that has stopped reading would never drain.
  if (t.raw) tcsetattr(t.modes_fd, TCSANOW, &t.saved_modes);
  LetTerminalGo();
}

}  // namespace posix
