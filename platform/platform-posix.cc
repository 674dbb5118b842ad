// The platform on POSIX systems. The screen is the terminal on standard
// output, or else the one on standard input, driven with the controls in
// terminal-codes through a description of its own (non-blocking, open for
// reading and writing whatever standard output was opened for). The
// keyboard is the terminal on standard input, read in raw mode. A terminal
// is used only while it is ours (its foreground is this process group, or
// the caller that waits for us), and everything the run changed on it is
// given back in RestoreTerminal, on every way out.
//
// Signals: the handlers of the signals that end, stop or resize only set
// flags. Those signals stay blocked except while the program waits (ppoll
// with the mask found at start), so every stop, take-over, repaint and end
// by a signal happens here in the main flow, never in the middle of a write
// or a restore. The crash signals cannot wait: their handler gives the
// terminal back with async-signal-safe calls only, then dies by the signal.
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif
#if __has_include(<sys/timerfd.h>)
#include <sys/timerfd.h>
#endif

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/day-clock.h"
#include "platform/probe-worker.h"
#include "platform/platform.h"
#include "platform/terminal-codes.h"
#include "platform/typed-name.h"

namespace {

// How long the rest of a key sequence may take to follow its Esc; how long
// a terminal may take to answer the cursor position request (a slow remote
// link answers late; a terminal that never answers costs this once, and is
// not asked again); how long a terminal that has stopped reading may keep
// the end waiting for the controls that give it back.
constexpr int kSequenceWaitMs = 30;
constexpr int kCursorReportWaitMs = 1500;
constexpr int kGiveBackWaitMs = 500;

int g_argc = 0;
char** g_argv = nullptr;

// Signals: set by the handlers, read and cleared in the main flow.
struct Signals {
  volatile sig_atomic_t ending = 0;     // a signal whose default action ends the process
  volatile sig_atomic_t stop = 0;       // TSTP came
  volatile sig_atomic_t continued = 0;  // CONT came
  volatile sig_atomic_t resized = 0;    // WINCH came
  sigset_t wait_mask;       // the mask found at start, in force while waiting
  bool handling = false;    // a stop or an end is under way: no second one
  int wake[2] = {-1, -1};   // where there is no ppoll: a handler's byte wakes the wait
};
Signals g_signals;

// The terminal, and the screen the program draws on it.
struct Terminal {
  int screen = -1;   // the screen's terminal: a description of our own, above 2
  bool screen_nonblocking = false;  // so writes to it never hold the program
  int keys = -1;     // the keyboard's terminal: screen, or standard input; -1: none
  int modes = -1;    // where raw mode is set: the keyboard's terminal, if any
  int ctty = -1;     // the controlling terminal when it is one of those: the foreground matters
  bool stdin_tty = false, stdout_tty = false;
  bool no_keyboard = false;   // standard input closed or open for writing only
  bool capable = true;        // the terminal takes controls (TERM is not dumb)
  bool owned = false;         // taken over: the screen (and raw mode, keys) are ours
  bool raw = false;           // raw mode in force
  bool have_modes = false;    // saved_modes holds the modes found at the first take-over
  bool hidden = false;        // the program's cursor is hidden
  bool drawn = false;         // something was drawn since the take-over
  bool gone = false;          // hung up: no more keys will come
  bool out_may_block = false; // standard output is a pipe, socket or device
  // Where the cursor stands is asked only of a terminal whose input is ours
  // (the keyboard's), and one that never answered is not asked again.
  // Otherwise the screen is drawn relative to where the cursor stood at the
  // take-over: rows count from there, and no question is needed.
  bool may_ask = false;
  bool relative = true;
  bool unanswered = false;    // an answer is still due: taken out of the keys when it comes
  int16_t real_row = 0, real_column = 0;  // the terminal's cursor; 0: unknown
  struct termios saved_modes;
  ScreenChange change = ScreenChange::kNone;
  pid_t group = 0;            // this process group, which a running program never leaves
  dev_t device = 0;           // the screen's device

  bool utf8 = false;
  int16_t columns = 80, rows = 25;
  int16_t cursor_row = 1, cursor_column = 1;  // the visible cursor
  uint8_t shape_start = 6, shape_end = 7;     // colour text mode's underline
  std::string output;    // screen bytes not yet flushed
  std::string unsent;    // screen bytes flushed but not yet taken by the terminal
  std::string stdout_bytes;  // redirected output not yet written: one write a redraw
  // The last wait for input timed out: nothing had arrived, so the key poll
  // right after it need not ask again (a key that comes meanwhile wakes the
  // next wait at once).
  bool input_quiet = false;
  bool input_ready = false;  // the last wait found input: the next read needs no wait of its own
  std::string pending;   // bytes read from the keyboard, not yet decoded
};
Terminal g_term;
// The time of day: the wall clock read once at start, carried by the steady
// clock. That one is read shifted by phase_ns, so that its milliseconds
// begin where the wall clock's do and the day clock, which counts whole
// milliseconds, is not up to one behind the wall clock.
// A wait for a due second is woken by a timer set to that moment: the
// kernel lets a poll's own timeout run late by a thousandth of its length,
// a millisecond in a second.
struct Clock {
  DayClock day;
  int64_t phase_ns = 0;
  int timer = -1;  // -1: the poll's timeout does
};
Clock g_clock;

void EndBySignal(int signal_number);
void StopHere();

// A clock that no change of the wall clock moves. Linux's boot-time clock
// also runs while the machine is suspended, so a suspend does not stretch
// the wait.
#ifdef CLOCK_BOOTTIME
constexpr clockid_t kSteadyClock = CLOCK_BOOTTIME;
#else
constexpr clockid_t kSteadyClock = CLOCK_MONOTONIC;
#endif

int64_t MonotonicNs() {
  struct timespec now;
  clock_gettime(kSteadyClock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t MonotonicMs() { return MonotonicNs() / 1000000; }

// Waits until one of fds is ready or timeout_ns (-1: no limit) have
// passed; any descriptor number will do. With signals_open, the handled
// signals may arrive meanwhile (the wait then ends early with -1, errno
// EINTR); otherwise they wait for later.
int WaitFor(struct pollfd* fds, nfds_t count, int64_t timeout_ns, bool signals_open) {
#ifdef TARVO_HAVE_PPOLL
  struct timespec limit = {static_cast<time_t>(timeout_ns / 1000000000), static_cast<long>(timeout_ns % 1000000000)};
  return ppoll(fds, count, timeout_ns < 0 ? nullptr : &limit, signals_open ? &g_signals.wait_mask : nullptr);
#else
  // Rounded up: the wait lasts at least the time asked for.
  int timeout_ms = timeout_ns < 0 ? -1 : static_cast<int>((timeout_ns + 999999) / 1000000);
  // A handler that runs between opening the mask and the poll leaves its
  // byte in the wake pipe, so the poll returns at once: no signal is missed.
  struct pollfd all[4];
  memcpy(all, fds, count * sizeof *fds);
  nfds_t used = count;
  if (signals_open && g_signals.wake[0] >= 0) all[used++] = {g_signals.wake[0], POLLIN, 0};
  sigset_t held;
  if (signals_open) sigprocmask(SIG_SETMASK, &g_signals.wait_mask, &held);
  int ready = poll(all, used, timeout_ms);
  int saved = errno;
  if (signals_open) sigprocmask(SIG_SETMASK, &held, nullptr);
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  if (used > count && all[count].revents != 0) {
    char drained[16];
    while (read(g_signals.wake[0], drained, sizeof drained) > 0) {
    }
    errno = EINTR;
    return -1;
  }
  errno = saved;
  return ready;
#endif
}

int WaitReady(int fd, short events, int timeout_ms, bool signals_open) {
  struct pollfd entry = {fd, events, 0};
  return WaitFor(&entry, fd >= 0 ? 1 : 0, timeout_ms < 0 ? -1 : timeout_ms * int64_t{1000000}, signals_open);
}

// A stop or an end asked for while a write waits is carried out at once: a
// full pipe must not keep the process from ending.
void HandleUrgentSignals() {
  if (g_signals.handling) return;
  if (g_signals.ending) EndBySignal(g_signals.ending);
  if (g_signals.stop) {
    g_signals.stop = 0;
    StopHere();
  }
}

// Writes every byte, waiting for room with signals open. On a descriptor
// that blocks, a pipe's atomic amount at a time, so that no write blocks for
// long with them held; EAGAIN (a non-blocking descriptor) waits for room
// instead of losing bytes.
void WriteAll(int fd, const char* bytes, size_t count, bool may_block) {
  while (count > 0) {
    if (may_block && WaitReady(fd, POLLOUT, -1, true) < 0) {
      if (errno != EINTR) return;
      HandleUrgentSignals();
      continue;
    }
    size_t chunk = may_block && count > PIPE_BUF ? PIPE_BUF : count;
    ssize_t n = write(fd, bytes, chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      may_block = true;
      continue;
    }
    if (n <= 0) return;  // write failures are not reported
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// Hands the terminal what it takes now. A terminal that has stopped reading
// (a stalled remote session) keeps the rest waiting, and the program goes
// on: the waits offer it again as room comes. A screen without a
// description of its own blocks, and gets every byte as a pipe does.
void SendUnsent() {
  Terminal& t = g_term;
  if (!t.screen_nonblocking) {
    std::string bytes;
    bytes.swap(t.unsent);
    WriteAll(t.screen, bytes.data(), bytes.size(), true);
    return;
  }
  while (!t.unsent.empty()) {
    ssize_t n = write(t.screen, t.unsent.data(), t.unsent.size());
    if (n > 0) {
      t.unsent.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) t.unsent.clear();  // not reported
      return;
    }
  }
}

// Writes bytes until the deadline, then gives up; async-signal-safe.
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

// Sends what the program has written since the last flush: the screen's
// bytes to the terminal while it is ours, redirected output to standard
// output (through the screen's own description when that is the terminal).
void FlushScreen() {
  Terminal& t = g_term;
  if (!t.output.empty()) {
    if (t.owned && t.capable) t.unsent += t.output;
    t.output.clear();
  }
  if (!t.unsent.empty()) SendUnsent();
  if (!t.stdout_bytes.empty()) {
    std::string bytes;
    bytes.swap(t.stdout_bytes);
    bool through_screen = t.stdout_tty && t.screen_nonblocking;
    WriteAll(through_screen ? t.screen : STDOUT_FILENO, bytes.data(), bytes.size(),
             through_screen || t.out_may_block);
  }
}

void EnterRawMode() {
  Terminal& t = g_term;
  if (t.modes < 0 || !t.have_modes) return;
  struct termios raw = t.saved_modes;
  // Break checking off: Ctrl-C, Ctrl-\ and Ctrl-Z arrive as keys, flow
  // control keys too, and nothing is echoed. Output processing is kept.
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | BRKINT | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(t.modes, TCSANOW, &raw) == 0) t.raw = true;
}

// Reads what a terminal has sent into buffer, waiting up to timeout_ms for
// the first byte; a signal does not cut the wait short. Returns false when
// the terminal has gone away.
bool ReadTerminal(int fd, std::string& buffer, int timeout_ms) {
  int64_t deadline = MonotonicMs() + timeout_ms;
  bool ready_now = g_term.input_ready && timeout_ms == 0 && fd == g_term.keys;
  g_term.input_ready = false;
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
  if (fd == g_term.keys) g_term.gone = true;
  return false;
}

// Takes a cursor position report out of the keys read; true if one came.
bool TakeAnswer(int16_t& row, int16_t& column) {
  Terminal& t = g_term;
  if (!term::TakeCursorReport(t.pending, row, column)) return false;
  t.unanswered = false;
  return true;
}

// Asks the terminal where its cursor stands, where that is allowed. The
// answer places the cursor; without one, rows count from where the cursor
// stands, taken as the last row, which loses nothing.
void AskCursor() {
  Terminal& t = g_term;
  t.cursor_row = t.rows;
  t.cursor_column = 1;
  t.relative = true;
  t.real_row = t.rows;
  t.real_column = 0;
  if (!t.owned || !t.capable || !t.may_ask) return;
  t.unsent += term::kRequestCursorPosition;
  t.unanswered = true;
  int64_t deadline = MonotonicMs() + kCursorReportWaitMs;
  for (;;) {
    SendUnsent();
    int16_t row, column;
    if (TakeAnswer(row, column)) {
      if (row >= 1 && row <= t.rows) t.cursor_row = row;
      if (column >= 1 && column <= t.columns) t.cursor_column = column;
      t.relative = false;
      t.real_row = t.cursor_row;
      t.real_column = t.cursor_column;
      return;
    }
    int64_t left = deadline - MonotonicMs();
    if (left <= 0 || !ReadTerminal(t.keys, t.pending, static_cast<int>(left))) break;
  }
  t.may_ask = false;  // it never answers: a second question would cost as much again
}

// Bytes still owed to the screen, and a late answer to the question asked,
// before the terminal is given back: the next program must find neither.
void SettleScreen(int64_t deadline) {
  Terminal& t = g_term;
  if (t.owned && t.capable) t.unsent += t.output;
  t.output.clear();
  SendUnsent();
  while (!t.unsent.empty()) {
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      t.unsent.clear();
      break;
    }
    WaitReady(t.screen, POLLOUT, static_cast<int>(left), false);
    SendUnsent();
  }
  // A question still unanswered was waited for in full when it was asked:
  // an answer that has come since is taken, none is waited for again.
  int16_t row, column;
  if (t.unanswered && !t.gone && !TakeAnswer(row, column) && ReadTerminal(t.keys, t.pending, 0))
    TakeAnswer(row, column);
}

size_t AppendBytes(char* out, size_t at, const char* text) {
  size_t length = strlen(text);
  memcpy(out + at, text, length);
  return at + length;
}

// Gives the terminal back as it was found: rendition, scrolling region,
// cursor visibility and modes, and only then counts it as given back. With
// new_line, the cursor is first taken to the start of the next line, so
// that whatever the shell writes next does not land inside the status line.
// From a crash's handler (in_handler) only async-signal-safe calls are made,
// and what the main flow had not yet sent is left out.
void RestoreTerminal(bool new_line, bool in_handler = false) {
  Terminal& t = g_term;
  if (!t.owned) return;
  int64_t deadline = MonotonicMs() + kGiveBackWaitMs;
  if (!in_handler) SettleScreen(deadline);
  char bytes[96];
  size_t n = 0;
  if (t.capable && t.drawn) {
    n = AppendBytes(bytes, n, term::kNormalRendition);
    if (!t.relative && t.real_row > 0) {
      // Resetting the margins homes the cursor: put it back where it was.
      n = AppendBytes(bytes, n, term::kResetScrollRegion);
      n += term::FormatCursorTo(bytes + n, t.real_row, t.real_column > 0 ? t.real_column : 1);
    }
    if (new_line) n = AppendBytes(bytes, n, "\r\n");
  }
  if (t.capable && t.hidden) n = AppendBytes(bytes, n, term::kShowCursor);
  SendBefore(t.screen, bytes, n, deadline);
  // The modes take effect at once: output processing is the same in both,
  // and a terminal that has stopped reading would never drain.
  if (t.raw) tcsetattr(t.modes, TCSANOW, &t.saved_modes);
  t.raw = false;
  t.drawn = false;
  t.real_row = t.real_column = 0;
  t.owned = false;
}

// Taken from us without a stop (the shell took the foreground back when a
// job's leader ended, or while we were stopped by SIGSTOP): whoever has the
// terminal now has set it as they want it. Nothing more is written to it,
// no mode, no control; the output goes on as a stream of lines.
void LetTerminalGo() {
  Terminal& t = g_term;
  t.output.clear();
  t.unsent.clear();
  t.raw = false;
  t.drawn = false;
  t.real_row = t.real_column = 0;
  t.owned = false;
  t.change = ScreenChange::kRetaken;
}

// The steady clock as the time of day is carried by it, in nanoseconds.
int64_t ClockNs() { return MonotonicNs() - g_clock.phase_ns; }

constexpr rlim_t kDescriptorsForATimer = 64;

void StartClock() {
  struct timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  int64_t steady_ns = MonotonicNs();
  g_clock.phase_ns = ((steady_ns - wall.tv_nsec) % 1000000 + 1000000) % 1000000;
  g_clock.day.start_monotonic_ms = (steady_ns - g_clock.phase_ns) / 1000000;
#ifdef TFD_TIMER_ABSTIME
  // The timer only sharpens the wake-up; under a tight descriptor limit the
  // probe needs every descriptor there is, and the wait's own timeout does.
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kDescriptorsForATimer)
    g_clock.timer = timerfd_create(kSteadyClock, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
  time_t seconds = wall.tv_sec;
  struct tm local;
  localtime_r(&seconds, &local);
  g_clock.day.start_ms_of_day =
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * int64_t{1000} +
      wall.tv_nsec / 1000000;
}

void ReadSize() {
  Terminal& t = g_term;
  struct winsize size;
  if (t.screen < 0 || ioctl(t.screen, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  t.columns = static_cast<int16_t>(size.ws_col > 32767 ? 32767 : size.ws_col);
  t.rows = static_cast<int16_t>(size.ws_row > 32767 ? 32767 : size.ws_row);
  if (t.rows < 2) t.rows = 2;  // a window needs a row beside the last one
}

// Without a controlling terminal, the terminal on the standard streams is
// ours only while the program that started us waits in its foreground, as
// `setsid -w` does; `setsid` alone returns at once, and the shell goes on
// reading the terminal. The caller's controlling terminal and its
// foreground are read from /proc; where there is none, the terminal is
// taken to be ours.
bool CallerHoldsForeground() {
  char path[48];
  snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(getppid()));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char text[512];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return true;
  text[n] = '\0';
  const char* after_name = strrchr(text, ')');
  char state;
  long parent, group, session, device, foreground;
  if (after_name == nullptr ||
      sscanf(after_name + 1, " %c %ld %ld %ld %ld %ld", &state, &parent, &group, &session, &device, &foreground) != 6)
    return true;
  // The kernel's encoding of a device number in that file.
  unsigned long major_number = (static_cast<unsigned long>(device) >> 8) & 0xfff;
  unsigned long minor_number = (static_cast<unsigned long>(device) & 0xff) | ((static_cast<unsigned long>(device) >> 12) & 0xfff00);
  dev_t screen = g_term.device;
  return foreground == group && major(screen) == major_number && minor(screen) == minor_number;
}

// The terminal may be used while this process group is in its foreground;
// asked on every pass, as the shell may take it back at any moment.
bool TerminalIsOurs() {
  Terminal& t = g_term;
  if (t.screen < 0) return false;
  if (t.ctty < 0) return CallerHoldsForeground();
  pid_t group = tcgetpgrp(t.ctty);
  if (group < 0) t.gone = true;  // hung up
  return group == t.group;
}

// Takes the terminal: raw mode, the hidden cursor again, and where the
// cursor now stands. Reports a change when anything may have moved it
// meanwhile: a terminal that answers tells; otherwise only a terminal that
// was given up counts as moved.
void TakeTerminal(bool at_start) {
  Terminal& t = g_term;
  if (!t.have_modes && t.modes >= 0) {
    if (tcgetattr(t.modes, &t.saved_modes) != 0) return;
    t.have_modes = true;
  }
  bool was_owned = t.owned;
  int16_t left_row = t.real_row, left_column = t.real_column;
  t.owned = true;
  t.input_quiet = false;
  EnterRawMode();
  if (t.capable && t.hidden) t.unsent += term::kHideCursor;
  if (!was_owned || t.may_ask) {
    AskCursor();
  } else {
    SendUnsent();
  }
  bool same_place = was_owned && (t.relative || (left_row > 0 && left_row == t.cursor_row && left_column == t.cursor_column));
  if (!at_start && !same_place) t.change = ScreenChange::kRetaken;
  if (same_place && t.relative) {
    t.real_row = left_row;
    t.real_column = left_column;
  }
}

// Follows who owns the terminal: taken over on coming to the foreground
// (also without a SIGCONT, as `fg` of a running job), taken again after a
// continue (whoever had it meanwhile may have set its modes), let go when
// someone else has it.
void FollowTerminal(bool continued) {
  Terminal& t = g_term;
  if (t.screen < 0) return;
  bool ours = TerminalIsOurs();
  if (t.gone) return;
  if (ours && (!t.owned || continued)) {
    TakeTerminal(false);
  } else if (!ours && t.owned) {
    LetTerminalGo();
  }
}

void HandleSignals() {
  Terminal& t = g_term;
  HandleUrgentSignals();
  bool continued = g_signals.continued != 0;
  g_signals.continued = 0;
  if (g_signals.resized) {
    g_signals.resized = 0;
    ReadSize();
    if (t.owned && t.stdout_tty && t.may_ask) {
      AskCursor();
    } else {
      // Rows still count from the same place, within the new window.
      if (t.real_row > t.rows) t.real_row = t.rows;
      t.cursor_row = t.real_row > 0 ? t.real_row : t.rows;
      t.cursor_column = t.real_column > 0 && t.real_column <= t.columns ? t.real_column : 1;
    }
    if (t.change == ScreenChange::kNone) t.change = ScreenChange::kResized;
  }
  FollowTerminal(continued);
}

// Carries out the signal's default action now. Raised while it is blocked,
// the signal is taken the moment it is let through. Returns the action it
// had.
struct sigaction TakeDefaultAction(int signal_number) {
  struct sigaction ours, by_default;
  memset(&by_default, 0, sizeof by_default);
  by_default.sa_handler = SIG_DFL;
  sigaction(signal_number, &by_default, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  return ours;
}

// Ends by the same signal after giving the terminal back, so the caller
// sees the usual status.
void EndBySignal(int signal_number) {
  g_signals.handling = true;
  RestoreTerminal(true);
  TakeDefaultAction(signal_number);
  _exit(128 + signal_number);
}

// Stops as the shell expects, by SIGTSTP's own default action, with the
// terminal given back; the next wait takes it again.
void StopHere() {
  g_signals.handling = true;
  RestoreTerminal(true);
  struct sigaction ours = TakeDefaultAction(SIGTSTP);  // stopped here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  // Continued in the background (`bg`), the output is a stream of lines
  // until the terminal is ours again.
  g_term.change = ScreenChange::kRetaken;
  g_signals.continued = 1;
  g_signals.handling = false;
}

void OnSignal(int signal_number) {
  switch (signal_number) {
    case SIGTSTP: g_signals.stop = 1; break;
    case SIGCONT: g_signals.continued = 1; break;
    case SIGWINCH: g_signals.resized = 1; break;
    default: g_signals.ending = signal_number; break;
  }
  if (g_signals.wake[1] >= 0) {
    int saved = errno;
    (void)!write(g_signals.wake[1], "", 1);
    errno = saved;
  }
}

// A crash (or a crash signal sent from outside): the main flow may stand
// anywhere, so the terminal is given back from here, then the signal's
// default action ends the process as it would have.
void OnCrash(int signal_number) {
  RestoreTerminal(true, true);
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// Every signal whose default action ends the process, but the crash
// signals, SIGKILL (which nothing can catch) and SIGPIPE (ignored: a closed
// output is a failed write, not a death).
constexpr int kEndingSignals[] = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

// The handled signals: the ending ones, the real-time signals (whose
// default action ends the process too), the stop and the two that repaint.
sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
  for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, s);
  return set;
}

void InstallSignalHandlers() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, not a death
  ::signal(SIGTTOU, SIG_IGN);  // never stopped by the terminal
  ::signal(SIGTTIN, SIG_IGN);
#ifndef TARVO_HAVE_PPOLL
  if (pipe(g_signals.wake) == 0) {
    for (int fd : g_signals.wake) fcntl(fd, F_SETFL, O_NONBLOCK), fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
#endif
  sigset_t handled = HandledSignals();
  sigprocmask(SIG_BLOCK, &handled, &g_signals.wait_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&handled, s) != 1) continue;
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0) continue;
    // Ignored signals stay ignored (as SIGHUP under nohup).
    if (current.sa_handler == SIG_IGN && s != SIGCONT && s != SIGWINCH) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    action.sa_mask = handled;
    action.sa_flags = SA_RESTART;
    sigaction(s, &action, nullptr);
  }
  for (int s : kCrashSignals) {
    struct sigaction current;
    if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnCrash;
    action.sa_mask = handled;
    action.sa_flags = SA_RESETHAND;  // a second crash inside ends by default
    sigaction(s, &action, nullptr);
  }
}

// Standard input that is closed, or open for writing only (as nohup leaves
// it), is no keyboard at all. Closed standard descriptors get /dev/null, so
// that no descriptor opened later lands on one of them.
void CheckStandardDescriptors() {
  Terminal& t = g_term;
  int flags = fcntl(STDIN_FILENO, F_GETFL);
  t.no_keyboard = flags < 0 || (flags & O_ACCMODE) == O_WRONLY;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd == STDIN_FILENO ? flags >= 0 : fcntl(fd, F_GETFD) >= 0) continue;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  // A file or /dev/null never keeps a write waiting: no wait for room first.
  struct stat out, null_device;
  bool never_blocks = fstat(STDOUT_FILENO, &out) == 0 &&
                      (S_ISREG(out.st_mode) || (S_ISCHR(out.st_mode) && stat("/dev/null", &null_device) == 0 &&
                                                out.st_rdev == null_device.st_rdev));
  t.out_may_block = !never_blocks;
}

// The controlling terminal, on whichever descriptor: its session is ours.
bool IsControlling(int fd, pid_t session) { return fd >= 0 && tcgetsid(fd) == session; }

bool SameDevice(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

bool TermTakesControls() {
  const char* name = getenv("TERM");
  return name == nullptr || (strcmp(name, "dumb") != 0 && strcmp(name, "emacs") != 0);
}

// A description of the terminal on fd of our own, open for reading and
// writing and non-blocking: the inherited one may be open for writing only
// (`>/dev/tty`), and its flags are shared with the caller. Where the
// terminal cannot be opened again (another user's, after su), the inherited
// one is used, and writes to it may block.
int OpenOwnDescription(int fd, bool controlling) {
  Terminal& t = g_term;
  const char* name = controlling ? "/dev/tty" : ttyname(fd);
  int own = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own >= 0 && (controlling || SameDevice(own, fd))) {
    t.screen_nonblocking = true;
    return own;
  }
  if (own >= 0) close(own);
  t.screen_nonblocking = false;
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// The screen is the terminal on standard output, else the one the keys
// come from; with neither, there is no terminal to open. The keys' terminal
// is the keyboard; its input modes are ours to change, and only it is asked
// where the cursor stands (the answer comes in with the keys).
void StartTerminal() {
  Terminal& t = g_term;
  t.group = getpgrp();
  t.stdin_tty = !t.no_keyboard && isatty(STDIN_FILENO);
  t.stdout_tty = isatty(STDOUT_FILENO);
  t.capable = TermTakesControls();
  pid_t session = getsid(0);
  int shown = t.stdout_tty ? STDOUT_FILENO : t.stdin_tty ? STDIN_FILENO : -1;
  if (shown < 0) return;  // no terminal: an 80 by 25 screen of our own
  bool screen_controls = IsControlling(shown, session);
  t.screen = OpenOwnDescription(shown, screen_controls);
  if (t.screen < 0) return;
  struct stat device;
  if (fstat(shown, &device) == 0) t.device = device.st_rdev;
  if (t.stdin_tty) {
    bool keys_control = IsControlling(STDIN_FILENO, session);
    bool same = shown == STDIN_FILENO || (screen_controls || keys_control ? screen_controls && keys_control
                                                                           : SameDevice(STDIN_FILENO, t.screen));
    t.keys = same ? t.screen : STDIN_FILENO;
    t.modes = t.keys;
    t.may_ask = same;
    if (keys_control) t.ctty = t.keys;
  }
  if (screen_controls) t.ctty = t.screen;
  ReadSize();
  t.cursor_row = t.rows;
  // Started in the background, the terminal is someone else's: its
  // settings, screen and keys are left alone until it comes our way.
  if (TerminalIsOurs()) TakeTerminal(true);
}

}  // namespace

void PlatformSetArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

void PlatformStart() {
  g_term.utf8 = term::LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
  CheckStandardDescriptors();
#ifdef PR_SET_TIMERSLACK
  // Each wait is aimed at the moment a second is due; the kernel's default
  // slack of 50 microseconds (and more in some containers) would make every
  // redraw late by that much.
  prctl(PR_SET_TIMERSLACK, 1UL);
#endif
  StartClock();
  InstallSignalHandlers();
  StartTerminal();
}

std::string PlatformCommandTail() {
  std::string tail;
  for (int i = 1; i < g_argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += g_argv[i];
  }
  return tail;
}

bool PlatformStdinIsConsole() { return g_term.stdin_tty; }

// Output goes to the screen only while the terminal on standard output is
// ours and takes controls; otherwise it is a stream of lines, as into a
// file.
bool PlatformStdoutIsConsole() { return g_term.stdout_tty && g_term.owned && g_term.capable; }

ScreenChange PlatformScreenChange() {
  ScreenChange change = g_term.change;
  g_term.change = ScreenChange::kNone;
  return change;
}

bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) {
  if (!g_term.owned) return;
  if (on) {
    RestoreTerminal(false);
  } else if (!g_term.raw) {
    EnterRawMode();
  }
}

// A terminal is always a text screen in colour text mode.
uint8_t PlatformVideoMode() { return 3; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) {
  columns = g_term.columns;
  rows = g_term.rows;
}

void PlatformCursorPosition(int16_t& row, int16_t& column) {
  row = g_term.cursor_row;
  column = g_term.cursor_column;
}

namespace {
// Moves the terminal's cursor. Where the row it stands on is not known, the
// move is relative: up with CUU, down with line feeds (which scroll at the
// bottom, as the rows below may not exist yet), then to the column.
void MoveRealCursor(int16_t row, int16_t column) {
  Terminal& t = g_term;
  if (t.real_row == row && t.real_column == column) return;
  if (t.relative) {
    if (row < t.real_row) term::AppendCursorUp(t.output, t.real_row - row);
    for (int down = row - t.real_row; down > 0; --down) t.output += '\n';
    if (column == 1) {
      t.output += '\r';
    } else {
      term::AppendCursorToColumn(t.output, column);
    }
  } else {
    term::AppendCursorTo(t.output, row, column);
  }
  t.real_row = row;
  t.real_column = column;
}

void StartDrawing() {
  Terminal& t = g_term;
  if (t.drawn) return;
  t.drawn = true;
  t.output += term::kNormalRendition;
}
}  // namespace

void PlatformSetCursorPosition(int16_t row, int16_t column) {
  Terminal& t = g_term;
  t.cursor_row = row;
  t.cursor_column = column;
  if (!t.hidden && t.drawn) MoveRealCursor(row, column);
}

void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = g_term.shape_start;
  end_line = g_term.shape_end;
}

// The shape's scan lines are kept, but a terminal's cursor style is the
// user's own: only its visibility follows the shape.
void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) {
  Terminal& t = g_term;
  t.shape_start = start_line;
  t.shape_end = end_line;
  bool hide = (start_line & kCursorHidden) != 0;
  if (hide == t.hidden) return;
  if (hide) {
    t.output += term::kHideCursor;
  } else {
    if (t.drawn) MoveRealCursor(t.cursor_row, t.cursor_column);
    t.output += term::kShowCursor;
  }
  t.hidden = hide;
}

void PlatformScrollUp(int16_t top, int16_t bottom) {
  Terminal& t = g_term;
  StartDrawing();
  if (t.relative) {
    // The window's rows are counted from the cursor: the line it stands on
    // is now called one row higher, and the next line down is made by a
    // line feed when the text gets there.
    --t.real_row;
    return;
  }
  term::AppendScrollUp(t.output, top, bottom);
  t.real_row = 1;
  t.real_column = 1;
}

namespace {
// The locale is loaded only for the first text beyond ASCII, the only one
// whose characters' widths it is needed for: loading it costs the start
// more than the whole rest of it.
void LoadLocaleFor(const char* bytes, size_t count) {
  static bool loaded = false;
  if (loaded || !g_term.utf8) return;
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
    loaded = true;
    setlocale(LC_CTYPE, "");
    g_term.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return;
  }
}
}  // namespace

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  Terminal& t = g_term;
  if (count == 0) return;
  StartDrawing();
  MoveRealCursor(row, column);
  if (std::string_view(bytes, count).find_first_not_of(' ') == std::string_view::npos) {
    // Blanks are erased rather than written, so that a terminal that
    // rewraps its lines on a resize counts them as no text; the cursor
    // stays.
    if (column + static_cast<int>(count) > t.columns) {
      t.output += term::kEraseToEndOfLine;
    } else {
      term::AppendEraseCells(t.output, static_cast<int>(count));
    }
    return;
  }
  LoadLocaleFor(bytes, count);
  term::AppendVisibleCells(t.output, bytes, count, t.utf8);
  int column_after = column + static_cast<int>(count);
  // At the right margin terminals differ in how they hold the wrap: let the
  // next write position the cursor afresh. Counted from the cursor, the row
  // is kept: a move up or to a column ends a pending wrap on the same row.
  t.real_column = static_cast<int16_t>(column_after > t.columns ? 0 : column_after);
  if (t.real_column == 0 && !t.relative) t.real_row = 0;
}

void PlatformWriteStdout(const char* bytes, size_t count) {
  if (!g_term.output.empty()) FlushScreen();  // keep the order of screen and output
  g_term.stdout_bytes.append(bytes, count);
}

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(g_clock.day, ClockNs() / 1000000, hour, minute, second, hundredth);
}

namespace {
// The keyboard's terminal has hung up. The kernel's SIGHUP may come a moment
// after the read that failed: it decides how the program ends, so it is
// given that moment.
int EndOfKeys() {
  static bool waited = false;
  if (!waited) {
    waited = true;
    WaitReady(-1, 0, 100, true);
    HandleSignals();
  }
  return kEndOfInput;
}
}  // namespace

int PlatformReadKey(std::string& key) {
  Terminal& t = g_term;
  if (t.keys < 0) return kNoKey;
  if (t.gone) return EndOfKeys();
  if (!t.owned) return kNoKey;  // the keys are someone else's
  FlushScreen();
  bool quiet = t.input_quiet;
  t.input_quiet = false;
  for (;;) {
    if (t.pending.empty() && quiet) return kNoKey;
    if (t.pending.empty() && !ReadTerminal(t.keys, t.pending, 0)) return EndOfKeys();
    int16_t row, column;
    if (t.unanswered) TakeAnswer(row, column);  // late: the place was decided without it
    if (t.pending.empty()) return kNoKey;
    size_t used = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(t.pending.data());
    term::KeyDecode result = term::DecodeKey(bytes, t.pending.size(), true, key, used);
    if (result == term::KeyDecode::kNeedMore) {
      size_t before = t.pending.size();
      ReadTerminal(t.keys, t.pending, kSequenceWaitMs);
      if (t.unanswered && TakeAnswer(row, column)) continue;
      bytes = reinterpret_cast<const unsigned char*>(t.pending.data());
      result = term::DecodeKey(bytes, t.pending.size(), t.pending.size() != before, key, used);
      if (result == term::KeyDecode::kNeedMore) continue;
    }
    t.pending.erase(0, used);
    if (result == term::KeyDecode::kKey) return kKeyRead;
  }
}

void PlatformWaitForKey() {
  std::string key;
  for (;;) {
    int result = PlatformReadKey(key);
    if (result != kNoKey) return;
    if (g_term.keys < 0) return;  // no keyboard to wait for
    PlatformAwaitInput(1000);
  }
}

void PlatformDiscardKeys() {
  Terminal& t = g_term;
  if (!t.owned || t.keys < 0) return;
  tcflush(t.keys, TCIFLUSH);
  t.pending.clear();
}

int PlatformReadInputByte() {
  Terminal& t = g_term;
  FlushScreen();
  if (t.no_keyboard) return kNoInputYet;  // no input at all: nothing ever comes
  if (t.input_quiet) {
    t.input_quiet = false;
    return kNoInputYet;
  }
  bool ready_now = t.input_ready;
  t.input_ready = false;
  if (!ready_now && WaitReady(STDIN_FILENO, POLLIN, 0, false) <= 0) return kNoInputYet;
  unsigned char byte;
  ssize_t n = read(STDIN_FILENO, &byte, 1);
  if (n == 1) return byte;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return kNoInputYet;
  if (n < 0 && errno == EBADF) {
    t.no_keyboard = true;
    return kNoInputYet;
  }
  return kEndOfInput;
}

namespace {
// Waits for input, for timeout_ns or, with aimed, until the timer set to
// that moment wakes it.
void AwaitInputNs(int64_t timeout_ns, bool aimed = false) {
  Terminal& t = g_term;
  FlushScreen();
  if (!t.pending.empty() || timeout_ns <= 0) return;
  struct pollfd fds[3];
  nfds_t count = 0;
  if (!t.stdin_tty) {
    if (!t.no_keyboard) fds[count++] = {STDIN_FILENO, POLLIN, 0};
  } else if (t.owned && !t.gone) {
    fds[count++] = {t.keys, POLLIN, 0};
  }
  bool waits_for_input = count > 0;
  // A terminal that has stopped reading is offered the rest as room comes.
  if (!t.unsent.empty() && t.screen_nonblocking) fds[count++] = {t.screen, POLLOUT, 0};
#ifdef TFD_TIMER_ABSTIME
  if (aimed && g_clock.timer >= 0) {
    int64_t at = MonotonicNs() + timeout_ns;
    struct itimerspec due = {{0, 0}, {static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)}};
    if (timerfd_settime(g_clock.timer, TFD_TIMER_ABSTIME, &due, nullptr) == 0) {
      fds[count++] = {g_clock.timer, POLLIN, 0};
      timeout_ns += 100000000;  // only a guard: the timer ends the wait
    }
  }
#endif
  // Without a descriptor this is a plain sleep. Only a wait on the input
  // that the key poll reads can tell it that nothing came.
  int ready = WaitFor(fds, count, timeout_ns, true);
  t.input_quiet = ready >= 0 && waits_for_input && fds[0].revents == 0;
  t.input_ready = ready > 0 && waits_for_input && (fds[0].revents & POLLIN) != 0;
  if (!t.unsent.empty()) SendUnsent();
  HandleSignals();
}

}  // namespace

void PlatformAwaitInput(int32_t milliseconds) { AwaitInputNs(milliseconds * int64_t{1000000}); }

void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  // The time of day moves on at each whole millisecond of the clock it is
  // carried by, so the hundredth is reached at the very start of one: the
  // wait is aimed there to the nanosecond, not from a reading cut to the
  // millisecond (which woke up to a millisecond late).
  int64_t now_ns = ClockNs();
  int64_t now_ms = now_ns / 1000000;
  int32_t ms = DayClockMsUntil(g_clock.day, now_ms, hundredth_of_day);
  if (ms > 0) AwaitInputNs((now_ms + ms) * 1000000 - now_ns, true);
}

void PlatformSleep(int32_t milliseconds) {
  FlushScreen();
  int64_t deadline = MonotonicMs() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = deadline - MonotonicMs()) {
    WaitReady(-1, 0, static_cast<int>(left), true);
    HandleSignals();
  }
}

int16_t PlatformFileAttributes(const std::string& path) {
  // The redraw reaches the screen first: a slow look-up must not hold it.
  FlushScreen();
  static std::string probed, typed;
  if (path != probed) {
    probed = path;
    typed = TypedName(PlatformCommandTail(), path, [](const std::string& value) { return value; });
  }
  return ProbeInTime(path, typed, kLookUpAnswerMs);
}

bool PlatformFileAnswerWaiting() { return ProbeAnswerWaiting(); }

void PlatformExit(uint8_t code) {
  FlushScreen();
  RestoreTerminal(false);
  _exit(code);
}
