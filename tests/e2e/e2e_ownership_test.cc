// Who owns the terminal, asked on every pass: the shell may take it back
// without a stop, or while the program is stopped from outside; the program
// then writes it no mode and no control, and takes it again only once it is
// its own.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/program-times.h"
#include "tests/support/pty_terminal.h"

using namespace std::chrono_literals;

namespace {

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status; }

class Ownership : public ::testing::Test {
 protected:
  void StartWaiting(const std::vector<std::string>& arguments = {"/S30"}, const ChildOptions& options = {}) {
    terminal_.Start(arguments, options);
    ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 29 Sec(s)"); }, 10s));
  }
  void Pause(std::chrono::milliseconds how_long) {
    terminal_.WaitUntil([] { return false; }, how_long);
  }
  // The shell takes the terminal and sets it as its line editor wants it.
  struct termios ShellTakesTheTerminal() {
    struct termios shell = before_;
    shell.c_lflag &= ~(ECHO | ICANON);
    terminal_.TakeForegroundBack();
    tcsetattr(terminal_.slave(), TCSANOW, &shell);
    Pause(200ms);
    return shell;
  }
  int StatusLines() {
    int found = 0;
    for (int row = 1; row <= 25; ++row)
      if (terminal_.Row(row).find("Sec(s)") != std::string::npos) ++found;
    return found;
  }
  bool Restored() { return SameModes(before_, terminal_.Modes()) && terminal_.CursorVisible(); }

  PtyTerminal terminal_;
  struct termios before_ = terminal_.Modes();
};

// `(tarvo /S3 &)`: the shell takes the terminal back when the job's leader
// ends, with no stop to tell.
TEST_F(Ownership, TakenBackWithoutAStopItWritesNothingButLines) {
  StartWaiting();
  struct termios shell = ShellTakesTheTerminal();
  size_t seen = terminal_.output().size();
  Pause(2 * kRedrawPeriod + kRedrawPeriod / 2);
  std::string after = terminal_.output().substr(seen);
  EXPECT_EQ(after.find('\x1b'), std::string::npos) << after;
  EXPECT_NE(after.find("Sec(s)"), std::string::npos) << "the countdown goes on as a stream of lines";
  EXPECT_TRUE(SameModes(shell, terminal_.Modes()));
  kill(terminal_.pid(), SIGTERM);
  int status = terminal_.WaitForExit(10s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // At the end the cursor it hid is shown, and that is all: the shell's
  // modes stay.
  after = terminal_.output().substr(seen);
  EXPECT_EQ(after.find('\x1b'), after.find("\x1b[?25h")) << after;
  EXPECT_EQ(after.find('\x1b', after.find('\x1b') + 1), std::string::npos) << after;
  EXPECT_TRUE(terminal_.CursorVisible());
  EXPECT_TRUE(SameModes(shell, terminal_.Modes()));
}

// `kill -STOP`, a shell that takes the terminal and sets no modes of its
// own (dash), `kill -CONT`: the raw modes left are still exactly the
// program's at the end, in the background, and are given back with the
// cursor. A shell that set its own modes keeps them.
TEST_F(Ownership, StoppedAndContinuedFromOutsideItGivesBackWhatNobodyChanged) {
  for (bool shell_sets_modes : {false, true}) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes(), shell = before;
    shell.c_lflag &= ~ECHO;
    terminal.Start({"/S3"});
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 2 Sec(s)"); }, 10s));
    kill(terminal.pid(), SIGSTOP);
    ASSERT_TRUE(terminal.WaitStopped(10s));
    terminal.TakeForegroundBack();
    ASSERT_TRUE(terminal.WaitUntil([&] { return tcgetpgrp(terminal.master()) == terminal.process(); }, 5s));
    if (shell_sets_modes) tcsetattr(terminal.slave(), TCSANOW, &shell);
    kill(terminal.pid(), SIGCONT);
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 0) << shell_sets_modes;
    EXPECT_TRUE(SameModes(shell_sets_modes ? shell : before, terminal.Modes())) << shell_sets_modes;
    EXPECT_TRUE(terminal.CursorVisible()) << shell_sets_modes;
  }
}

// `kill -STOP`, the shell takes the terminal, `kill -CONT`: continued in
// the background, nothing is written over the shell's prompt; `fg` then
// hands it over, and it is taken again.
TEST_F(Ownership, ContinuedInTheBackgroundItWritesNoModeAndNoControl) {
  StartWaiting();
  kill(terminal_.pid(), SIGSTOP);
  ASSERT_TRUE(terminal_.WaitStopped(10s));
  struct termios shell = ShellTakesTheTerminal();
  size_t seen = terminal_.output().size();
  kill(terminal_.pid(), SIGCONT);
  Pause(2 * kRedrawPeriod + kRedrawPeriod / 2);
  std::string after = terminal_.output().substr(seen);
  EXPECT_EQ(after.find('\x1b'), std::string::npos) << after;
  EXPECT_TRUE(SameModes(shell, terminal_.Modes()));
  ASSERT_TRUE(terminal_.Running());
  tcsetattr(terminal_.slave(), TCSANOW, &before_);  // as the shell leaves it for a job
  terminal_.BringToForeground();
  ASSERT_TRUE(terminal_.WaitUntil([&] { return !SameModes(before_, terminal_.Modes()); }, 5s));
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_TRUE(Restored());
}

// A stray SIGCONT, and a stop from outside with the shell setting the
// terminal back to cooked mode meanwhile: the terminal is taken again, the
// status line stays the one line, and Esc still ends the wait.
TEST_F(Ownership, StopsAndContinuesFromOutsideKeepOneStatusLineAndTheKeys) {
  StartWaiting();
  kill(terminal_.pid(), SIGCONT);
  Pause(kAPass);
  EXPECT_EQ(StatusLines(), 1);
  kill(terminal_.pid(), SIGSTOP);
  ASSERT_TRUE(terminal_.WaitStopped(10s));
  tcsetattr(terminal_.slave(), TCSANOW, &before_);
  kill(terminal_.pid(), SIGCONT);
  ASSERT_TRUE(terminal_.WaitUntil([&] { return !SameModes(before_, terminal_.Modes()); }, 5s));
  Pause(kAPass);
  EXPECT_EQ(StatusLines(), 1);
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_EQ(StatusLines(), 1);
  EXPECT_TRUE(Restored());
}

// Started by a subshell that ends while the job goes on: a shell that waits
// for the job would take the terminal back now and keep the modes it found
// as its own, so the terminal is given back while it is still ours.
TEST_F(Ownership, AStarterThatEndsFirstGetsTheTerminalGivenBack) {
  std::string job = "('" TARVO_BINARY "' /S4 </dev/tty & sleep 0.3); sleep 5";
  terminal_.StartProgram("/bin/sh", {"-c", job});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 3 Sec(s)"); }, 10s));
  Pause(300ms + kAPass);  // the subshell has ended (after 0.3 s), and a pass has come since
  EXPECT_TRUE(Restored());
  size_t seen = terminal_.output().size();
  Pause(300ms + kAPass);
  std::string after = terminal_.output().substr(seen);
  EXPECT_EQ(after.find('\x1b'), std::string::npos) << after;
  EXPECT_NE(after.find("Sec(s)"), std::string::npos) << "the countdown goes on as a stream of lines";
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_TRUE(Restored());
}

// `stty tostop` and a start in the background: the output as a stream of
// lines never stops the job.
TEST_F(Ownership, WithTostopABackgroundStartKeepsRunning) {
  struct termios tostop = before_;
  tostop.c_lflag |= TOSTOP;
  tcsetattr(terminal_.slave(), TCSANOW, &tostop);
  ChildOptions options;
  options.in_background = true;  // the shell ends with 200 if the job stops
  terminal_.Start({"/S2"}, options);
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_TRUE(terminal_.ScreenShows("in 1 Sec(s)"));
  EXPECT_TRUE(SameModes(tostop, terminal_.Modes()));
}

}  // namespace
