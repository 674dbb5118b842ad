// The settings scripts run the program in, on a real terminal: started in
// the background and brought to the foreground, stopped and continued, no
// controlling terminal, closed standard streams, terminals that take no
// controls, narrow and resized windows.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/detached.h"
#include "tests/support/expected.h"
#include "tests/support/last-count.h"
#include "tests/support/program-times.h"
#include "tests/support/pty_terminal.h"

using namespace std::chrono_literals;

namespace {

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status; }

// Bytes as they reach the terminal's screen: the terminal's output
// processing makes each line feed a carriage return and a line feed.
std::string OnTheTerminal(const std::string& bytes) {
  std::string shown;
  for (char c : bytes) {
    if (c == '\n') shown += '\r';
    shown += c;
  }
  return shown;
}

// The whole stream of a countdown from first that ended after the redraw
// showing one of last_low..last_high.
bool IsCountdownStream(const std::string& bytes, const std::string& name, int first, int last_low, int last_high,
                       bool on_terminal) {
  for (int last = last_low; last <= last_high; ++last) {
    std::string expected = kHead + Redraws(name, first, last) + "\r\n\r\n";
    if (bytes == (on_terminal ? OnTheTerminal(expected) : expected)) return true;
  }
  return false;
}

int RowsShowing(PtyTerminal& terminal, int rows, const std::string& text) {
  int found = 0;
  for (int row = 1; row <= rows; ++row)
    if (terminal.Row(row).find(text) != std::string::npos) ++found;
  return found;
}

int RowShowing(PtyTerminal& terminal, int rows, const std::string& text) {
  for (int row = 1; row <= rows; ++row)
    if (terminal.Row(row).find(text) != std::string::npos) return row;
  return 0;
}

std::string Slurp(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvo-settings-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  bool Restored(PtyTerminal& terminal) { return SameModes(before_, terminal.Modes()) && terminal.CursorVisible(); }
  void Pause(PtyTerminal& terminal, std::chrono::milliseconds how_long) {
    terminal.WaitUntil([] { return false; }, how_long);
  }

  std::string dir_;
  PtyTerminal terminal_;
  struct termios before_ = terminal_.Modes();
};

TEST_F(Settings, StartedInTheBackgroundItsOutputIsAStreamOfLinesOnTheTerminal) {
  ChildOptions options;
  options.in_background = true;
  terminal_.Start({"/S2"}, options);
  int status = terminal_.WaitForExit(10s);
  EXPECT_EQ(ExitCode(status), 0);
  // Exactly the bytes of redirected output: no control, no question asked.
  EXPECT_TRUE(IsCountdownStream(terminal_.output(), "", 2, kLowestLastCount, kHighestLastCount, true))
      << terminal_.output();
  EXPECT_TRUE(Restored(terminal_));

  PtyTerminal usage;
  usage.Start({"/X"}, options);
  EXPECT_EQ(ExitCode(usage.WaitForExit(10s)), 0);
  EXPECT_TRUE(usage.ScreenShows(texts::kBadOption)) << usage.output();
}

TEST_F(Settings, BroughtToTheForegroundItTakesTheTerminalOverWithinASecond) {
  ChildOptions options;
  options.in_background = true;
  terminal_.Start({"/S30"}, options);
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("Sec(s)"); }, 10s));
  Pause(terminal_, kAPass);
  EXPECT_TRUE(SameModes(before_, terminal_.Modes()));  // not ours yet
  terminal_.BringToForeground();
  auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(terminal_.WaitUntil([&] { return !SameModes(before_, terminal_.Modes()); }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 2000ms);  // a second, and room for a loaded machine
  // From then on the status line is redrawn in place.
  Pause(terminal_, kAPass);
  int copies = RowsShowing(terminal_, 25, "Sec(s)");
  Pause(terminal_, 2 * kRedrawPeriod + kRoomForLoad);
  EXPECT_EQ(RowsShowing(terminal_, 25, "Sec(s)"), copies);
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_FALSE(terminal_.ScreenShows("^["));
  EXPECT_TRUE(Restored(terminal_));
}

TEST_F(Settings, ContinuedAfterAStopTheStatusLineMovesToWhereTheCursorStands) {
  terminal_.Start({"/S30"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("Sec(s)"); }, 10s));
  EXPECT_EQ(RowShowing(terminal_, 25, "Sec(s)"), 4);
  kill(terminal_.pid(), SIGTSTP);
  ASSERT_TRUE(terminal_.WaitStopped(10s));
  EXPECT_EQ(terminal_.StopSignal(), SIGTSTP);  // an ordinary stop for the shell
  Pause(terminal_, 100ms);
  EXPECT_TRUE(Restored(terminal_));
  // The shell reports the stop, and `fg` echoes the command.
  terminal_.Show("\r\n[1]+  Stopped                 tarvo /S30\r\n$ fg\r\ntarvo /S30\r\n");
  kill(terminal_.pid(), SIGCONT);
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.Row(9).find("Sec(s)") != std::string::npos; }, 5s))
      << terminal_.Row(9);
  Pause(terminal_, kAPass);
  EXPECT_EQ(terminal_.Row(6), "[1]+  Stopped                 tarvo /S30");
  EXPECT_EQ(terminal_.Row(8), "tarvo /S30");
  EXPECT_EQ(RowsShowing(terminal_, 25, "Sec(s)"), 2);  // the old line, and the one in place
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_EQ(terminal_.CursorRow(), 11);
  EXPECT_EQ(terminal_.CursorColumn(), 1);
  EXPECT_TRUE(Restored(terminal_));
}

// Stopped, the window narrowed and filled by the shell meanwhile (its
// SIGWINCH went to the shell), then `fg`: the size is read again, so the
// status line stays off the last row, where the prompt would overwrite it.
TEST_F(Settings, ResizedWhileStoppedTheSizeIsReadAgainAtTheTakeOver) {
  PtyTerminal terminal(40, 80);
  terminal.Start({"/S30"});
  ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("Sec(s)"); }, 10s));
  kill(terminal.pid(), SIGTSTP);
  ASSERT_TRUE(terminal.WaitStopped(10s));
  terminal.TakeForegroundBack();
  ASSERT_TRUE(terminal.WaitUntil([&] { return tcgetpgrp(terminal.master()) == terminal.process(); }, 5s));
  terminal.Resize(12, 60);
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += std::to_string(i) + "\r\n";
  terminal.Show(lines + "$ fg\r\n");
  terminal.BringToForeground();
  ASSERT_TRUE(terminal.WaitUntil([&] { return tcgetpgrp(terminal.master()) == terminal.pid(); }, 5s));
  kill(terminal.pid(), SIGCONT);
  ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 25 Sec(s)"); }, 5s));
  int row = RowShowing(terminal, 12, "Sec(s)");
  EXPECT_EQ(RowsShowing(terminal, 12, "Sec(s)"), 1);
  EXPECT_EQ(terminal.Row(row - 1), "$ fg");  // where the cursor stood, below the shell's lines
  EXPECT_LT(row, 12);
  terminal.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 1);
  // Below the status line and its empty line; a line end never moves onto
  // the last row, the window scrolls instead.
  EXPECT_EQ(terminal.CursorRow(), std::min(row + 2, 11));
  EXPECT_EQ(RowsShowing(terminal, 12, "Sec(s)"), 1);
  EXPECT_TRUE(Restored(terminal));
}

// Without a controlling terminal (`setsid -w tarvo`), or started in a new
// session by a program that holds no terminal, with a pseudo-terminal that
// is no session's controlling terminal as its streams: nobody else reads
// it as a job, so it is the keyboard and screen.
TEST_F(Settings, ATerminalNobodyElseReadsAsAJobIsScreenAndKeyboard) {
  struct Case {
    const char* what;
    bool no_controlling_terminal, terminal_of_no_session;
  };
  for (Case c : {Case{"no controlling terminal", true, false}, Case{"a terminal of no session", false, true}}) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes();
    ChildOptions options;
    options.no_controlling_terminal = c.no_controlling_terminal;
    options.terminal_of_no_session = c.terminal_of_no_session;
    terminal.Start({"/S30"}, options);
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 29 Sec(s)"); }, 10s)) << c.what;
    EXPECT_EQ(RowShowing(terminal, 25, "Sec(s)"), 4) << c.what;
    EXPECT_FALSE(SameModes(before, terminal.Modes())) << c.what;
    terminal.Type("\x1b");
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 1) << c.what;
    EXPECT_EQ(RowsShowing(terminal, 25, "Sec(s)"), 1) << c.what;
    EXPECT_TRUE(Restored(terminal)) << c.what;
  }
}

TEST_F(Settings, AClosedOutputGetsNothingAndTheNameNeverReachesTheTerminal) {
  ChildOptions options;
  options.close_stdout = true;
  terminal_.Start({"/S1", "/F\x1b]2;X\x07"}, options);
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_FALSE(terminal_.TitleChanged());
  EXPECT_EQ(terminal_.output().find("\x1b]"), std::string::npos);
  EXPECT_FALSE(terminal_.ScreenShows("Sec(s)"));
  EXPECT_TRUE(Restored(terminal_));
}

TEST_F(Settings, WithoutAKeyboardTheWaitRunsToItsEnd) {
  struct Case {
    const char* what;
    bool closed;
  };
  for (const Case& c : {Case{"0<&-", true}, Case{"nohup's write-only input", false}}) {
    PtyTerminal terminal;
    ChildOptions options;
    options.stdout_path = dir_ + "/out";
    options.close_stdin = c.closed;
    int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (!c.closed) options.stdin_fd = write_only;
    auto started = std::chrono::steady_clock::now();
    terminal.Start({"/S2"}, options);
    Pause(terminal, 700ms);
    terminal.Type("\x1b[A\x1b");  // nobody reads the terminal's keys
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 0) << c.what;
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms) << c.what;
    EXPECT_TRUE(IsCountdownStream(Slurp(dir_ + "/out"), "", 2, kLowestLastCount, kHighestLastCount, false))
        << c.what << Slurp(dir_ + "/out");
    close(write_only);
  }
}

TEST_F(Settings, ATerminalThatTakesNoControlsGetsAStreamOfLinesAndItsKeysStillCount) {
  for (const char* term : {"dumb", "emacs"}) {
    PtyTerminal terminal;
    ChildOptions options;
    options.term = term;
    terminal.Start({"/S30"}, options);
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 29 Sec(s)"); }, 10s)) << term;
    terminal.Type("\x1b");
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 1) << term;
    EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos) << term;
    EXPECT_TRUE(IsCountdownStream(terminal.output(), "", 30, 27, 29, true)) << term << terminal.output();
    EXPECT_TRUE(SameModes(before_, terminal.Modes())) << term;
  }
}

TEST_F(Settings, ANarrowWindowOrALongNameKeepsOneStatusLineInPlaceAtTheBottom) {
  struct Case {
    int columns;
    std::string name;
  };
  for (const Case& c : {Case{40, ""}, Case{80, std::string(45, 'N')}}) {
    PtyTerminal terminal(25, c.columns);
    terminal.Show("\x1b[25;1H");
    terminal.Start({"/S30", "/F" + c.name}, {});
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 26 Sec(s)") ||
                                                terminal.ScreenShows("in 26"); }, 10s)) << c.columns;
    EXPECT_EQ(RowsShowing(terminal, 25, "Press (Esc)"), 1) << c.columns;
    EXPECT_TRUE(terminal.ScreenShows(texts::BannerStart())) << c.columns;  // no scroll each second
    terminal.Type("\x1b");
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 1);
    EXPECT_EQ(RowsShowing(terminal, 25, "Press (Esc)"), 1) << c.columns;
    EXPECT_GT(terminal.CursorRow(), RowShowing(terminal, 25, "Press (Esc)")) << c.columns;
  }
}

TEST_F(Settings, AResizeKeepsTheStatusLineInsideTheWindowAndInPlace) {
  terminal_.Show("\x1b[20;1H");
  terminal_.Start({"/S30"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 29 Sec(s)"); }, 10s));
  terminal_.Resize(10, 40);
  Pause(terminal_, kResizeRecheck + kRedrawPeriod / 2);
  EXPECT_EQ(RowsShowing(terminal_, 10, "Press (Esc)"), 1);
  int row = RowShowing(terminal_, 10, "Press (Esc)");
  EXPECT_GE(row, 1);
  EXPECT_LT(row, 10);
  EXPECT_TRUE(terminal_.Row(row + 1).find("Sec(s)") != std::string::npos) << terminal_.Row(row + 1);
  terminal_.Resize(25, 80);
  Pause(terminal_, kResizeRecheck + kRedrawPeriod / 2);
  EXPECT_EQ(RowsShowing(terminal_, 25, "Press (Esc)"), 1);
  EXPECT_EQ(RowsShowing(terminal_, 25, "Sec(s)"), 1);  // no stale copy of the wrapped tail
  row = RowShowing(terminal_, 25, "Press (Esc)");
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_EQ(terminal_.CursorRow(), row + 2);
  EXPECT_TRUE(Restored(terminal_));
}

}  // namespace

namespace {

// `tarvo >/dev/tty`, as scripts show progress while their output is
// captured: the terminal reached through a descriptor for writing only is
// the screen and, with the keys from it, the keyboard.
TEST_F(Settings, AStandardOutputOpenedForWritingOnlyIsTheScreenAsAnyOther) {
  ChildOptions options;
  options.stdout_write_only = true;
  terminal_.Start({"/S30"}, options);
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 29 Sec(s)"); }, 10s)) << terminal_.output();
  EXPECT_EQ(RowShowing(terminal_, 25, "Sec(s)"), 4);
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_EQ(terminal_.UnreadInput(), 0);  // no answer left for the next program
  EXPECT_TRUE(Restored(terminal_));
}

// Keys that do not come from the terminal: its input modes stay as they
// are, so Ctrl-C ends the program by SIGINT; nothing is asked of it, and
// what is drawn on it is placed from where its cursor stood; a key typed
// into it is gone at the next redraw.
TEST_F(Settings, KeysFromElsewhereLeaveTheTerminalsInputModesAlone) {
  struct Case {
    const char* what;
    bool pipe_in, closed_in, write_only_in, file_out, write_only_out;
  };
  const Case cases[] = {
      {"sleep 10 | tarvo", true, false, false, false, false},
      {"sleep 10 | tarvo >/dev/tty", true, false, false, false, true},
      {"tarvo 0<&- >file", false, true, false, true, false},
      {"nohup tarvo", false, false, true, true, false},
  };
  for (const Case& c : cases) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes();
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    int write_only = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildOptions options;
    if (c.pipe_in) options.stdin_fd = in[0];
    if (c.write_only_in) options.stdin_fd = write_only;
    options.close_stdin = c.closed_in;
    if (c.file_out) options.stdout_path = dir_ + "/out";
    options.stdout_write_only = c.write_only_out;
    terminal.Show("\x1b[5;1H");
    terminal.Start({"/S30"}, options);
    if (c.file_out) {
      Pause(terminal, 1500ms);
    } else {
      ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 29 Sec(s)"); }, 10s)) << c.what;
      // Where the cursor stood: the banner on the next row, the status line
      // below the empty line after it.
      EXPECT_EQ(terminal.Row(6), texts::kBanner) << c.what;
      EXPECT_EQ(RowShowing(terminal, 25, "Sec(s)"), 8) << c.what;
      terminal.Type("abc");
      ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 27 Sec(s)"); }, 5s)) << c.what;
      EXPECT_FALSE(terminal.ScreenShows("abc")) << c.what;
    }
    EXPECT_TRUE(terminal.Running()) << c.what;
    EXPECT_TRUE(SameModes(before, terminal.Modes())) << c.what;
    EXPECT_EQ(terminal.output().find("\x1b[6n"), std::string::npos) << c.what;
    terminal.Type("\x03");
    int status = terminal.WaitForExit(10s);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << c.what << ": " << status;
    EXPECT_TRUE(SameModes(before, terminal.Modes())) << c.what;
    EXPECT_TRUE(terminal.CursorVisible()) << c.what;
    close(in[0]);
    close(in[1]);
    close(write_only);
  }
}

// Keys from another terminal (`tarvo </dev/pts/N`): that one is the
// keyboard, in raw mode for the run; the screen's input stays as it is and
// is asked nothing.
TEST_F(Settings, KeysFromAnotherTerminalLeaveTheScreensInputAlone) {
  PtyTerminal keyboard;
  struct termios keyboard_before = keyboard.Modes();
  ChildOptions options;
  options.stdin_fd = keyboard.slave();
  terminal_.Show("\x1b[5;1H");
  terminal_.Start({"/S30"}, options);
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 29 Sec(s)"); }, 10s));
  EXPECT_EQ(RowShowing(terminal_, 25, "Sec(s)"), 8);
  EXPECT_TRUE(SameModes(before_, terminal_.Modes()));
  EXPECT_FALSE(SameModes(keyboard_before, keyboard.Modes()));
  keyboard.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_EQ(terminal_.output().find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(terminal_.UnreadInput(), 0);
  EXPECT_TRUE(Restored(terminal_));
  EXPECT_TRUE(SameModes(keyboard_before, keyboard.Modes()));
}

// A slow link: the answer to where the cursor stands comes most of a second
// late, and still places the output; one that comes later than that, after
// the program is done, and a terminal that never answers cost a bounded
// delay, and the output is placed from where the cursor stood. Either way
// no answer is left for the next program.
TEST_F(Settings, ALateAnswerStillPlacesTheOutputAndNoneIsLeftBehind) {
  for (int delay_ms : {900, 2000, -1}) {
    PtyTerminal terminal;
    struct termios before = terminal.Modes();
    terminal.DelayAnswers(std::chrono::milliseconds(delay_ms));
    terminal.Show("\x1b[10;1H");
    auto started = std::chrono::steady_clock::now();
    terminal.Start({});
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 0) << delay_ms;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << delay_ms;
    EXPECT_EQ(terminal.Row(11), texts::kBanner) << delay_ms;
    EXPECT_EQ(terminal.Row(13), texts::kUsageTitle) << delay_ms;
    EXPECT_EQ(terminal.Row(17), texts::kUsageSeconds) << delay_ms;
    EXPECT_EQ(terminal.CursorRow(), 18) << delay_ms;
    // An answer still to come reaches the input, where the next program
    // reads it; in the modes given back it is echoed, as `^[[10;1R`.
    auto answered = started + std::chrono::milliseconds(std::max(delay_ms, 0)) + 300ms;
    while (std::chrono::steady_clock::now() < answered) terminal.Pump(50);
    terminal.Pump(200);
    EXPECT_EQ(terminal.UnreadInput(), 0) << delay_ms;
    EXPECT_EQ(terminal.output().find("^["), std::string::npos) << delay_ms;
    EXPECT_TRUE(SameModes(before, terminal.Modes())) << delay_ms;
    EXPECT_TRUE(terminal.CursorVisible()) << delay_ms;
  }
}

// A terminal that never answers where the cursor is is asked once: not
// again at each resize, which would hold the countdown and the keys for as
// long as an answer is waited for.
TEST_F(Settings, ATerminalThatNeverAnswersIsAskedWhereTheCursorIsOnlyOnce) {
  const std::string question = "\x1b[6n";
  terminal_.DelayAnswers(std::chrono::milliseconds(-1));
  terminal_.Start({"/S30"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 29 Sec(s)"); }, 10s));
  terminal_.Resize(20, 60);
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 27 Sec(s)"); }, 10s));
  terminal_.Resize(25, 80);
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("in 25 Sec(s)"); }, 10s));
  size_t asked = 0;
  for (size_t at = terminal_.output().find(question); at != std::string::npos;
       at = terminal_.output().find(question, at + 1))
    ++asked;
  EXPECT_EQ(asked, 1u);
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_TRUE(Restored(terminal_));
}

// A late answer that comes in two pieces, ESC and then the rest 80 ms
// later, during the wait: the ESC is held as the start of the answer, not
// taken for the Esc key, and the wait runs out. An Esc typed once no answer
// is due still ends it at once.
TEST_F(Settings, ALateAnswerInTwoPiecesIsNoEsc) {
  PtyTerminal terminal;
  terminal.DelayAnswers(1700ms);
  terminal.SplitAnswers(80ms);
  terminal.Start({"/S5"});
  ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 3 Sec(s)"); }, 10s));
  terminal.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 1);
  EXPECT_FALSE(terminal.ScreenShows("R"));
  EXPECT_EQ(terminal.UnreadInput(), 0);
  EXPECT_TRUE(Restored(terminal));

  PtyTerminal ran_out;
  ran_out.DelayAnswers(1700ms);
  ran_out.SplitAnswers(80ms);
  ran_out.Start({"/S3"});
  EXPECT_EQ(ExitCode(ran_out.WaitForExit(10s)), 0);
  EXPECT_NE(ran_out.output().find("in 1 Sec(s)"), std::string::npos);  // past the answer's time
  EXPECT_EQ(ran_out.UnreadInput(), 0);
  EXPECT_TRUE(Restored(ran_out));
}

// A caller that left the terminal's description non-blocking, and a
// terminal that takes nothing until its queue is full: no byte is lost,
// drawn in the foreground or written as a stream of lines in the
// background.
TEST_F(Settings, ANonBlockingTerminalWhoseReaderPausesLosesNoByte) {
  for (bool in_background : {false, true}) {
    PtyTerminal terminal;
    ChildOptions options;
    options.in_background = in_background;
    options.stdout_nonblocking = true;
    size_t filled = terminal.FillOutput();
    ASSERT_GT(filled, 0u);
    terminal.Start({"/S3"}, options);
    std::this_thread::sleep_for(2500ms);  // nobody reads meanwhile
    ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.output().size() > filled + 100; }, 5s)) << in_background;
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 0);
    EXPECT_EQ(terminal.output().substr(0, filled), std::string(filled, 'x'));
    std::string rest = terminal.output().substr(filled);
    if (in_background) {
      // Held up past its end, the countdown may end after its first redraw.
      EXPECT_TRUE(IsCountdownStream(rest, "", 3, kLowestLastCount, 3, true)) << rest;
    } else {
      EXPECT_NE(rest.find(texts::BannerStart()), std::string::npos) << rest;
      EXPECT_EQ(RowsShowing(terminal, 25, "Press (Esc)"), 1) << rest;
      bool ended_on_a_last_count = false;
      for (const std::string& tail : LastCountTails()) ended_on_a_last_count |= terminal.ScreenShows(tail);
      EXPECT_TRUE(ended_on_a_last_count) << rest;
      EXPECT_TRUE(Restored(terminal));
    }
  }
}

// A status line that loses a digit at 10 and with it a row, or part of
// its second row: nothing of the longer text stays on the screen.
TEST_F(Settings, AStatusLineThatShrinksLeavesNothingOfTheLongerOne) {
  struct Case {
    int name_length;
    std::string row_below;  // at 9 seconds
  };
  for (const Case& c : {Case{40, ""}, Case{50, texts::kStatusEnd}}) {
    PtyTerminal terminal;
    std::string name(static_cast<size_t>(c.name_length), 'N');
    terminal.Start({"/S10", "/F" + name});
    auto shows = [&](const char* number) { return (terminal.Row(4) + terminal.Row(5)).find(number) != std::string::npos; };
    ASSERT_TRUE(terminal.WaitUntil([&] { return shows(" 10"); }, 10s)) << c.name_length;
    ASSERT_TRUE(terminal.WaitUntil([&] { return shows(" 9"); }, 5s)) << c.name_length;
    terminal.Pump(100);
    EXPECT_EQ(terminal.Row(4).rfind(texts::kStatusStart + name, 0), 0u) << c.name_length;
    EXPECT_EQ(terminal.Row(5), c.row_below) << c.name_length;
    EXPECT_EQ(terminal.Row(6), "") << c.name_length;
    terminal.Type("\x1b");
    EXPECT_EQ(ExitCode(terminal.WaitForExit(10s)), 1);
  }
}

}  // namespace
