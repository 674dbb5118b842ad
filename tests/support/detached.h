// The real binary with no terminal at all (as under cron or CI): standard
// input from a pipe or a file, standard output captured byte for byte.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/expected.h"
#include "tests/support/last-count.h"

using namespace std::chrono_literals;

inline const std::string kHead = std::string("\r\n") + texts::kBanner + "\r\n\r\n";

struct Outcome {
  std::string output;
  int exit_code = -1;
  std::chrono::milliseconds took{0};
};

// Starts the program in a session of its own, without a controlling
// terminal. feed writes to its standard input (or closes it) as the test
// likes; stdin_path, when set, is opened as standard input instead.
// open_files, when set, limits the descriptors it may hold (ulimit -n).
class Detached {
 public:
  // full_output: standard output is a pipe that is full at the start;
  // non_blocking: its write side is non-blocking, as some parents leave it.
  explicit Detached(const std::vector<std::string>& arguments, const char* stdin_path = nullptr,
                    rlim_t open_files = 0, bool full_output = false, bool non_blocking = false) {
    int in[2], out[2];
    pipe2(in, O_CLOEXEC);
    pipe2(out, O_CLOEXEC);
    if (full_output) {
      fcntl(out[1], F_SETFL, O_NONBLOCK);
      char block[4096];
      memset(block, 'x', sizeof block);
      for (ssize_t n; (n = write(out[1], block, sizeof block)) > 0;) prefilled_ += static_cast<size_t>(n);
      for (ssize_t n; (n = write(out[1], block, 1)) > 0;) prefilled_ += static_cast<size_t>(n);
      if (!non_blocking) fcntl(out[1], F_SETFL, 0);
    }
    started_ = std::chrono::steady_clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (open_files != 0) {
        struct rlimit limit = {open_files, open_files};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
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
  // The output pipe takes at most bytes before its reader reads.
  void SetOutputPipeSize(int bytes) { fcntl(output_, F_SETPIPE_SZ, bytes); }
  const std::string& output() const { return run_.output; }
  size_t prefilled() const { return prefilled_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1, output_ = -1;
  Outcome run_;
  size_t prefilled_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// What redirected output holds for redraws showing first down to last.
inline std::string Redraws(const std::string& name, int first, int last) {
  std::string bytes, blanks(78, ' ');
  for (int left = first; left >= last; --left) {
    bytes += (left == first ? "" : "\r\n") + blanks + "\r\n";
    bytes += texts::StatusText(name, left);
  }
  return bytes;
}

// Whether bytes are the whole redirected output of a wait of first seconds
// that ran to its end.
inline bool IsRunOutStream(const std::string& bytes, const std::string& name, int first) {
  for (int last = kLowestLastCount; last <= kHighestLastCount; ++last)
    if (bytes == kHead + Redraws(name, first, last) + "\r\n\r\n") return true;
  return false;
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

// The redraws showing first down to last of a wait on name, as the fit
// rule and the wrap make them (without the final line ends).
inline std::string WrappedRedraws(const std::string& name, int first, int last) {
  Stream stream;
  for (int left = first; left >= last; --left) {
    stream.Text(std::string(78, ' '));
    stream.Text(texts::kStatusStart);
    stream.Text(name);
    stream.Text(texts::kStatusIn);
    stream.Text((left < 0 ? "-" : " ") + std::to_string(left < 0 ? -left : left) + " ");
    stream.Text(texts::kStatusEnd);
  }
  return stream.bytes;
}
