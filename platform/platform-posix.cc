// The platform on POSIX systems. The screen is the terminal on standard
// output, or else the controlling terminal, driven with the controls in
// terminal-codes; the keyboard is the terminal on standard input, read in
// raw mode. The terminal is used only while it is ours (in the foreground),
// and everything the run changed on it is given back in RestoreTerminal.
//
// Signals: the handlers only set flags. The handled signals stay blocked
// except while the program waits (pselect with the mask found at start), so
// every stop, take-over, repaint and end by a signal happens here in the
// main flow, never in the middle of a write or a restore.
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/day-clock.h"
#include "platform/probe-worker.h"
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

// Set by the handlers, read and cleared in the main flow.
volatile sig_atomic_t g_ending_signal = 0;  // TERM, HUP, INT or QUIT came
volatile sig_atomic_t g_stop_asked = 0;     // TSTP came
volatile sig_atomic_t g_continued = 0;      // CONT came
volatile sig_atomic_t g_resized = 0;        // WINCH came
sigset_t g_wait_mask;   // the mask found at start, in force while waiting
bool g_handling = false;  // a stop or an end is under way: no second one

// The terminal.
int g_tty = -1;    // the screen's terminal, on a descriptor above 2
int g_keys = -1;   // the keyboard's terminal: g_tty, or standard input; -1: none
int g_ctty = -1;   // the controlling terminal when it is one of those: the foreground matters
bool g_stdin_tty = false, g_stdout_tty = false;
bool g_no_keyboard = false;   // standard input closed or open for writing only
bool g_capable = true;        // the terminal takes controls (TERM is not dumb)
bool g_owned = false;         // taken over: raw mode, screen and keys are ours
bool g_raw = false;           // raw mode in force
bool g_have_modes = false;    // g_saved_modes holds the modes found at the first take-over
bool g_hidden = false;        // the program's cursor is hidden
bool g_drawn = false;         // something was drawn since the take-over
bool g_terminal_gone = false; // hung up: no more keys will come
bool g_out_may_block = false; // standard output is a pipe, socket or device
int16_t g_real_row = 0, g_real_column = 0;  // the terminal's cursor; 0: unknown
struct termios g_saved_modes;
ScreenChange g_change = ScreenChange::kNone;

bool g_utf8 = false;
int16_t g_columns = 80, g_rows = 25;
int16_t g_cursor_row = 1, g_cursor_column = 1;  // the visible cursor
uint8_t g_shape_start = 6, g_shape_end = 7;     // colour text mode's underline
DayClock g_clock;
std::string g_output;   // screen bytes not yet written
std::string g_stdout;   // redirected output not yet written: one write a redraw
// The last wait for input timed out: nothing had arrived, so the key poll
// right after it need not ask again (a key that comes meanwhile wakes the
// next wait at once).
bool g_input_quiet = false;
std::string g_pending;  // bytes read from the keyboard, not yet decoded
std::string g_answers;  // bytes read from a screen that is not the keyboard

void EndBySignal(int signal_number);
void StopHere();

// Waits until fd is ready or timeout_ms (-1: no limit) have passed. With
// signals_open, the handled signals may arrive meanwhile (the wait then
// ends early with -1, errno EINTR); otherwise they wait for later.
int WaitReady(int fd, bool for_writing, int timeout_ms, bool signals_open) {
  fd_set set;
  FD_ZERO(&set);
  if (fd >= 0) FD_SET(fd, &set);
  struct timespec limit = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
  return pselect(fd >= 0 ? fd + 1 : 0, for_writing ? nullptr : &set, for_writing ? &set : nullptr,
                 nullptr, timeout_ms < 0 ? nullptr : &limit, signals_open ? &g_wait_mask : nullptr);
}

// A stop or an end asked for while a write waits is carried out at once: a
// full pipe must not keep the process from ending.
void HandleUrgentSignals() {
  if (g_handling) return;
  if (g_ending_signal) EndBySignal(g_ending_signal);
  if (g_stop_asked) {
    g_stop_asked = 0;
    StopHere();
  }
}

// Writes every byte. A descriptor that may block is waited on first, with
// signals open, and written a pipe's atomic amount at a time, so that no
// write blocks for long with them held; EAGAIN (an inherited non-blocking
// descriptor) waits for room instead of losing bytes.
void WriteAll(int fd, const char* bytes, size_t count, bool may_block) {
  while (count > 0) {
    if (may_block) {
      if (WaitReady(fd, true, -1, true) < 0) {
        if (errno != EINTR) return;
        HandleUrgentSignals();
        continue;
      }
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

// While the terminal is ours, raw mode has flow control off, so a write
// to it cannot be held for long; otherwise (a stream of lines in the
// background, Ctrl-S from the user) it may be.
void WriteTerminal(const char* bytes, size_t count) { WriteAll(g_tty, bytes, count, !g_raw); }

// Sends what the program has written since the last flush: the screen's
// bytes to the terminal while it is ours, redirected output to standard
// output.
void FlushScreen() {
  if (!g_output.empty()) {
    if (g_owned && g_capable) WriteTerminal(g_output.data(), g_output.size());
    g_output.clear();
  }
  if (!g_stdout.empty()) {
    std::string bytes;
    bytes.swap(g_stdout);
    WriteAll(STDOUT_FILENO, bytes.data(), bytes.size(), g_out_may_block);
  }
}

int ModesFd() { return g_keys >= 0 ? g_keys : g_tty; }

void EnterRawMode() {
  struct termios raw = g_saved_modes;
  // Break checking off: Ctrl-C, Ctrl-\ and Ctrl-Z arrive as keys, flow
  // control keys too, and nothing is echoed. Output processing is kept.
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | BRKINT | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(ModesFd(), TCSANOW, &raw) == 0) g_raw = true;
}

// Gives the terminal back as it was found: rendition, scrolling region,
// cursor visibility and modes, and only then counts it as given back. With
// new_line, the cursor is first taken to the start of the next line, so
// that whatever the shell writes next does not land inside the status line.
void RestoreTerminal(bool new_line) {
  if (!g_owned) return;
  std::string bytes;
  if (g_capable && g_drawn) {
    bytes += term::kNormalRendition;
    if (g_real_row > 0) {
      // Resetting the margins homes the cursor: put it back where it was.
      bytes += term::kResetScrollRegion;
      term::AppendCursorTo(bytes, g_real_row, g_real_column);
    }
    if (new_line) bytes += "\r\n";
  }
  if (g_capable && g_hidden) bytes += term::kShowCursor;
  WriteTerminal(bytes.data(), bytes.size());
  if (g_raw) tcsetattr(ModesFd(), TCSADRAIN, &g_saved_modes);
  g_raw = false;
  g_drawn = false;
  g_real_row = g_real_column = 0;
  g_owned = false;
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

// Reads what a terminal has sent into buffer, waiting up to timeout_ms for
// the first byte; a signal does not cut the wait short. Returns false when
// the terminal has gone away.
bool ReadTerminal(int fd, std::string& buffer, int timeout_ms) {
  int64_t deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    int ready = WaitReady(fd, false, timeout_ms, false);
    if (ready > 0) break;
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
  if (fd == g_keys) g_terminal_gone = true;
  return false;
}

// Asks the terminal where its cursor stands. Unanswered: as if on the last
// row, which loses nothing.
void AskCursor() {
  g_cursor_row = g_rows;
  g_cursor_column = 1;
  if (!g_owned || !g_capable) return;
  WriteTerminal(term::kRequestCursorPosition, sizeof term::kRequestCursorPosition - 1);
  std::string& buffer = g_tty == g_keys ? g_pending : g_answers;
  int64_t deadline = MonotonicMs() + kCursorReportWaitMs;
  for (;;) {
    int16_t row, column;
    if (term::TakeCursorReport(buffer, row, column)) {
      if (row >= 1 && row <= g_rows) g_cursor_row = row;
      if (column >= 1 && column <= g_columns) g_cursor_column = column;
      g_real_row = g_cursor_row;
      g_real_column = g_cursor_column;
      return;
    }
    int64_t left = deadline - MonotonicMs();
    if (left <= 0 || !ReadTerminal(g_tty, buffer, static_cast<int>(left))) return;
  }
}

void ReadSize() {
  struct winsize size;
  if (g_tty < 0 || ioctl(g_tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  g_columns = static_cast<int16_t>(size.ws_col > 32767 ? 32767 : size.ws_col);
  g_rows = static_cast<int16_t>(size.ws_row > 32767 ? 32767 : size.ws_row);
  if (g_rows < 2) g_rows = 2;  // a window needs a row beside the last one
}

pid_t g_group = 0;  // this process group, which a running program never leaves

// The terminal may be used while this process group is in its foreground;
// a terminal that is not the controlling one has no foreground to mind.
bool TerminalIsOurs() {
  if (g_tty < 0) return false;
  if (g_ctty < 0) return true;
  pid_t group = tcgetpgrp(g_ctty);
  if (group < 0) g_terminal_gone = true;  // hung up
  return group == g_group;
}

// Takes the terminal: raw mode, the hidden cursor again, and where the
// cursor now stands. Reports a change when anything moved it meanwhile.
void TakeTerminal(bool at_start) {
  if (!g_have_modes) {
    if (tcgetattr(ModesFd(), &g_saved_modes) != 0) return;
    g_have_modes = true;
  }
  int16_t left_row = g_real_row, left_column = g_real_column;
  g_owned = true;
  g_input_quiet = false;
  EnterRawMode();
  if (g_capable && g_hidden) WriteTerminal(term::kHideCursor, sizeof term::kHideCursor - 1);
  AskCursor();
  bool same_place = left_row > 0 && left_row == g_cursor_row && left_column == g_cursor_column;
  if (!at_start && !same_place) g_change = ScreenChange::kRetaken;
}

// Follows who owns the terminal: taken over on coming to the foreground
// (also without a SIGCONT, as `fg` of a running job), given up on leaving it.
// A running job in the foreground leaves it only by a stop, so while the
// terminal is ours it is asked again only after one.
void FollowTerminal(bool continued) {
  if (g_tty < 0 || (g_owned && !continued)) return;
  bool ours = TerminalIsOurs();
  if (g_terminal_gone) return;
  if (ours) {
    TakeTerminal(false);
  } else if (!ours && g_owned) {
    RestoreTerminal(true);
    g_change = ScreenChange::kRetaken;
  }
}

void HandleSignals() {
  HandleUrgentSignals();
  bool continued = g_continued != 0;
  g_continued = 0;
  if (g_resized) {
    g_resized = 0;
    ReadSize();
    if (g_owned && g_stdout_tty) AskCursor();
    if (g_change == ScreenChange::kNone) g_change = ScreenChange::kResized;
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
  g_handling = true;
  RestoreTerminal(true);
  TakeDefaultAction(signal_number);
  _exit(128 + signal_number);
}

// Stops as the shell expects, by SIGTSTP's own default action, with the
// terminal given back; the next wait takes it again.
void StopHere() {
  g_handling = true;
  RestoreTerminal(true);
  struct sigaction ours = TakeDefaultAction(SIGTSTP);  // stopped here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  // Continued in the background (`bg`), the output is a stream of lines
  // until the terminal is ours again.
  g_change = ScreenChange::kRetaken;
  g_continued = 1;
  g_handling = false;
}

void OnSignal(int signal_number) {
  switch (signal_number) {
    case SIGTSTP: g_stop_asked = 1; break;
    case SIGCONT: g_continued = 1; break;
    case SIGWINCH: g_resized = 1; break;
    default: g_ending_signal = signal_number; break;
  }
}

void InstallSignalHandlers() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, not a death
  ::signal(SIGTTOU, SIG_IGN);  // never stopped by the terminal
  ::signal(SIGTTIN, SIG_IGN);
  const int handled[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : handled) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &g_wait_mask);
  for (int s : handled) {
    struct sigaction current;
    sigaction(s, nullptr, &current);
    // Ignored signals stay ignored (as SIGHUP under nohup).
    if (current.sa_handler == SIG_IGN && s != SIGCONT && s != SIGWINCH) continue;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    action.sa_mask = blocked;
    action.sa_flags = SA_RESTART;
    sigaction(s, &action, nullptr);
  }
}

// Standard input that is closed, or open for writing only (as nohup leaves
// it), is no keyboard at all. Closed standard descriptors get /dev/null, so
// that no descriptor opened later lands on one of them.
void CheckStandardDescriptors() {
  int flags = fcntl(STDIN_FILENO, F_GETFL);
  g_no_keyboard = flags < 0 || (flags & O_ACCMODE) == O_WRONLY;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd == STDIN_FILENO ? flags >= 0 : fcntl(fd, F_GETFD) >= 0) continue;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  struct stat out;
  g_out_may_block = fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode);
}

// A descriptor above the standard ones, close-on-exec.
int AboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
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

void StartTerminal() {
  g_group = getpgrp();
  g_stdin_tty = !g_no_keyboard && isatty(STDIN_FILENO);
  g_stdout_tty = isatty(STDOUT_FILENO);
  g_capable = TermTakesControls();
  if (g_stdout_tty) {
    g_tty = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  } else {
    g_tty = AboveStandard(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (g_tty < 0 && g_stdin_tty) g_tty = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  if (g_tty < 0) return;  // no terminal: an 80 by 25 screen of our own
  pid_t session = getsid(0);
  bool screen_controls = IsControlling(g_tty, session);
  if (g_stdin_tty) {
    // /dev/tty is a device of its own, so the two are one terminal when both
    // are the controlling one, or else when they are the same device.
    bool keys_control = IsControlling(STDIN_FILENO, session);
    bool same = screen_controls || keys_control ? screen_controls && keys_control
                                                : SameDevice(STDIN_FILENO, g_tty);
    g_keys = same ? g_tty : STDIN_FILENO;
    if (keys_control) g_ctty = g_keys;
  }
  if (screen_controls) g_ctty = g_tty;
  ReadSize();
  g_cursor_row = g_rows;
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
  g_utf8 = term::LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"));
  CheckStandardDescriptors();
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

bool PlatformStdinIsConsole() { return g_stdin_tty; }

// Output goes to the screen only while the terminal on standard output is
// ours and takes controls; otherwise it is a stream of lines, as into a
// file.
bool PlatformStdoutIsConsole() { return g_stdout_tty && g_owned && g_capable; }

ScreenChange PlatformScreenChange() {
  ScreenChange change = g_change;
  g_change = ScreenChange::kNone;
  return change;
}

bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) {
  if (!g_owned) return;
  if (on) {
    FlushScreen();
    RestoreTerminal(false);
  } else if (!g_raw) {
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
  g_drawn = true;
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
  if (hide == g_hidden) return;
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

namespace {
// The locale is loaded only for the first text beyond ASCII, the only one
// whose characters' widths it is needed for: loading it costs the start
// more than the whole rest of it.
void LoadLocaleFor(const char* bytes, size_t count) {
  static bool loaded = false;
  if (loaded || !g_utf8) return;
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
    loaded = true;
    setlocale(LC_CTYPE, "");
    g_utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return;
  }
}
}  // namespace

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  if (count == 0) return;
  LoadLocaleFor(bytes, count);
  StartDrawing();
  MoveRealCursor(row, column);
  term::AppendVisibleCells(g_output, bytes, count, g_utf8);
  int column_after = column + static_cast<int>(count);
  // At the right margin terminals differ in how they hold the wrap: let the
  // next write position the cursor afresh.
  g_real_column = static_cast<int16_t>(column_after > g_columns ? 0 : column_after);
  if (g_real_column == 0) g_real_row = 0;
}

void PlatformWriteStdout(const char* bytes, size_t count) {
  if (!g_output.empty()) FlushScreen();  // keep the order of screen and output
  g_stdout.append(bytes, count);
}

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(g_clock, MonotonicMs(), hour, minute, second, hundredth);
}

namespace {
// The keyboard's terminal has hung up. The kernel's SIGHUP may come a moment
// after the read that failed: it decides how the program ends, so it is
// given that moment.
int EndOfKeys() {
  static bool waited = false;
  if (!waited) {
    waited = true;
    WaitReady(-1, false, 100, true);
    HandleSignals();
  }
  return kEndOfInput;
}
}  // namespace

int PlatformReadKey(std::string& key) {
  if (g_keys < 0) return kNoKey;
  if (g_terminal_gone) return EndOfKeys();
  if (!g_owned) return kNoKey;  // the keys are someone else's
  FlushScreen();
  bool quiet = g_input_quiet;
  g_input_quiet = false;
  for (;;) {
    if (g_pending.empty() && quiet) return kNoKey;
    if (g_pending.empty() && !ReadTerminal(g_keys, g_pending, 0)) return EndOfKeys();
    if (g_pending.empty()) return kNoKey;
    size_t used = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(g_pending.data());
    term::KeyDecode result = term::DecodeKey(bytes, g_pending.size(), true, key, used);
    if (result == term::KeyDecode::kNeedMore) {
      size_t before = g_pending.size();
      ReadTerminal(g_keys, g_pending, kSequenceWaitMs);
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
    if (g_keys < 0) return;  // no keyboard to wait for
    PlatformAwaitInput(1000);
  }
}

void PlatformDiscardKeys() {
  if (!g_owned || g_keys < 0) return;
  tcflush(g_keys, TCIFLUSH);
  g_pending.clear();
}

int PlatformReadInputByte() {
  FlushScreen();
  if (g_no_keyboard) return kNoInputYet;  // no input at all: nothing ever comes
  if (g_input_quiet) {
    g_input_quiet = false;
    return kNoInputYet;
  }
  if (WaitReady(STDIN_FILENO, false, 0, false) <= 0) return kNoInputYet;
  unsigned char byte;
  ssize_t n = read(STDIN_FILENO, &byte, 1);
  if (n == 1) return byte;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return kNoInputYet;
  if (n < 0 && errno == EBADF) {
    g_no_keyboard = true;
    return kNoInputYet;
  }
  return kEndOfInput;
}

void PlatformAwaitInput(int32_t milliseconds) {
  FlushScreen();
  if (!g_pending.empty() || milliseconds <= 0) return;
  int fd = -1;
  if (!g_stdin_tty) {
    if (!g_no_keyboard) fd = STDIN_FILENO;
  } else if (g_owned && !g_terminal_gone) {
    fd = g_keys;
  }
  // Without a descriptor this is a plain sleep. Only a wait on the input
  // that the key poll reads can tell it that nothing came.
  int ready = WaitReady(fd, false, milliseconds, true);
  g_input_quiet = ready == 0 && fd >= 0;
  if (ready < 0 && errno == EINTR) g_input_quiet = false;
  HandleSignals();
}

void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  // The wait sleeps at least the time asked for, and the reading is cut to
  // whole milliseconds like the one this aims from: on waking the time of
  // day has reached the hundredth, less than a millisecond late.
  int32_t ms = DayClockMsUntil(g_clock, MonotonicMs(), hundredth_of_day);
  if (ms > 0) PlatformAwaitInput(ms);
}

void PlatformSleep(int32_t milliseconds) {
  FlushScreen();
  int64_t deadline = MonotonicMs() + milliseconds;
  for (int64_t left = milliseconds; left > 0; left = deadline - MonotonicMs()) {
    WaitReady(-1, false, static_cast<int>(left), true);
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
