// The host's limits on a terminal: a small stack, a stack that overflows,
// no thread to be had, and a single free descriptor. Whatever the limit,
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

  // A table of mounts for the program to read instead of the system's.
  std::string Mounts(const std::string& name, const std::string& types) {
    std::string path = root_ + "/" + name;
    std::ofstream table(path);
    int id = 20;
    for (size_t at = 0; at < types.size();) {
      size_t end = types.find(' ', at);
      if (end == std::string::npos) end = types.size();
      table << id << " 1 0:" << id << " / /mnt" << id << " rw - " << types.substr(at, end - at) << " none rw\n";
      ++id;
      at = end + 1;
    }
    return path;
  }
  // The preloaded library of the look-up tests: no thread can be started,
  // look-ups of "held-dir" are held, and the table of mounts is mounts.
  ChildOptions WithoutThreads(const std::string& mounts, bool overflow = false) {
    ChildOptions options;
    options.environment = {std::string("LD_PRELOAD=") + TARVO_HOLD_SHIM, "TARVO_HOLD_NAME=held-dir",
                           "TARVO_NO_THREADS=1", "TARVO_MOUNTS=" + mounts};
    if (overflow) options.environment.push_back("TARVO_HOLD_OVERFLOW=1");
    const char* sanitizer = getenv("ASAN_OPTIONS");
    options.environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") +
                                  ":verify_asan_link_order=0");
    return options;
  }
  bool Restored() { return SameModes(before_, terminal_.Modes()) && terminal_.CursorVisible(); }
  bool Shows(const std::string& text) {
    return terminal_.WaitUntil([&] { return terminal_.ScreenShows(text); }, 10s);
  }

  std::string root_;
  PtyTerminal terminal_{25, 200};  // wide enough for the status line on one row
  struct termios before_ = terminal_.Modes();
};

// ulimit -s 16 to 64: the whole wait, with its probes and their notices.
TEST_F(HostLimits, ASmallStackHoldsTheWholeWait) {
  // AddressSanitizer's frames are several times the program's own: under it
  // 16 KiB overflows in the dynamic linker before the program can see to
  // anything, and the sanitizer's handler takes the crash.
  const bool sanitized = getenv("ASAN_OPTIONS") != nullptr;
  for (rlim_t kib : {16, 64}) {
    if (sanitized && kib < 64) continue;
    // With 16 KiB the dynamic linker itself may overflow, before the
    // program runs, where the randomised start of the stack leaves it less
    // room (seen in 2 of 60 starts on a loaded machine): a start that died
    // before it wrote a byte is the linker's, and is tried again.
    for (int start = 1; start <= 5; ++start) {
      PtyTerminal terminal;
      struct termios before = terminal.Modes();
      ChildOptions options;
      options.stack_limit = kib * 1024;
      terminal.Start({"/S3", "/F" + root_ + "/missing/ready.flg"}, options);
      int status = terminal.WaitForExit(20s);
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV && terminal.output().empty() && start < 5) continue;
      EXPECT_EQ(ExitCode(status), 0) << kib << " KiB";
      EXPECT_TRUE(SameModes(before, terminal.Modes())) << kib << " KiB";
      EXPECT_TRUE(terminal.CursorVisible()) << kib << " KiB";
      break;
    }
  }
}

// A stack that overflows leaves no room on it for the crash handler: it
// runs on a stack of its own and gives the terminal back.
TEST_F(HostLimits, AStackOverflowGivesTheTerminalBack) {
  terminal_.Start({"/S30", "/F" + root_ + "/held-dir/ready.flg"},
                  WithoutThreads(Mounts("local", "ext4 proc tmpfs"), true));
  int status = terminal_.WaitForExit(20s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_TRUE(Restored());
}

// The same crash on the look-up worker, which blocks every other signal:
// its crash is let in, on a stack of the worker's own, and gives the
// terminal back too.
TEST_F(HostLimits, AStackOverflowOnTheLookUpWorkerGivesTheTerminalBack) {
  ChildOptions options = WithoutThreads(Mounts("local", "ext4 proc tmpfs"), true);
  std::erase(options.environment, std::string("TARVO_NO_THREADS=1"));
  terminal_.Start({"/S30", "/F" + root_ + "/held-dir/ready.flg"}, options);
  int status = terminal_.WaitForExit(20s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_TRUE(Restored());
}

// No thread can be started: while a file system that may hang is mounted,
// the name is not looked up on the main thread, and the countdown, Esc and
// signals go on as ever.
TEST_F(HostLimits, WithoutThreadsANameThatMayHangIsNotLookedUp) {
  terminal_.Start({"/S30", "/F" + root_ + "/held-dir/ready.flg"},
                  WithoutThreads(Mounts("network", "ext4 proc nfs4")));
  ASSERT_TRUE(Shows("in 28 Sec(s)"));
  terminal_.Type("\x1b");
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(10s)), 1);
  EXPECT_TRUE(Restored());

  PtyTerminal terminal(25, 200);
  terminal.Start({"/S30", "/F" + root_ + "/held-dir/ready.flg"},
                 WithoutThreads(Mounts("user-space", "ext4 fuse.sshfs")));
  ASSERT_TRUE(terminal.WaitUntil([&] { return terminal.ScreenShows("in 28 Sec(s)"); }, 10s));
  kill(terminal.pid(), SIGTERM);
  int status = terminal.WaitForExit(10s);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// Where nothing mounted can hang, the main thread looks the name up itself.
TEST_F(HostLimits, WithoutThreadsALocalNameIsStillFound) {
  std::filesystem::create_directory(root_ + "/here");
  std::ofstream(root_ + "/here/Ready.Flg").close();
  terminal_.Start({"/S30", "/F" + root_ + "/here/ready.flg"},
                  WithoutThreads(Mounts("local", "ext4 proc tmpfs cgroup2 devpts")));
  EXPECT_EQ(ExitCode(terminal_.WaitForExit(20s)), 2);
  EXPECT_TRUE(Restored());
}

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
