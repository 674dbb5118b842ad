// The platform on POSIX systems. The screen is the controlling terminal,
// driven with the controls in terminal-codes; the keyboard is read from it
// in raw mode; everything the run changed on it is given back in
// RestoreTerminal, on every way out, signals included.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "platform/day-clock.h"
#include "platform/file-probe.h"
#include "platform/platform.h"
#include "platform/terminal-codes.h"
#include "platform/typed-name.h"

namespace {

// How long the rest of a key sequence may take to follow its Esc, and how
// long a terminal may take to answer the cursor position request.
constexpr int kSequenceWaitMs = 30;
constexpr int kCursorReportWaitMs = 200;

int g_argc = 0;
char** g_argv = nullptr;

// State that the signal handlers read: only sig_atomic_t and data written
// before the handlers are installed.
volatile sig_atomic_t g_tty = -1;         // the controlling terminal
volatile sig_atomic_t g_owned = 0;        // in the foreground and taken over
volatile sig_atomic_t g_raw = 0;          // raw mode is in force
volatile sig_atomic_t g_hidden = 0;       // the cursor has been hidden
volatile sig_atomic_t g_drawn = 0;        // something was sent to the screen
volatile sig_atomic_t g_real_row = 0;     // the terminal's cursor; 0: unknown
volatile sig_atomic_t g_real_column = 0;
volatile sig_atomic_t g_ever_owned = 0;   // the terminal was ours at start
volatile sig_atomic_t g_given_back = 0;   // RestoreTerminal has run since the take-over
volatile sig_atomic_t g_terminal_gone = 0;  // hung up: no more keys will come
struct termios g_saved_modes;

bool g_stdin_console = false;
bool g_stdout_console = false;
bool g_utf8 = false;
int16_t g_columns = 80, g_rows = 25;
int16_t g_start_row = 1, g_start_column = 1;
int16_t g_cursor_row = 1, g_cursor_column = 1;  // the visible cursor
uint8_t g_shape_start = 6, g_shape_end = 7;     // colour text mode's underline
DayClock g_clock;
std::string g_output;   // screen bytes not yet written
std::string g_stdout;   // redirected output not yet written: one write a redraw
// The last wait for input timed out: nothing had arrived, so the key poll
// right after it need not ask again (a key that comes meanwhile wakes the
// next wait at once).
bool g_input_quiet = false;
std::string g_pending;  // bytes read from the terminal, not yet decoded

void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // write failures are not reported
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// Sends what the program has written since the last flush: the screen's
// bytes to the terminal, redirected output to standard output.
void FlushScreen() {
  if (!g_output.empty()) {
    if (g_owned) WriteAll(g_tty, g_output.data(), g_output.size());
    g_output.clear();
  }
  if (!g_stdout.empty()) {
    WriteAll(STDOUT_FILENO, g_stdout.data(), g_stdout.size());
    g_stdout.clear();
  }
}

void EnterRawMode() {
  struct termios raw = g_saved_modes;
  // Break checking off: Ctrl-C, Ctrl-\ and Ctrl-Z arrive as keys, flow
  // control keys too, and nothing is echoed. Output processing is kept.
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | BRKINT | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(g_tty, TCSANOW, &raw) == 0) g_raw = 1;
}

// Gives the terminal back as it was found: rendition, scrolling region,
// cursor visibility and modes. Async-signal-safe. With new_line, the cursor
// is first taken to the start of the next line, so that whatever the shell
// writes next does not land inside the status line.
void RestoreTerminal(bool new_line) {
  if (!g_owned || g_given_back) return;
  g_given_back = 1;
  char buffer[96];
  size_t n = 0;
  auto append = [&](const char* text) {
    while (*text) buffer[n++] = *text++;
  };
  if (g_drawn) {
    append(term::kNormalRendition);
    if (g_real_row > 0) {
      // Resetting the margins homes the cursor: put it back where it was.
      append(term::kResetScrollRegion);
      n += term::FormatCursorTo(buffer + n, g_real_row, g_real_column);
    }
    if (new_line) append("\r\n");
  }
  if (g_hidden) append(term::kShowCursor);
  WriteAll(g_tty, buffer, n);
  if (g_raw) tcsetattr(g_tty, TCSADRAIN, &g_saved_modes);
  g_raw = 0;
}

bool InForeground() { return g_tty >= 0 && tcgetpgrp(g_tty) == getpgrp(); }

// Takes the terminal over again after a stop, if the job came back to the
// foreground; in the background it must not be touched.
void RetakeTerminal() {
  if (tcgetpgrp(g_tty) < 0) {
    // A hang-up sends SIGCONT after SIGHUP: the terminal is gone.
    g_terminal_gone = 1;
    return;
  }
  if (!InForeground()) {
    RestoreTerminal(false);
    g_owned = 0;
    return;
  }
  g_owned = 1;
  g_given_back = 0;
  EnterRawMode();
  if (g_hidden) WriteAll(g_tty, term::kHideCursor, sizeof term::kHideCursor - 1);
  g_real_row = 0;  // the shell may have moved it: position afresh
}

void OnEndingSignal(int signal_number) {
  int saved_errno = errno;
  RestoreTerminal(true);
  // End by the same signal, so the caller sees the usual status.
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
  errno = saved_errno;
}

// Gives the terminal back before stopping; OnContinue takes it again.
void OnStopSignal(int) {
  int saved_errno = errno;
  RestoreTerminal(true);
  g_owned = 0;
  raise(SIGSTOP);
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  if (g_ever_owned) RetakeTerminal();
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int)) {
  struct sigaction current;
  sigaction(signal_number, nullptr, &current);
  if (current.sa_handler == SIG_IGN && signal_number != SIGCONT) return;  // e.g. under nohup
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

void InstallSignalHandlers() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, not a death
  ::signal(SIGTTOU, SIG_IGN);  // never stopped by the terminal
  ::signal(SIGTTIN, SIG_IGN);
  for (int s : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) Install(s, OnEndingSignal);
  Install(SIGTSTP, OnStopSignal);
  Install(SIGCONT, OnContinue);
}

// A clock that no change of the wall clock moves. Linux's boot-time clock
// also runs while the machine is suspended, so a suspend does not stretch
// the wait.
#ifdef CLOCK_BOOTTIME
constexpr clockid_t kSteadyClock = CLOCK_BOOTTIME;
#else
constexpr clockid_t kSteadyClock = CLOCK_MONOTONIC;
#endif

int64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(kSteadyClock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void StartClock() {
  struct timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  g_clock.start_monotonic_ms = MonotonicMs();
  time_t seconds = wall.tv_sec;
  struct tm local;
  localtime_r(&seconds, &local);
  g_clock.start_ms_of_day =
      ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * int64_t{1000} +
      wall.tv_nsec / 1000000;
}

// Reads what the terminal has sent, waiting up to timeout_ms for the first
// byte. Returns false when the terminal has gone away.
bool ReadTerminal(int timeout_ms) {
  struct pollfd fd = {g_tty, POLLIN, 0};
  int ready = poll(&fd, 1, timeout_ms);
  if (ready <= 0) return true;
  char buffer[256];
  ssize_t n = read(g_tty, buffer, sizeof buffer);
  if (n > 0) {
    g_pending.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  g_terminal_gone = 1;
  return false;
}

void ReadStartCursor() {
  g_start_row = g_rows;  // unanswered: as if on the last row, which loses nothing
  g_start_column = 1;
  WriteAll(g_tty, term::kRequestCursorPosition, sizeof term::kRequestCursorPosition - 1);
  int64_t deadline = MonotonicMs() + kCursorReportWaitMs;
  for (;;) {
    int16_t row, column;
    if (term::TakeCursorReport(g_pending, row, column)) {
      if (row >= 1 && row <= g_rows) g_start_row = row;
      if (column >= 1 && column <= g_columns) g_start_column = column;
      return;
    }
    int64_t left = deadline - MonotonicMs();
    if (left <= 0 || !ReadTerminal(static_cast<int>(left))) return;
  }
}

void StartTerminal() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && isatty(STDIN_FILENO)) fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0 && isatty(STDOUT_FILENO)) fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return;  // no terminal: an 80 by 25 screen of our own
  g_tty = fd;
  struct winsize size;
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    g_columns = static_cast<int16_t>(size.ws_col > 32767 ? 32767 : size.ws_col);
    g_rows = static_cast<int16_t>(size.ws_row > 32767 ? 32767 : size.ws_row);
    if (g_rows < 2) g_rows = 2;  // a window needs a row beside the last one
  }
  // Started in the background: the terminal belongs to someone else. Leave
  // its settings and screen alone and read no keys from it.
  if (!InForeground() || tcgetattr(fd, &g_saved_modes) != 0) return;
  g_owned = 1;
  g_ever_owned = 1;
  EnterRawMode();
  ReadStartCursor();
}

}  // namespace

void PlatformSetArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

void PlatformStart() {
  setlocale(LC_CTYPE, "");
  g_utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  g_stdin_console = isatty(STDIN_FILENO);
  g_stdout_console = isatty(STDOUT_FILENO);
  StartClock();
  InstallSignalHandlers();
  StartTerminal();
  g_cursor_row = g_start_row;
  g_cursor_column = g_start_column;
}

std::string PlatformCommandTail() {
  std::string tail;
  for (int i = 1; i < g_argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += g_argv[i];
  }
  return tail;
}

bool PlatformStdinIsConsole() { return g_stdin_console; }
bool PlatformStdoutIsConsole() { return g_stdout_console; }

bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) {
  if (!g_owned) return;
  if (on) {
    FlushScreen();
    RestoreTerminal(false);
  } else if (!g_raw) {
    g_given_back = 0;
    EnterRawMode();
  }
}

// A terminal is always a text screen in colour text mode.
uint8_t PlatformVideoMode() { return 3; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) {
  columns = g_columns;
  rows = g_rows;
}

void PlatformCursorPosition(int16_t& row, int16_t& column) {
  row = g_cursor_row;
  column = g_cursor_column;
}

namespace {
void MoveRealCursor(int16_t row, int16_t column) {
  if (g_real_row == row && g_real_column == column) return;
  term::AppendCursorTo(g_output, row, column);
  g_real_row = row;
  g_real_column = column;
}

void StartDrawing() {
  if (g_drawn) return;
  g_drawn = 1;
  g_output += term::kNormalRendition;
}
}  // namespace

void PlatformSetCursorPosition(int16_t row, int16_t column) {
  g_cursor_row = row;
  g_cursor_column = column;
  if (!g_hidden && g_drawn) MoveRealCursor(row, column);
}

void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = g_shape_start;
  end_line = g_shape_end;
}

// The shape's scan lines are kept, but a terminal's cursor style is the
// user's own: only its visibility follows the shape.
void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) {
  g_shape_start = start_line;
  g_shape_end = end_line;
  bool hide = (start_line & kCursorHidden) != 0;
  if (hide == static_cast<bool>(g_hidden)) return;
  if (hide) {
    g_output += term::kHideCursor;
  } else {
    if (g_drawn) MoveRealCursor(g_cursor_row, g_cursor_column);
    g_output += term::kShowCursor;
  }
  g_hidden = hide;
}

void PlatformScrollUp(int16_t top, int16_t bottom) {
  StartDrawing();
  term::AppendScrollUp(g_output, top, bottom);
  g_real_row = 1;
  g_real_column = 1;
}

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  if (count == 0) return;
  StartDrawing();
  MoveRealCursor(row, column);
  term::AppendVisibleCells(g_output, bytes, count, g_utf8);
  int column_after = column + static_cast<int>(count);
  // At the right margin terminals differ in how they hold the wrap: let the
  // next write position the cursor afresh.
  g_real_column = column_after > g_columns ? 0 : column_after;
  if (g_real_column == 0) g_real_row = 0;
}

void PlatformWriteStdout(const char* bytes, size_t count) {
  if (!g_output.empty()) FlushScreen();  // keep the order of screen and output
  g_stdout.append(bytes, count);
}

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(g_clock, MonotonicMs(), hour, minute, second, hundredth);
}

int PlatformReadKey(std::string& key) {
  if (g_terminal_gone && g_ever_owned) return kEndOfInput;
  if (!g_owned) return kNoKey;
  FlushScreen();
  bool quiet = g_input_quiet;
  g_input_quiet = false;
  for (;;) {
    if (g_pending.empty() && quiet) return kNoKey;
    if (g_pending.empty() && !ReadTerminal(0)) return kEndOfInput;
    if (g_pending.empty()) return kNoKey;
    size_t used = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(g_pending.data());
    term::KeyDecode result = term::DecodeKey(bytes, g_pending.size(), true, key, used);
    if (result == term::KeyDecode::kNeedMore) {
      size_t before = g_pending.size();
      ReadTerminal(kSequenceWaitMs);
      bytes = reinterpret_cast<const unsigned char*>(g_pending.data());
      result = term::DecodeKey(bytes, g_pending.size(), g_pending.size() != before, key, used);
      if (result == term::KeyDecode::kNeedMore) continue;
    }
    g_pending.erase(0, used);
    if (result == term::KeyDecode::kKey) return kKeyRead;
  }
}

void PlatformWaitForKey() {
  std::string key;
  for (;;) {
    int result = PlatformReadKey(key);
    if (result != kNoKey) return;
    if (!g_owned) return;  // no keyboard to wait for
    PlatformAwaitInput(1000);
  }
}

void PlatformDiscardKeys() {
  if (!g_owned) return;
  tcflush(g_tty, TCIFLUSH);
  g_pending.clear();
}

int PlatformReadInputByte() {
  FlushScreen();
  if (g_input_quiet) {
    g_input_quiet = false;
    return kNoInputYet;
  }
  struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
  if (poll(&fd, 1, 0) <= 0) return kNoInputYet;
  unsigned char byte;
  ssize_t n = read(STDIN_FILENO, &byte, 1);
  if (n == 1) return byte;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return kNoInputYet;
  return kEndOfInput;
}

void PlatformAwaitInput(int32_t milliseconds) {
  FlushScreen();
  if (!g_pending.empty() || milliseconds <= 0) return;
  if (g_stdin_console && g_terminal_gone && g_ever_owned) return;
  struct pollfd fd = {-1, POLLIN, 0};
  if (!g_stdin_console) {
    fd.fd = STDIN_FILENO;
  } else if (g_owned && !g_terminal_gone) {
    fd.fd = g_tty;
  }
  // A negative fd is skipped: a plain sleep. Only a wait on the input that
  // the key poll reads can tell it that nothing came.
  bool watched = fd.fd >= 0;
  g_input_quiet = poll(&fd, 1, milliseconds) == 0 && watched;
}

void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  // poll sleeps at least the time asked for, and the reading is cut to
  // whole milliseconds like the one this aims from: on waking the time of
  // day has reached the hundredth, less than a millisecond late.
  int32_t ms = DayClockMsUntil(g_clock, MonotonicMs(), hundredth_of_day);
  if (ms > 0) PlatformAwaitInput(ms);
}

void PlatformSleep(int32_t milliseconds) {
  FlushScreen();
  poll(nullptr, 0, milliseconds);
}

int16_t PlatformFileAttributes(const std::string& path) {
  // The redraw reaches the screen first: a slow look-up must not hold it.
  FlushScreen();
  static std::string probed, typed;
  if (path != probed) {
    probed = path;
    typed = TypedName(PlatformCommandTail(), path, [](const std::string& value) { return value; });
  }
  return ProbePath(path, typed);
}

void PlatformExit(uint8_t code) {
  FlushScreen();
  RestoreTerminal(false);
  _exit(code);
}
