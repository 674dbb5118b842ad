// The real binary in a pseudo-terminal, its screen read by libvterm.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

using texts::kBanner;
using texts::StatusText;

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status; }

// One folder for the run's files, removed when the test program ends.
struct TempFolder {
  std::string path;
  TempFolder() {
    char pattern[] = "/tmp/tarvo-e2e-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
};

std::string TempPath(const std::string& name) {
  static TempFolder folder;
  return folder.path + "/" + name;
}

class Terminal : public ::testing::Test {
 protected:
  void ExpectRestored() {
    EXPECT_TRUE(SameModes(modes_before_, terminal_.Modes())) << "terminal modes changed";
    EXPECT_TRUE(terminal_.CursorVisible());
  }
  PtyTerminal terminal_;
  struct termios modes_before_ = terminal_.Modes();
};

TEST_F(Terminal, BareCallShowsBannerAndUsage) {
  terminal_.Start({});
  EXPECT_EQ(ExitCode(terminal_.WaitForExit()), 0);
  EXPECT_EQ(terminal_.Row(1), "");
  EXPECT_EQ(terminal_.Row(2), kBanner);
  EXPECT_EQ(terminal_.Row(3), "");
  EXPECT_EQ(terminal_.Row(4), texts::kUsageTitle);
  EXPECT_EQ(terminal_.Row(5), "");
  EXPECT_EQ(terminal_.Row(6), texts::kUsageFile);
  EXPECT_EQ(terminal_.Row(7), texts::kUsageMinutes);
  EXPECT_EQ(terminal_.Row(8), texts::kUsageSeconds);
  EXPECT_EQ(terminal_.CursorRow(), 9);
  EXPECT_EQ(terminal_.CursorColumn(), 1);
  ExpectRestored();
}

TEST_F(Terminal, ErrorLineForAnUnknownOption) {
  terminal_.Start({"/S10", "/X"});
  EXPECT_EQ(ExitCode(terminal_.WaitForExit()), 0);
  EXPECT_EQ(terminal_.Row(4), texts::kBadOption);
  EXPECT_EQ(terminal_.CursorRow(), 6);
  ExpectRestored();
}

// A key typed while the report pauses, before it asks for one, is dropped:
// only a key typed after the pause ends the program.
TEST_F(Terminal, RunTimeErrorWaitsForAKey) {
  terminal_.Start({"/S40000"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return BlockedIn(terminal_.pid()) == Blocked::kInAPause; }, 10s));
  terminal_.Type("x");
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows(texts::kHitAnyKey); }, 10s));
  EXPECT_EQ(terminal_.Row(5), texts::ReportLine(texts::kOverflow, texts::kAtIntegerRange));
  EXPECT_EQ(terminal_.Row(7), texts::kHitAnyKey);
  // Past the pause it waits for a key.
  ASSERT_TRUE(terminal_.WaitUntil([&] { return BlockedIn(terminal_.pid()) == Blocked::kInAWait; }, 10s));
  terminal_.Type("q");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_EQ(terminal_.CursorRow(), 8);
  ExpectRestored();
}

TEST_F(Terminal, StatusLineIsRedrawnInPlaceUntilTheTimeRunsOut) {
  terminal_.Start({"/S2", "/fready.flg"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.Row(4) == StatusText("READY.FLG", 1); }, 10s));
  EXPECT_FALSE(terminal_.CursorVisible());
  int status = terminal_.WaitForExit(10s);
  EXPECT_EQ(ExitCode(status), 0);
  EXPECT_TRUE(ShowsALastCount(terminal_.Row(4), "READY.FLG")) << terminal_.Row(4);
  for (int row = 5; row <= 25; ++row) EXPECT_EQ(terminal_.Row(row), "") << row;
  EXPECT_EQ(terminal_.CursorRow(), 6);
  EXPECT_EQ(terminal_.CursorColumn(), 1);
  ExpectRestored();
}

TEST_F(Terminal, EscEndsTheWaitButOtherKeysDoNot) {
  terminal_.Start({"/S30"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("30 Sec(s)"); }, 10s));
  // An arrow key, a function key, Alt-x, Ctrl-C, Ctrl-\ and Ctrl-Z are keys
  // like any other.
  terminal_.Type("\x1b[A");
  terminal_.Type("\x1bOP");
  terminal_.Type("\x1bx");
  terminal_.Type("\x03\x1c\x1a");
  terminal_.WaitUntil([] { return false; }, 400ms);
  ASSERT_TRUE(terminal_.Running());
  EXPECT_EQ(terminal_.Row(3), "");
  terminal_.Type("\x1b");
  auto pressed = std::chrono::steady_clock::now();
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s);
  EXPECT_EQ(terminal_.CursorRow(), 6);
  ExpectRestored();
}

// Keys typed together come in one read, and the key poll takes one key a
// pass: the Esc after another key is taken at once, not at the wake-up for
// the next redraw, which is most of a second away when the keys come just
// after a redraw.
TEST_F(Terminal, AnEscReadTogetherWithAnotherKeyEndsTheWaitAtOnce) {
  terminal_.Start({"/S30"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("29 Sec(s)"); }, 10s));
  terminal_.Type("x\x1b");
  auto typed = std::chrono::steady_clock::now();
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - typed, kRedrawPeriod / 2);
  ExpectRestored();
}

// Keys that a terminal would take for itself, or that come in pieces: an
// arrow whose bytes arrive milliseconds apart is not Esc, and Ctrl-S and
// Ctrl-Q are keys, not flow control, so the output never stops.
TEST_F(Terminal, SplitSequencesAndFlowControlKeysLeaveTheWaitToItsEnd) {
  terminal_.Start({"/S2"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("2 Sec(s)"); }, 10s));
  terminal_.Type("\x1b");
  std::this_thread::sleep_for(5ms);
  terminal_.Type("[");
  std::this_thread::sleep_for(5ms);
  terminal_.Type("A");
  terminal_.Type("\x13");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_TRUE(ShowsALastCount(terminal_.Row(4), "")) << terminal_.Row(4);
  ExpectRestored();
}

TEST_F(Terminal, AFileCreatedDuringTheWaitEndsIt) {
  std::string path = TempPath("Ready.Flg");
  std::remove(path.c_str());
  terminal_.Start({"/S30", "/F" + path});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("30 Sec(s)"); }, 10s));
  std::ofstream(path) << "done";
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 2);
  ExpectRestored();
}

TEST_F(Terminal, StartOnTheLastRowLeavesThatRowAlone) {
  terminal_.Show("\x1b[1;1Hearlier output\x1b[25;30Hkept\x1b[25;1H");
  terminal_.Start({"/S1"});
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_EQ(terminal_.Row(25), "                             kept");
  // The banner and the status line stand on rows up to 24; the window
  // scrolled the earlier output up.
  EXPECT_EQ(terminal_.Row(24), "");
  EXPECT_EQ(terminal_.Row(23), "");
  EXPECT_TRUE(terminal_.Row(22).rfind(texts::kStatusStart + std::string(texts::kStatusIn), 0) == 0)
      << terminal_.Row(22);
  EXPECT_EQ(terminal_.Row(20), kBanner);
  EXPECT_EQ(terminal_.CursorRow(), 24);
  ExpectRestored();
}

TEST_F(Terminal, RedirectedOutputLeavesTheScreenAlone) {
  std::string path = TempPath("out.txt");
  ChildOptions options;
  options.stdout_path = path;
  terminal_.Show("\x1b[5;1H");
  terminal_.Start({"/S1", "/FX"}, options);
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  std::stringstream bytes;
  bytes << std::ifstream(path).rdbuf();
  EXPECT_TRUE(IsRunOutStream(bytes.str(), "X", 1)) << bytes.str();
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal_.Row(row), "") << row;
  EXPECT_EQ(terminal_.CursorRow(), 5);
  ExpectRestored();
}

TEST_F(Terminal, ControlCharactersAndUtf8InANameAreShownOneCellEach) {
  terminal_.Start({"/S1", "/Fa\tb\x1b[2Jc\xc3\xa9\xff"});
  ASSERT_TRUE(terminal_.WaitUntil([&] { return terminal_.ScreenShows("Sec(s)"); }, 10s));
  EXPECT_EQ(terminal_.Row(4), StatusText("A?B?[2JC\xc3\xa9 ?", 1));
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_EQ(terminal_.Row(2), kBanner);
}


TEST_F(Terminal, EveryByteValueInANameKeepsTheScreenInStep) {
  std::string name;
  for (int b = 1; b < 256; ++b)
    if (b != ' ' && b != '\r') name.push_back(static_cast<char>(b));
  terminal_.Start({"/S1", "/F" + name});
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 0);
  EXPECT_EQ(terminal_.Row(2), kBanner);
  // The name does not fit after the first text, so it starts a line of its
  // own; one cell per byte, its 253 bytes fill rows 5 to 7 and 13 columns of 8.
  EXPECT_EQ(terminal_.Row(4), texts::kStatusStart);
  EXPECT_EQ(terminal_.Row(5).rfind(std::string(30, '?') + "!\"#$%&'()*+,-./0123456789", 0), 0u)
      << terminal_.Row(5);
  EXPECT_EQ(terminal_.Row(6).size(), 80u);
  EXPECT_EQ(terminal_.Row(7), std::string(80, '?'));
  // Two clock readings that straddle a half second add a last redraw of -1;
  // a machine that holds the program past the last second ends the wait
  // without the redraw of 0. Whichever it was, it stands in place.
  std::string last = terminal_.Row(8);
  const std::string cut(13, '?');
  EXPECT_TRUE(last == cut + texts::StatusTail(1) || last == cut + texts::StatusTail(0) ||
              last == cut + texts::StatusTail(-1))
      << last;
  EXPECT_EQ(terminal_.Row(9), "");
  EXPECT_EQ(terminal_.CursorRow(), 10);
  EXPECT_EQ(terminal_.CursorColumn(), 1);
  ExpectRestored();
}


TEST_F(Terminal, AnEscTypedBeforeTheStartIsKeptForTheKeyPoll) {
  terminal_.Start({"/S30"});
  terminal_.Type("\x1b");  // before the position report is even asked for
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_FALSE(terminal_.ScreenShows("Sec(s)"));
  EXPECT_TRUE(terminal_.ScreenShows(kBanner));
  ExpectRestored();
}

}  // namespace
