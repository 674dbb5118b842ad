// The real binary with no terminal at all (as under cron or CI): standard
// input from pipes and files, standard output captured byte for byte.
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/detached.h"
#include "tests/support/last-count.h"
#include "tests/support/pty_terminal.h"

using namespace std::chrono_literals;

namespace {

TEST(Detached, UsageAndErrorsWithoutATerminal) {
  struct Case {
    std::vector<std::string> arguments;
    std::string bytes;
  };
  const Case cases[] = {
      {{}, kHead + texts::UsageLines("\r\n")},
      {{"/S10", "/X"}, kHead + texts::kBadOption + "\r\n\r\n"},
      {{"/S1.5%"}, kHead + "\r\n" + texts::ReportLine(texts::kTypeMismatch, texts::kAtTypeMark) + "\r\n"},
      {{"/S40000"}, kHead + "\r\n" + texts::ReportLine(texts::kOverflow, texts::kAtIntegerRange) + "\r\n"},
      // A negative total ends at once, without a status line.
      {{"/M600"}, kHead + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Detached program(c.arguments);
    Outcome run = program.Finish();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, c.bytes);
  }
}

TEST(Detached, AQuietPipeCountsDownByteForByte) {
  Detached program({"/S2", "/FNONE.FLG"});
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(IsRunOutStream(run.output, "NONE.FLG", 2)) << run.output;
  EXPECT_GE(run.took, 1500ms);
  EXPECT_LT(run.took, 4000ms);
}

TEST(Detached, AnEscByteOnThePipeEndsWithOne) {
  Detached program({"/S30"});
  program.Read(1500ms);
  program.Write("ab\x1b");
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output.substr(run.output.size() - 4), "\r\n\r\n");
  EXPECT_LT(run.took, 5s);
}

TEST(Detached, TheEndOfInputEndsTheProgramWritingNothingMore) {
  Detached program({"/S30"});
  program.Read(1500ms);
  std::string before = program.output();
  ASSERT_NE(before.find("30 Sec(s) ..."), std::string::npos);
  program.Write("x");
  program.CloseInput();
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 0);
  // Whatever redraws came before the end, no final line ends follow them.
  EXPECT_EQ(run.output.substr(run.output.size() - 3), "...");
  EXPECT_LT(run.took, 5s);
}

TEST(Detached, AClosedOutputIsNoDeathAndTheWaitKeepsItsExitCode) {
  Detached program({"/S2"});
  program.CloseOutputAfter(20);
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 0);  // not killed by SIGPIPE
  EXPECT_GE(run.took, 1500ms);

  Detached escaped({"/S30"});
  escaped.CloseOutputAfter(20);
  escaped.Write("\x1b");
  EXPECT_EQ(escaped.Finish().exit_code, 1);
}

// A reader that lags: the pipe is full when the program starts. No byte is
// lost, a non-blocking pipe included, and a signal still ends the program
// while it waits for room.
TEST(Detached, AFullOutputPipeLosesNoByteAndSignalsStillEndTheWait) {
  for (bool non_blocking : {false, true}) {
    Detached program({"/S2"}, nullptr, 0, true, non_blocking);
    std::this_thread::sleep_for(1200ms);
    Outcome run = program.Finish();
    EXPECT_EQ(run.exit_code, 0) << non_blocking;
    ASSERT_GT(program.prefilled(), 0u);
    EXPECT_EQ(run.output.substr(0, program.prefilled()), std::string(program.prefilled(), 'x'));
    std::string rest = run.output.substr(program.prefilled());
    EXPECT_TRUE(IsRunOutStream(rest, "", 2)) << non_blocking << ": " << rest;
  }

  Detached stuck({"/S30"}, nullptr, 0, true, false);
  std::this_thread::sleep_for(700ms);
  kill(stuck.pid(), SIGTERM);
  auto sent = std::chrono::steady_clock::now();
  // It ends while the pipe is still full: nothing reads it until then.
  siginfo_t ended = {};
  while (std::chrono::steady_clock::now() - sent < 10s &&
         waitid(P_PID, static_cast<id_t>(stuck.pid()), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(ended.si_pid, 0) << "still waiting for room in the pipe";
  Outcome run = stuck.Finish();
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
  EXPECT_EQ(run.exit_code, 1000 + SIGTERM);
}

// A watched name of some 5 000 characters: each redraw is longer than a
// pipe takes at once, and still reaches it byte for byte.
TEST(Detached, AVeryLongNameReachesThePipeByteForByte) {
  std::string name;
  for (int i = 0; i < 5000; ++i) name += static_cast<char>('A' + i % 26);
  Detached program({"/S1", "/F" + name});
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 0);
  bool matched = false;
  for (int last = kLowestLastCount; last <= kHighestLastCount; ++last)
    if (run.output == kHead + WrappedRedraws(name, 1, last) + "\r\n\r\n") matched = true;
  EXPECT_TRUE(matched) << run.output.size() << " bytes";
}

// What redirected output holds for a wait on a long name that ended after
// the redraw showing last, with its two line ends.
std::string WrappedWait(const std::string& name, int first, int last) {
  return kHead + WrappedRedraws(name, first, last) + "\r\n\r\n";
}

// The count of the last redraw, when output is exactly such a wait from
// first; otherwise 1000.
int LastCountOfWrappedWait(const std::string& output, const std::string& name, int first) {
  for (int last = first; last >= -1; --last)
    if (output == WrappedWait(name, first, last)) return last;
  return 1000;
}

// A watched name of 3 000 characters: two redraws fill a pipe of 4 KiB.
std::string ThreeThousandCharacterName(const std::string& dir) {
  std::string name = dir + "/";
  while (name.size() < 3000 - 8) name += "./";
  return name + "late.flg";
}

bool StillRunning(pid_t pid) {
  siginfo_t ended = {};
  return waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
}

// Nobody reads the output (`tarvo ... | sleep 60`): the countdown, the key
// poll and the probe go on while the redraws wait for room, and Esc or the
// file ends the wait when it comes. The last bytes then wait for the
// reader, and they are exactly those of the redraws that ran.
TEST(Detached, AnOutputNobodyReadsHoldsNeitherTheCountdownNorItsEnd) {
  char pattern[] = "/tmp/tarvo-unread-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string name = ThreeThousandCharacterName(dir);
  std::string shown = name;
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int exit_code : {1, 2}) {
    Detached program({"/S20", "/F" + name});
    program.SetOutputPipeSize(4096);
    std::this_thread::sleep_for(3s);
    if (exit_code == 1) {
      program.Write("\x1b");
    } else {
      close(open((dir + "/late.flg").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(StillRunning(program.pid())) << "the last bytes wait for the reader";
    Outcome run = program.Finish();
    EXPECT_EQ(run.exit_code, exit_code);
    // 3 s in, the count stood at 17 or 16; a loaded machine may lag.
    int last = LastCountOfWrappedWait(run.output, shown, 20);
    EXPECT_LE(last, 18) << exit_code << ": " << run.output.size() << " bytes";
    EXPECT_GE(last, 12) << exit_code;
    unlink((dir + "/late.flg").c_str());
  }
  // While the last bytes wait for the reader, a signal still ends it at once.
  Detached killed({"/S20", "/F" + name});
  killed.SetOutputPipeSize(4096);
  std::this_thread::sleep_for(2s);
  killed.Write("\x1b");
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(StillRunning(killed.pid()));
  kill(killed.pid(), SIGTERM);
  auto sent = std::chrono::steady_clock::now();
  while (StillRunning(killed.pid()) && std::chrono::steady_clock::now() - sent < 5s)
    std::this_thread::sleep_for(10ms);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s) << "still waiting for the reader";
  EXPECT_EQ(killed.Finish().exit_code, 1000 + SIGTERM);
  rmdir(dir.c_str());
}

// The keys from the terminal, the output into a pipe nobody reads: Esc
// gives the terminal back at once, while the last bytes still wait.
TEST(Detached, EscGivesTheTerminalBackWhileTheOutputWaitsForItsReader) {
  PtyTerminal terminal;
  struct termios before = terminal.Modes();
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  fcntl(out[0], F_SETPIPE_SZ, 4096);
  ChildOptions options;
  options.stdout_fd = out[1];
  char pattern[] = "/tmp/tarvo-unread-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string name = ThreeThousandCharacterName(dir);
  terminal.Start({"/S20", "/F" + name}, options);
  close(out[1]);
  ASSERT_TRUE(terminal.WaitUntil([&] { return !SameModes(before, terminal.Modes()); }, 10s));
  terminal.WaitUntil([] { return false; }, 3s);
  terminal.Type("\x1b");
  EXPECT_TRUE(terminal.WaitUntil([&] { return SameModes(before, terminal.Modes()); }, 1500ms))
      << "the terminal is still raw";
  EXPECT_TRUE(terminal.Running());
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = terminal.WaitForExit(10s);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::string shown = name;
  for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int last = LastCountOfWrappedWait(output, shown, 20);
  EXPECT_LE(last, 18) << output.size() << " bytes";
  EXPECT_GE(last, 12);
  rmdir(dir.c_str());
}

TEST(Detached, EmptyInputFileEndsAtTheFirstPoll) {
  Detached program({"/S30"}, "/dev/null");
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output, kHead);
}

TEST(Detached, AnExistingDirectoryEndsWithTwo) {
  Detached program({"/S30", "/F/TMP"});
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.output, kHead + Redraws("/TMP", 30, 30) + "\r\n\r\n");
}

}  // namespace
