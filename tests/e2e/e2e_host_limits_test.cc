// The host's limits on a terminal: a single free descriptor. Whatever the limit,
// the wait goes on, Esc and the file end it, and the terminal is given
// back as it was found.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/pty_terminal.h"

using namespace std::chrono_literals;

namespace {

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status; }

class HostLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarvo-limits-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directory(root_ + "/held-dir");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  bool Restored() { return SameModes(before_, terminal_.Modes()) && terminal_.CursorVisible(); }
  bool Shows(const std::string& text) {
    return terminal_.WaitUntil([&] { return terminal_.ScreenShows(text); }, 10s);
  }

  std::string root_;
  PtyTerminal terminal_{25, 200};  // wide enough for the status line on one row
  struct termios before_ = terminal_.Modes();
};

// ulimit -n 4: standard input, output and error, and one descriptor free.
// The screen makes do with the inherited one, so that the probe can read
// the directories of a name matched without regard to case.
TEST_F(HostLimits, OneFreeDescriptorIsEnoughOnATerminal) {
  ChildOptions options;
  options.open_files_limit = 4;
  terminal_.Start({"/S8", "/F" + root_ + "/d/x/y/z"}, options);
  ASSERT_TRUE(Shows("in 7 Sec(s)"));
  std::filesystem::create_directories(root_ + "/d/X/Y/Z");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(20s)), 2);
  EXPECT_TRUE(Restored());
}

}  // namespace
