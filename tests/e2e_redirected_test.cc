// The real binary with no terminal at all (as under cron or CI): standard
// input from pipes and files, standard output captured byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const std::string kHead = "\r\nTarvo V1.1 Freeware, (c) 2026 Tarvo team\r\n\r\n";

struct Outcome {
  std::string output;
  int exit_code = -1;
  std::chrono::milliseconds took{0};
};

// Starts the program in a session of its own, without a controlling
// terminal. feed writes to its standard input (or closes it) as the test
// likes; stdin_path, when set, is opened as standard input instead.
class Detached {
 public:
  explicit Detached(const std::vector<std::string>& arguments, const char* stdin_path = nullptr) {
    int in[2], out[2];
    pipe2(in, O_CLOEXEC);
    pipe2(out, O_CLOEXEC);
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (stdin_path != nullptr) {
        dup2(open(stdin_path, O_RDONLY), 0);
      } else {
        dup2(in[0], 0);
      }
      dup2(out[1], 1);
      std::vector<std::string> copies = arguments;
      std::vector<char*> argv = {const_cast<char*>(TARVO_BINARY)};
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~Detached() {
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Write(const std::string& bytes) { (void)!write(input_, bytes.data(), bytes.size()); }
  void CloseInput() {
    close(input_);
    input_ = -1;
  }
  // Reads what has been written so far, waiting up to limit for more.
  // The reader goes away, as `head -c 20` does.
  void CloseOutputAfter(size_t bytes) {
    while (run_.output.size() < bytes) Read(10ms);
    close(output_);
    output_ = -1;
  }
  void Read(std::chrono::milliseconds limit) {
    if (output_ < 0) return;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      struct pollfd fd = {output_, POLLIN, 0};
      if (poll(&fd, 1, 10) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(output_, buffer, sizeof buffer);
      if (n <= 0) return;
      run_.output.append(buffer, static_cast<size_t>(n));
    }
  }
  Outcome Finish(std::chrono::milliseconds limit = 20s) {
    Read(limit);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    run_.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    run_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
    return run_;
  }
  const std::string& output() const { return run_.output; }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  Outcome run_;
  std::chrono::steady_clock::time_point started_;
};

// What redirected output holds for redraws showing first down to last.
std::string Redraws(const std::string& name, int first, int last) {
  std::string bytes, blanks(78, ' ');
  for (int left = first; left >= last; --left) {
    bytes += (left == first ? "" : "\r\n") + blanks + "\r\n";
    bytes += "Press (Esc) or Create (" + name + ") in " + std::to_string(left) + " Sec(s) ...";
  }
  return bytes;
}

TEST(Detached, UsageAndErrorsWithoutATerminal) {
  struct Case {
    std::vector<std::string> arguments;
    std::string bytes;
  };
  const Case cases[] = {
      {{}, kHead + "Tarvo [options]\r\n\r\n/F[file]  Check for File Existance\r\n"
                   "/M[mins]  Minutes to Pause\r\n/S[secs]  Seconds to Pause\r\n"},
      {{"/S10", "/X"}, kHead + "Incorrect Command Structure!\r\n\r\n"},
      {{"/S1.5%"}, kHead + "\r\nType mismatch in module TARVO10  at address 1A3C:0211\r\n"},
      {{"/S40000"}, kHead + "\r\nOverflow in module TARVO10  at address 1A3C:01C6\r\n"},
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
  // Two readings of the clock may straddle a half second: one more redraw.
  std::string plain = kHead + Redraws("NONE.FLG", 2, 0) + "\r\n\r\n";
  std::string straddled = kHead + Redraws("NONE.FLG", 2, -1) + "\r\n\r\n";
  EXPECT_TRUE(run.output == plain || run.output == straddled) << run.output;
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
