// Opening the terminal at start: which one is the screen, which the
// keyboard, and whether it is ours.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/terminal.h"

namespace posix {
namespace {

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

// Whether own took the last descriptor the program may open: then the
// probe could read no directory.
bool TookTheLastDescriptor(int own) {
  int spare = fcntl(own, F_DUPFD_CLOEXEC, 0);
  if (spare >= 0) {
    close(spare);
    return false;
  }
  return errno == EMFILE;
}

// A description of the terminal on fd of our own, open for reading and
// writing and non-blocking: the inherited one may be open for writing only
// (`>/dev/tty`), and its flags are shared with the caller. Where the
// terminal cannot be opened again (another user's, after su), the inherited
// one is used, and writes to it may block. So it is where our own would take
// the one descriptor left (ulimit -n 4), when the inherited one reads too:
// one free descriptor is all the probe needs.
int OpenOwnDescription(int fd, bool controlling) {
  Terminal& t = TheTerminal();
  const char* name = controlling ? "/dev/tty" : ttyname(fd);
  int own = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own >= 0 && (controlling || SameDevice(own, fd))) {
    if (TookTheLastDescriptor(own) && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR) {
      close(own);
      t.screen_nonblocking = false;
      return fd;
    }
    t.screen_nonblocking = true;
    return own;
  }
  if (own >= 0) close(own);
  t.screen_nonblocking = false;
  return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// The keys' terminal is the keyboard; its input modes are ours to change,
// and only it is asked where the cursor stands (the answer comes in with
// the keys), when it is the screen's too.
void OpenKeyboard(int shown, bool screen_controls, pid_t session) {
  Terminal& t = TheTerminal();
  bool keys_control = IsControlling(STDIN_FILENO, session);
  bool same = shown == STDIN_FILENO || (screen_controls || keys_control ? screen_controls && keys_control
                                                                         : SameDevice(STDIN_FILENO, t.screen_fd));
  t.keys_fd = same ? t.screen_fd : STDIN_FILENO;
  t.modes_fd = t.keys_fd;
  t.may_ask = same;
  if (keys_control) t.ctty_fd = t.keys_fd;
}

// A session leader without a controlling terminal, with a terminal on its
// streams that is no session's controlling terminal (a program without a
// terminal started us in a session of our own, the terminal as our
// streams): nobody else can be reading it as a job, so it is ours, as
// our controlling terminal. The system refuses it where another session
// has it (`setsid tarvo` at a prompt), and the terminal stays the caller's.
void ClaimTerminalNobodyHas(int fd, pid_t session) {
  if (session == TheTerminal().pid && !IsControlling(fd, session)) ioctl(fd, TIOCSCTTY, 0);
}

}  // namespace

// The screen is the terminal on standard output, else the one the keys
// come from; with neither, there is no terminal to open.
void StartTerminal(bool keyboard_possible) {
  Terminal& t = TheTerminal();
  t.pid = getpid();
  t.group = getpgrp();
  t.session = getsid(0);
  WatchLeader();
  t.stdin_tty = keyboard_possible && isatty(STDIN_FILENO);
  t.stdout_tty = isatty(STDOUT_FILENO);
  t.capable = TermTakesControls();
  pid_t session = getsid(0);
  int shown = t.stdout_tty ? STDOUT_FILENO : t.stdin_tty ? STDIN_FILENO : -1;
  if (shown < 0) return;  // no terminal: an 80 by 25 screen of our own
  ClaimTerminalNobodyHas(shown, session);
  bool screen_controls = IsControlling(shown, session);
  t.screen_fd = OpenOwnDescription(shown, screen_controls);
  if (t.screen_fd < 0) return;
  struct stat device;
  if (fstat(shown, &device) == 0) t.device = device.st_rdev;
  if (t.stdin_tty) OpenKeyboard(shown, screen_controls, session);
  if (screen_controls) t.ctty_fd = t.screen_fd;
  ReadSize();
  PlaceVisibleCursor(t.rows, TheCursor().cursor_column);
  // Started in the background, the terminal is someone else's: its
  // settings, screen and keys are left alone until it comes our way.
  if (TerminalIsOurs()) TakeTerminal(true);
}

}  // namespace posix
