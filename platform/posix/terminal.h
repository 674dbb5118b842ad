// The terminal room: the screen's and the keyboard's terminal, the modes
// found on it, and whether it is ours now. A terminal is used only while
// it is ours (its foreground is this process group, or the caller that
// waits for us), and everything the run changed on it is given back in
// RestoreTerminal, on every way out. Where its cursor stands is the cursor
// room's (cursor.h), its bytes on their way out the output room's
// (output.h), what was drawn the screen room's (screen.h). Each group of
// fields below says which file sets it; the others only read it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/posix/cursor.h"
#include "platform/posix/descriptors.h"

namespace posix {

struct Terminal {
  // The descriptors and who we are: set once, by terminal-start.cc (the
  // leader and the starter by terminal-follow.cc, which watches them).
  int screen_fd = -1;  // the screen's terminal: a description of our own, above 2
                     // (the inherited one where descriptors are few)
  bool screen_nonblocking = false;  // so writes to it never hold the program
  int keys_fd = -1;    // the keyboard's terminal: screen_fd, or standard input; -1: none
  int modes_fd = -1;   // where raw mode is set: the keyboard's terminal, if any
  int ctty_fd = -1;    // the controlling terminal when it is one of those: the foreground matters
  bool stdin_tty = false, stdout_tty = false;
  pid_t group = 0;     // this process group, which a running program never leaves
  pid_t pid = 0;       // this process, read once
  bool leader_is_parent = false;  // its leader is another process: our parent
  bool parent_end_told = false;   // the system sends SIGCONT when our parent ends
  bool starter_known = false, starter_ended = false;  // whoever started us in our group has ended
  pid_t session = 0;              // our session
  dev_t device = 0;    // the screen's device

  // What the terminal is (set at start) and whether it is ours (set by
  // terminal-follow.cc; the hang-up by terminal.cc, in NoteHangUp).
  bool capable = true;        // the terminal takes controls (TERM is neither dumb nor emacs)
  bool owned = false;         // taken over: the screen (and raw mode, keys) are ours
  bool raw = false;           // raw mode in force
  bool have_modes = false;    // saved_modes holds the modes found at the first take-over
  bool gone = false;          // hung up: no more keys will come
  struct termios saved_modes;
  struct termios raw_modes;   // the modes raw mode set, as the terminal took them
  // Let go without a give-back (someone else took the foreground while the
  // terminal was ours): raw mode and the hidden cursor may still be there,
  // and are given back at the end where nobody changed them since.
  bool left_raw = false;
  bool left_hidden = false;
  ScreenChange change = ScreenChange::kNone;  // what the next redraw must know

  // The question where the cursor stands (the answer is the known cursor,
  // cursor.h), and the window's size: set by terminal.cc. Asked only of a
  // terminal whose input is ours (the keyboard's, as terminal-start.cc
  // finds), and a terminal that never answered is not asked again.
  bool may_ask = false;
  int16_t unanswered = 0;     // answers still due: taken out of the keys when they come
  int64_t asked_ms = 0;       // monotonic: when the question they answer was asked
  int16_t columns = 80, rows = 25;
  // While the window is being resized, the screen's size is asked again
  // before the first redraw after each wait (see RecheckSize): the waits
  // say one has ended, terminal-follow.cc does the rest.
  int64_t recheck_until_ms = 0;  // monotonic: until then sizes are checked
  bool recheck_due = false;      // a wait ended since the last check

  // The keys on their way: read in by terminal.cc (which takes the answers
  // out), decoded by keys.cc.
  std::string pending;    // bytes read from the keyboard, not yet decoded
  // Keys read that may be the start of an answer still due, held back by
  // keys.cc as no key until the rest comes or the answer is no longer
  // waited for.
  bool answer_start_held = false;
};

Terminal& TheTerminal();

// Opens the screen and the keyboard, and takes the terminal if it is ours.
// Without keyboard_possible, standard input is no keyboard.
void StartTerminal(bool keyboard_possible);

// Reads what a terminal has sent into buffer, waiting up to timeout_ms for
// the first byte; a signal does not cut the wait short. Returns false when
// the terminal has gone away.
bool ReadTerminal(int fd, std::string& buffer, int timeout_ms);

// The terminal has hung up (a read found its end, a poll its hang-up, or
// its foreground can no longer be asked): no more keys will come.
void NoteHangUp();

// Takes a cursor position report that is still due out of the keys read;
// true if one came. TakeLateAnswers takes every one that has come.
bool TakeAnswer(int16_t& row, int16_t& column);
void TakeLateAnswers();
// Until when (monotonic ms) an answer still due is waited for; 0: none is.
int64_t AnswerDeadlineMs();

// A late answer to the question asked, before the terminal is given back
// (with answers_waited_for, one still due is waited for): the next program
// must not read it as typed.
void SettleAnswers(bool answers_waited_for);

void EnterRawMode();

// Asks the terminal where its cursor stands, where that is allowed; the
// answer places the cursor, and without one rows count from where it
// stands, taken as the last row. With with_size, the terminal's own size is
// asked in the same breath and taken as the window's: after a resize, a
// terminal may answer from a size the window's size does not show yet
// (tmux rewraps its screen at once and tells the window's new size up to a
// quarter of a second later), and the answer holds only at its own size.
void AskCursor(bool with_size = false);

// Gives the terminal back as it was found. With new_line, the cursor is
// first taken to the start of the next line. From a crash's handler
// (in_handler) only async-signal-safe calls are made. With at_once (an end
// by a signal), an answer still due is not waited for.
void RestoreTerminal(bool new_line, bool in_handler = false, bool at_once = false);

// Follows who owns the terminal (continued: after a SIGCONT), and the
// window's new size after a resize.
void FollowTerminal(bool continued);
void FollowResize();

// While resizes come in, a terminal may rewrap its screen some time before
// the window's size tells it (tmux: up to a quarter of a second later), so
// a redraw would be fitted to a screen that is no longer there. For a while
// after each resize, the first look at the screen after a wait asks the
// terminal's size and cursor again, right before the redraw, and reports a
// resize when they changed.
void RecheckSize();

// The terminal was given back for a stop: it counts as taken again.
void NoteRetaken();
// What the next redraw must know, told once.
ScreenChange TakeScreenChange();

// Reads the window's size.
void ReadSize();

// Whether the terminal is ours now (continued: a SIGCONT has just come).
// InForeground: whether the controlling terminal's foreground is our group.
bool TerminalIsOurs(bool continued = false);
bool InForeground();

// Where our group's leader is our parent (`(tarvo &)`), its end is told at
// once, as a SIGCONT (which has the terminal looked at again): the kernel
// tells it before it tells the shell that waits for the leader, so the
// terminal is given back while it is still ours to give.
void WatchLeader();

// Takes the terminal (at_start: no change to report).
void TakeTerminal(bool at_start);

}  // namespace posix
