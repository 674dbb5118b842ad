// Every way out gives the terminal back: signals from outside, stops, a
// closed output, the terminal going away, and a start in the background.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/expected.h"
#include "tests/support/last-count.h"
#include "tests/support/program-times.h"
#include "tests/support/pty_terminal.h"

using namespace std::chrono_literals;

namespace {

class Signals : public ::testing::Test {
 protected:
  void StartWaiting(const std::vector<std::string>& arguments = {"/S30"}, const ChildOptions& options = {}) {
    terminal_.Start(arguments, options);
    ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("Sec(s)"); }, 10s));
    EXPECT_FALSE(SameModes(before_, terminal_.Modes()));  // taken over
    EXPECT_FALSE(terminal_.CursorVisible());
  }
  bool Restored() { return SameModes(before_, terminal_.Modes()) && terminal_.CursorVisible(); }

  PtyTerminal terminal_;
  struct termios before_ = terminal_.Modes();
};

// Every signal whose default action ends the process; the crash signals
// (ABRT to TRAP) are given back from their handler.
TEST_F(Signals, AKillFromOutsideRestoresTheTerminalAndEndsByThatSignal) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPWR, SIGXCPU, SIGXFSZ,
                            SIGVTALRM, SIGPROF, SIGIO, SIGSYS, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX, SIGABRT,
                            SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP}) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes();
    terminal.Start({"/S30"});
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("Sec(s)"); }, 10s));
    kill(terminal.pid(), signal_number);
    int status = terminal.WaitForExit(10s);
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number << ": " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(SameModes(before, terminal.Modes())) << signal_number;
    EXPECT_TRUE(terminal.CursorVisible()) << signal_number;
    // The shell's next line starts below the status line.
    EXPECT_EQ(terminal.CursorRow(), 5) << signal_number;
    EXPECT_EQ(terminal.CursorColumn(), 1) << signal_number;
  }
}

// A terminal that never answers where the cursor stands: the question
// waits 1.5 s for the answer, but a signal that comes meanwhile ends the
// program at once, with the terminal given back.
TEST_F(Signals, ASignalDuringTheCursorQuestionEndsItAtOnce) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes();
    terminal.DelayAnswers(std::chrono::milliseconds(-1));
    terminal.Start({"/S30"});
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.output().find("\x1b[6n") != std::string::npos; }, 10s));
    terminal.WaitUntil([] { return false; }, 300ms);
    auto sent = std::chrono::steady_clock::now();
    kill(terminal.pid(), signal_number);
    int status = terminal.WaitForExit(10s);
    // The question alone would hold it 1.2 s more, and the end 1.5 s after.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1000ms) << signal_number;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number << ": " << status;
    EXPECT_TRUE(SameModes(before, terminal.Modes())) << signal_number;
    EXPECT_TRUE(terminal.CursorVisible()) << signal_number;
  }
}

// ulimit -f with the output to a file: the write past the limit ends the
// program by SIGXFSZ, the terminal (the keyboard) given back.
TEST_F(Signals, AFileSizeLimitEndsBySigxfszWithTheTerminalRestored) {
  char pattern[] = "/tmp/tarvo-fsize-XXXXXX";
  std::string dir = mkdtemp(pattern);
  ChildOptions options;
  options.stdout_path = dir + "/out";
  options.file_size_limit = 20;
  terminal_.Start({"/S30"}, options);
  int status = terminal_.WaitForExit(10s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_TRUE(Restored());
  std::filesystem::remove_all(dir);
}

// A parent that leaks descriptors: the terminal's own lands far above 1024.
TEST_F(Signals, DescriptorsAbove1024WaitAndReadKeysAsAnyOther) {
  ChildOptions options;
  options.leaked_descriptors = 1100;
  StartWaiting({"/S30"}, options);
  terminal_.Type("\x1b");
  EXPECT_EQ(terminal_.WaitForExit(10s), 1 << 8);
  EXPECT_TRUE(Restored());
}

// Out of memory (ulimit -v): the terminal is given back on this end too.
TEST_F(Signals, OutOfMemoryGivesTheTerminalBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
#endif
  // Arguments of 1 MB in all, as the name of the watched file: the program
  // starts, takes the terminal, and runs out of memory on their copies.
  std::vector<std::string> arguments = {"/S30", "/F"};
  for (int i = 0; i < 16; ++i) arguments.push_back(std::string(64 * 1024, 'n'));
  ChildOptions options;
  options.address_space_limit = 5 * 1024 * 1024;
  terminal_.Start(arguments, options);
  int status = terminal_.WaitForExit(10s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  // It had taken the terminal: raw mode, and the question where the cursor stands.
  EXPECT_NE(terminal_.output().find("\x1b[6n"), std::string::npos) << "ended before the start";
  EXPECT_TRUE(Restored());
}

// A terminal that stops reading (a stalled remote session): keys, signals
// and the clock still end the wait at once, and the modes are given back.
TEST_F(Signals, ATerminalThatStopsReadingHoldsNoEnd) {
  struct Case {
    const char* how;
    int status;
  };
  for (const Case& c : {Case{"SIGTERM", SIGTERM}, Case{"Esc", 1 << 8}, Case{"time", 0}}) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes();
    terminal.Start({"/S3"});
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 3 Sec(s)"); }, 10s));
    terminal.FillOutput();
    auto stalled = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kAPass);  // a redraw or two find no room
    if (c.status == SIGTERM) kill(terminal.pid(), SIGTERM);
    if (c.status == 1 << 8) terminal.Type("\x1b");
    auto deadline = std::chrono::steady_clock::now() + 6s;
    while (terminal.Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(terminal.Running()) << c.how;
    // Three seconds from the start at most, and the bounded wait for room.
    EXPECT_LT(std::chrono::steady_clock::now() - stalled, 5000ms) << c.how;
    int status = terminal.WaitForExit(10s);
    EXPECT_EQ(status, c.status) << c.how;
    EXPECT_TRUE(SameModes(before, terminal.Modes())) << c.how;
  }
}

// A terminal whose queue is full as the program ends: the controls that
// give it back wait a while for room, and reach it once it reads again. The
// terminal reads again as soon as the program waits for room on it alone.
TEST_F(Signals, TheGiveBackWaitsForRoomOnATerminalThatIsFull) {
  StartWaiting();
  terminal_.FillOutput();
  kill(terminal_.pid(), SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (DescriptorsWaitedOn(terminal_.pid()) != 1 && terminal_.Running() &&
         std::chrono::steady_clock::now() < deadline) {
  }
  int status = terminal_.WaitForExit(10s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(Restored());
}

// Stopped twice: the second stop is handled as the first was.
TEST_F(Signals, AStopGivesTheTerminalBackAndContinuingTakesItAgain) {
  StartWaiting();
  for (int stop = 1; stop <= 2; ++stop) {
    kill(terminal_.pid(), SIGTSTP);
    ASSERT_TRUE(terminal_.WaitStopped(10s)) << stop;
    EXPECT_EQ(terminal_.StopSignal(), SIGTSTP) << stop;
    terminal_.WaitUntil([] { return false; }, 100ms);
    EXPECT_TRUE(Restored()) << stop;
    kill(terminal_.pid(), SIGCONT);
    ASSERT_TRUE(terminal_.WaitUntil([&] { return !SameModes(before_, terminal_.Modes()); }, 10s)) << stop;
    terminal_.WaitUntil([&] { return !terminal_.CursorVisible(); }, 2s);
    EXPECT_FALSE(terminal_.CursorVisible()) << stop;
  }
  // The wait goes on, and keys are read again.
  terminal_.Type("\x1b");
  EXPECT_EQ(terminal_.WaitForExit(10s), 1 << 8);
  EXPECT_TRUE(Restored());
}

TEST_F(Signals, SigstopAndSigcontLeaveTheWaitRunning) {
  StartWaiting({"/S2"});
  kill(terminal_.pid(), SIGSTOP);
  ASSERT_TRUE(terminal_.WaitStopped(10s));
  kill(terminal_.pid(), SIGCONT);
  int status = terminal_.WaitForExit(10s);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Restored());
}

// The terminal going away ends the wait by SIGHUP, whether the shell dies
// of it (and passes it on) or traps it and lives on, so that no SIGHUP
// reaches the program. Where SIGHUP is ignored (nohup, trap '' HUP), the
// wait runs on without keys, and the file still ends it.
TEST_F(Signals, TheTerminalGoingAwayEndsTheWaitBySighupUnlessItIsIgnored) {
  struct Case {
    const char* what;
    bool ignore_hangup, leader_catches_hangup;
  };
  char pattern[] = "/tmp/tarvo-hangup-XXXXXX";
  std::string dir = mkdtemp(pattern);
  for (Case c : {Case{"the shell dies of it", false, false}, Case{"the shell traps it", false, true},
                 Case{"ignored", true, false}}) {
    PtyTerminal terminal;
    ChildOptions options;
    options.ignore_hangup = c.ignore_hangup;
    options.leader_catches_hangup = c.leader_catches_hangup;
    std::string flag = dir + "/hung.flg";
    terminal.Start({"/S60", "/F" + flag}, options);
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("Sec(s)"); }, 10s)) << c.what;
    auto closed = std::chrono::steady_clock::now();
    terminal.Hangup();
    if (c.ignore_hangup) {
      std::this_thread::sleep_for(1500ms);
      EXPECT_TRUE(terminal.Running()) << c.what;
      std::ofstream(flag).put('x');
      int status = terminal.WaitForExit(10s);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.what << ": " << status;
      std::filesystem::remove(flag);
      continue;
    }
    int status = terminal.WaitForExit(10s);
    EXPECT_LT(std::chrono::steady_clock::now() - closed, 3s) << c.what;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << c.what << ": " << status;
  }
  std::filesystem::remove_all(dir);
}

// nohup, or trap '' HUP: a SIGHUP sent mid-wait changes nothing.
TEST_F(Signals, AnIgnoredHangupSentMidWaitLeavesTheWaitRunning) {
  ChildOptions options;
  options.ignore_hangup = true;
  StartWaiting({"/S2"}, options);
  kill(terminal_.pid(), SIGHUP);
  EXPECT_EQ(terminal_.WaitForExit(10s), 0);
  bool ended_on_a_last_count = false;
  for (const std::string& tail : LastCountTails()) ended_on_a_last_count |= terminal_.ScreenShows(tail);
  EXPECT_TRUE(ended_on_a_last_count);
  EXPECT_TRUE(Restored());
}

TEST_F(Signals, StartedInTheBackgroundItLeavesTheTerminalAloneAndStillWaits) {
  char pattern[] = "/tmp/tarvo-bg-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string shown = dir;
  for (char& c : shown) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  ChildOptions options;
  options.in_background = true;
  options.stdout_path = dir + "/log";
  terminal_.Show("\x1b[3;1H");
  terminal_.Start({"/S30", "/F" + dir + "/READY.FLG"}, options);
  terminal_.WaitUntil([] { return false; }, 1500ms);
  ASSERT_TRUE(terminal_.Running());
  EXPECT_TRUE(SameModes(before_, terminal_.Modes()));
  EXPECT_EQ(terminal_.output(), "");  // nothing at all sent to the terminal
  terminal_.Type("\x1b");                    // keys are not its to read
  std::ofstream(dir + "/ready.flg") << "x";
  EXPECT_EQ(terminal_.WaitForExit(10s), 2 << 8);
  EXPECT_TRUE(SameModes(before_, terminal_.Modes()));
  std::stringstream log;
  log << std::ifstream(dir + "/log").rdbuf();
  EXPECT_EQ(log.str().substr(log.str().size() - 4), "\r\n\r\n");
  EXPECT_NE(log.str().find(texts::StatusText(shown + "/READY.FLG", 30)), std::string::npos);
  std::filesystem::remove_all(dir);
}

// A signal while the rest of a key sequence is awaited neither cuts the
// wait short nor turns the arrow into Esc.
TEST_F(Signals, ASignalBetweenTheBytesOfAKeyLeavesItTheKeyItIs) {
  StartWaiting({"/S2"});
  for (int i = 0; i < 3; ++i) {
    terminal_.Type("\x1b");
    std::this_thread::sleep_for(3ms);
    kill(terminal_.pid(), SIGCONT);
    kill(terminal_.pid(), SIGWINCH);
    std::this_thread::sleep_for(8ms);
    terminal_.Type("[A");
    terminal_.WaitUntil([] { return false; }, 100ms);
  }
  EXPECT_EQ(terminal_.WaitForExit(10s), 0);
  EXPECT_TRUE(Restored());
}

// Stops, continues and resizes at random moments, then an ending signal:
// each run must end by that signal with the terminal as it was found.
TEST_F(Signals, AStormOfSignalsAlwaysLeavesTheTerminalAsFound) {
  std::mt19937 random(20261222);
  const int storm[] = {SIGTSTP, SIGCONT, SIGWINCH, SIGCONT, SIGWINCH};
  const int endings[] = {SIGTERM, SIGHUP, SIGINT};
  int runs = 0, sent = 0, restored = 0;
  for (int run = 0; run < 30; ++run) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes();
    terminal.Start({"/S30"});
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("Sec(s)"); }, 10s));
    ++runs;
    int signals = 5 + static_cast<int>(random() % 20);
    for (int i = 0; i < signals; ++i) {
      kill(terminal.pid(), storm[random() % 5]);
      ++sent;
      terminal.WaitUntil([] { return false; }, std::chrono::milliseconds(random() % 40));
    }
    int ending = endings[random() % 3];
    kill(terminal.pid(), ending);
    ++sent;
    if (run % 3 != 2) {
      // A stop or a continue right behind it lands in the middle of the end.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
      kill(terminal.pid(), run % 3 == 0 ? SIGTSTP : SIGCONT);
      ++sent;
    }
    // A stop still being carried out would hold the ending signal: go on.
    int status = -1;
    for (int tries = 0; tries < 20 && status == -1; ++tries) {
      kill(terminal.pid(), SIGCONT);
      ++sent;
      status = terminal.WaitForExit(500ms);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << run << ": " << status;
    EXPECT_EQ(WTERMSIG(status), ending) << run;
    bool as_found = SameModes(before, terminal.Modes()) && terminal.CursorVisible();
    EXPECT_TRUE(as_found) << run;
    if (as_found) ++restored;
  }
  std::cout << "signal storm: " << runs << " runs, " << sent << " signals sent, " << restored
            << " terminals restored\n";
}

}  // namespace
