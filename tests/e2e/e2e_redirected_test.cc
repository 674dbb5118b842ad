// The real binary with no terminal at all (as under cron or CI): standard
// input from pipes and files, standard output captured byte for byte.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/detached.h"
#include "tests/support/last-count.h"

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

// Redirected output as the fit rule and the wrap make it: a text that does
// not fit in the rest of the line starts a new one, and a line end comes
// before every character past the 80th column.
struct Stream {
  std::string bytes;
  size_t column = 1;
  void Text(const std::string& text) {
    if (column != 1 && text.size() > 80 - (column - 1)) LineEnd();
    for (char c : text) {
      if (column > 80) LineEnd();
      bytes += c;
      ++column;
    }
  }
  void LineEnd() {
    bytes += "\r\n";
    column = 1;
  }
};

// A watched name of some 5 000 characters: each redraw is longer than a
// pipe takes at once, and still reaches it byte for byte.
TEST(Detached, AVeryLongNameReachesThePipeByteForByte) {
  std::string name;
  for (int i = 0; i < 5000; ++i) name += static_cast<char>('A' + i % 26);
  Detached program({"/S1", "/F" + name});
  Outcome run = program.Finish();
  EXPECT_EQ(run.exit_code, 0);
  bool matched = false;
  for (int last = kLowestLastCount; last <= kHighestLastCount; ++last) {
    Stream expected;
    for (int left = 1; left >= last; --left) {
      expected.Text(std::string(78, ' '));
      expected.Text(texts::kStatusStart);
      expected.Text(name);
      expected.Text(texts::kStatusIn);
      expected.Text((left < 0 ? "-" : " ") + std::to_string(left < 0 ? -left : left) + " ");
      expected.Text(texts::kStatusEnd);
    }
    expected.LineEnd();
    expected.LineEnd();
    if (run.output == kHead + expected.bytes) matched = true;
  }
  EXPECT_TRUE(matched) << run.output.size() << " bytes";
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
