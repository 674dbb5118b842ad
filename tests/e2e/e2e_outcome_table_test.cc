// Every end in every setting: the real binary run across its inputs, its
// outputs, the watched file and the ways a wait ends, each run checked
// against a small model of the pass order written here (the redraw and its
// probe, the wait, the clock, the key poll, the end test), not taken from the
// program. Every pair of values is run at least once, and every cell with
// the file there at the start.
//
// Times are seconds from the moment the first status line's second began
// (base); redraw k is due at k. Each run that is not ended by its first
// redraw starts just after a half second of the wall clock, which the
// program's clock follows, so that every event falls mid-second.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/detached.h"
#include "tests/support/pty_terminal.h"

namespace {

enum In { kTerminalIn, kTerminalNotControlling, kQuietPipe, kBytesThenEnd, kEscThenEnd, kDevNullIn, kClosedIn,
          kRegularFile, kDirectory, kInputs };
enum Out { kTerminalOut, kDevTty, kPipe, kUnreadPipe, kFileOut, kDevNullOut, kClosedOut, kOutputs };
enum Watched { kAbsent, kThere, kThereInAnotherCase, kMadeAtOneAndAHalf, kMadeWhileStopped, kWatchedKinds };
enum End { kByTime, kByEsc, kBySigterm, kByStopAndContinue, kByHangUp, kEnds };

const char* const kInNames[] = {"terminal", "terminal, not controlling", "quiet pipe", "pipe \"x\\n\" then end",
                                "pipe \"x\\033\" then end", "/dev/null", "closed", "file \"x\"", "directory"};
const char* const kOutNames[] = {"terminal", ">/dev/tty", "pipe read at once", "pipe nobody reads for 5 s", "file",
                                 "/dev/null", "closed"};
const char* const kWatchedNames[] = {"absent", "there", "there in another case", "made at 1.5 s",
                                     "made while stopped"};
const char* const kEndNames[] = {"time", "Esc", "SIGTERM", "stop and continue", "hang-up"};

struct Cell {
  int in, out, watched, end;
};

std::string Describe(const Cell& c) {
  return std::string("input ") + kInNames[c.in] + ", output " + kOutNames[c.out] + ", file " +
         kWatchedNames[c.watched] + ", end " + kEndNames[c.end];
}

// The timeline.
constexpr int kTotal = 4;                // /S4: redraws at 0 to 4, the time runs out at 5
constexpr double kFileMadeAt = 1.5;
constexpr double kStopAt = 2.3, kContinueAt = 4.3;  // SIGSTOP and SIGCONT from outside
constexpr double kMadeWhileStoppedAt = 2.8;
constexpr double kEventAt = 2.5;         // Esc typed or written, SIGTERM, the terminal closed
constexpr double kUnreadUntil = 5.2;     // the busy reader starts reading
constexpr double kNever = 1e9;
constexpr int kNoRedraw = 1000;

// What the model says a run ends with.
struct Prediction {
  int exit_code = 0;
  int signal = 0;        // ended by this signal instead
  int last = kNoRedraw;  // the count of the last redraw
  bool line_ends = false;
};

// The input as the key poll meets it: bytes there from the start, whether
// it ends after them, and whether an Esc can be typed or written later.
struct InputModel {
  std::string bytes;
  bool ends = false;
  bool takes_esc_later = false;
};

InputModel ModelInput(int in) {
  switch (in) {
    case kTerminalIn:
    case kTerminalNotControlling:
    case kQuietPipe: return {"", false, true};
    case kBytesThenEnd: return {"x\n", true, false};
    case kEscThenEnd: return {"x\x1b", true, false};
    case kRegularFile: return {"x", true, false};
    case kDevNullIn:
    case kDirectory: return {"", true, false};  // no byte: a directory cannot be read
    default: return {"", false, false};         // closed: no input ever, and no end
  }
}

// The passes, one after another. Each pass: when a new second is due,
// redraw and probe; unless the input is ready or the file was found, wait
// for the next due second, the end, or input; read the clock; poll one
// key (the end of redirected input ends the program there, with nothing
// more written); end on time, Esc or the file, the file first.
Prediction Model(const Cell& c) {
  InputModel input = ModelInput(c.in);
  bool stops = c.end == kByStopAndContinue || c.watched == kMadeWhileStopped;
  // While stopped the program lives nothing: what came meanwhile, it
  // meets at the continue.
  auto met = [&](double at) { return stops && at >= kStopAt && at < kContinueAt ? kContinueAt : at; };
  double file_at = c.watched == kThere || c.watched == kThereInAnotherCase ? -1
                   : c.watched == kMadeAtOneAndAHalf                       ? kFileMadeAt
                   : c.watched == kMadeWhileStopped                        ? kMadeWhileStoppedAt
                                                                           : kNever;
  double esc_at = input.takes_esc_later && c.end == kByEsc ? met(kEventAt) : kNever;
  double signal_at = c.end == kBySigterm || c.end == kByHangUp ? met(kEventAt) : kNever;

  Prediction p;
  double t = 0;
  bool clock_read = false, esc_taken = false;
  int count = 0;
  size_t next_byte = 0;
  for (;;) {
    bool found = false;
    if (clock_read && count <= std::floor(t)) {
      p.last = kTotal - count;
      ++count;
      found = file_at <= t;
    }
    bool input_ready = next_byte < input.bytes.size() || input.ends || (esc_at <= t && !esc_taken);
    if (!found && !input_ready) {
      double until = std::max(t, std::min(static_cast<double>(std::min(count, kTotal + 1)), esc_at));
      if (stops && t < kStopAt && until > kStopAt) until = kContinueAt;
      if (signal_at <= until) {
        p.signal = c.end == kBySigterm ? SIGTERM : SIGHUP;
        return p;
      }
      t = until;
    }
    clock_read = true;
    char key = 0;
    if (next_byte < input.bytes.size()) {
      key = input.bytes[next_byte++];
    } else if (esc_at <= t && !esc_taken) {
      key = '\x1b';
      esc_taken = true;
    } else if (input.ends) {
      p.exit_code = 0;
      return p;
    }
    if (t >= kTotal + 1 || key == '\x1b' || found) {
      p.exit_code = found ? 2 : key == '\x1b' ? 1 : 0;
      p.line_ends = true;
      return p;
    }
  }
}

// Every pair of values of two dimensions in at least one cell: each cell
// taken in turn is the one that covers the most pairs not yet covered.
std::vector<Cell> EveryPair() {
  const int sizes[4] = {kInputs, kOutputs, kWatchedKinds, kEnds};
  auto values = [](const Cell& c) { return std::vector<int>{c.in, c.out, c.watched, c.end}; };
  std::set<std::vector<int>> uncovered;  // {dimension, value, dimension, value}
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      for (int va = 0; va < sizes[a]; ++va)
        for (int vb = 0; vb < sizes[b]; ++vb) uncovered.insert({a, va, b, vb});
  std::vector<Cell> all, chosen;
  for (int i = 0; i < kInputs; ++i)
    for (int o = 0; o < kOutputs; ++o)
      for (int w = 0; w < kWatchedKinds; ++w)
        for (int e = 0; e < kEnds; ++e) all.push_back({i, o, w, e});
  while (!uncovered.empty()) {
    size_t best = 0, best_gain = 0;
    for (size_t k = 0; k < all.size(); ++k) {
      std::vector<int> v = values(all[k]);
      size_t gain = 0;
      for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) gain += uncovered.count({a, v[a], b, v[b]});
      if (gain > best_gain) best = k, best_gain = gain;
    }
    std::vector<int> v = values(all[best]);
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) uncovered.erase({a, v[a], b, v[b]});
    chosen.push_back(all[best]);
  }
  return chosen;
}

double WallNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Waits until the wall clock stands just past a half second; returns the
// base: that half second, when the program's first clock second begins.
double StartJustPastAHalfSecond() {
  for (;;) {
    double now = WallNow();
    double fraction = now - std::floor(now);
    if (fraction >= 0.55 && fraction < 0.75) return std::floor(now) + 0.5;
    double wait = fraction < 0.55 ? 0.55 - fraction : 1.55 - fraction;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(wait * 1e6)));
  }
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

void ReadWhatIsThere(int fd, std::string& bytes) {
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
}

// The count on the terminal's status line, or kNoRedraw.
int CountOnScreen(PtyTerminal& terminal) {
  for (int row = 1; row <= 25; ++row) {
    std::string text = terminal.Row(row);
    size_t at = text.rfind(texts::kStatusIn);
    if (at != std::string::npos && text.find(texts::kStatusEnd, at) != std::string::npos)
      return std::atoi(text.c_str() + at + std::string(texts::kStatusIn).size());
  }
  return kNoRedraw;
}

// The job's end: from the shell that mirrors it, or, where the shell died
// first (of the hang-up), from the job itself, which this process then
// reaps as its subreaper.
int JobStatus(PtyTerminal& terminal, int shell_status, double deadline) {
  while (WallNow() < deadline) {
    int status;
    pid_t ended = waitpid(terminal.pid(), &status, WNOHANG);
    if (ended == terminal.pid()) return status;
    if (ended < 0) return shell_status;  // the shell reaped it
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

bool JobRunning(PtyTerminal& terminal) {
  if (terminal.Running()) return true;
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(terminal.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Runs one cell in dir; returns what differs from the model, empty if
// nothing.
std::string RunCell(const Cell& c, const std::string& dir) {
  if (chdir(dir.c_str()) != 0) return "no folder";
  bool there = c.watched == kThere || c.watched == kThereInAnotherCase;
  if (there) close(open(c.watched == kThere ? "READY.FLG" : "Ready.Flg", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  std::string typed = c.watched == kThere ? "READY.FLG" : "ready.flg";
  // Into a pipe of 4 KiB that nobody reads, a long name fills it in two
  // redraws.
  if (c.out == kUnreadPipe)
    for (int i = 0; i < 700; ++i) typed = "./" + typed;
  std::string shown = typed;
  for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  ChildOptions options;
  int input_writer = -1, input_fd = -1;
  if (c.in == kTerminalNotControlling) options.no_controlling_terminal = true;
  if (c.in == kQuietPipe || c.in == kBytesThenEnd || c.in == kEscThenEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
    std::string bytes = ModelInput(c.in).bytes;
    if (!bytes.empty()) (void)!write(ends[1], bytes.data(), bytes.size());
    input_fd = ends[0];
    if (c.in == kQuietPipe) {
      input_writer = ends[1];
    } else {
      close(ends[1]);
    }
  }
  if (c.in == kDevNullIn) input_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (c.in == kRegularFile) {
    int file = open("input.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    (void)!write(file, "x", 1);
    close(file);
    input_fd = open("input.txt", O_RDONLY | O_CLOEXEC);
  }
  if (c.in == kDirectory) input_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (c.in == kClosedIn) options.close_stdin = true;
  options.stdin_fd = input_fd;

  int output_reader = -1, output_writer = -1;
  if (c.out == kPipe || c.out == kUnreadPipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
    if (c.out == kUnreadPipe) fcntl(ends[0], F_SETPIPE_SZ, 4096);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    output_reader = ends[0];
    output_writer = ends[1];
    options.stdout_fd = output_writer;
  }
  if (c.out == kDevTty) options.stdout_write_only = true;
  if (c.out == kFileOut) options.stdout_path = dir + "/out.txt";
  if (c.out == kDevNullOut) options.stdout_path = "/dev/null";
  if (c.out == kClosedOut) options.close_stdout = true;

  PtyTerminal terminal;
  double base = there ? WallNow() : StartJustPastAHalfSecond();
  terminal.Start({"/S" + std::to_string(kTotal), "/F" + typed}, options);
  if (input_fd >= 0) close(input_fd);
  if (output_writer >= 0) close(output_writer);

  bool stops = c.end == kByStopAndContinue || c.watched == kMadeWhileStopped;
  struct Event {
    double at;
    int what;
  };
  enum { kMakeFile, kStop, kContinue, kEsc, kTerm, kHangUp };
  std::vector<Event> events;
  if (c.watched == kMadeAtOneAndAHalf) events.push_back({kFileMadeAt, kMakeFile});
  if (c.watched == kMadeWhileStopped) events.push_back({kMadeWhileStoppedAt, kMakeFile});
  if (stops) events.push_back({kStopAt, kStop}), events.push_back({kContinueAt, kContinue});
  if (c.end == kByEsc) events.push_back({kEventAt, kEsc});
  if (c.end == kBySigterm) events.push_back({kEventAt, kTerm});
  if (c.end == kByHangUp) events.push_back({kEventAt, kHangUp});
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });

  std::string output;
  size_t next_event = 0;
  double deadline = base + 15;
  // Generous for a loaded machine.
  while (JobRunning(terminal) && WallNow() < deadline) {
    double now = WallNow() - base;
    while (next_event < events.size() && events[next_event].at <= now) {
      switch (events[next_event].what) {
        case kMakeFile: close(open("Ready.Flg", O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); break;
        case kStop: kill(terminal.pid(), SIGSTOP); break;
        case kContinue: kill(terminal.pid(), SIGCONT); break;
        case kEsc:
          if (c.in == kQuietPipe) {
            (void)!write(input_writer, "\x1b", 1);
          } else if (c.in == kTerminalIn || c.in == kTerminalNotControlling) {
            terminal.Type("\x1b");
          }
          break;
        case kTerm: kill(terminal.pid(), SIGTERM); break;
        case kHangUp: terminal.Hangup(); break;
      }
      ++next_event;
    }
    if (output_reader >= 0 && (c.out == kPipe || now >= kUnreadUntil)) ReadWhatIsThere(output_reader, output);
    terminal.Pump(5);
  }
  int shell_status = terminal.WaitForExit(std::chrono::milliseconds(500));
  int status = JobStatus(terminal, shell_status, deadline + 2);
  if (output_reader >= 0) {
    fcntl(output_reader, F_SETFL, 0);
    output += ReadAll(output_reader);
    close(output_reader);
  }
  if (input_writer >= 0) close(input_writer);
  if (c.out == kFileOut) {
    int file = open("out.txt", O_RDONLY | O_CLOEXEC);
    output = ReadAll(file);
    close(file);
  }

  Prediction p = Model(c);
  std::string differs;
  if (p.signal != 0) {
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == p.signal))
      differs += " ended with status " + std::to_string(status) + ", not by signal " + std::to_string(p.signal) + ";";
  } else if (!(WIFEXITED(status) && WEXITSTATUS(status) == p.exit_code)) {
    differs += " ended with status " + std::to_string(status) + ", not exit code " + std::to_string(p.exit_code) + ";";
  }
  if (c.out == kTerminalOut || c.out == kDevTty) {
    int last = CountOnScreen(terminal);
    if (last != p.last)
      differs += " the screen's last count " + std::to_string(last) + ", not " + std::to_string(p.last) + ";";
  }
  if (c.out == kPipe || c.out == kUnreadPipe || c.out == kFileOut) {
    std::string expected = kHead + (p.last == kNoRedraw ? "" : WrappedRedraws(shown, kTotal, p.last)) +
                           (p.line_ends ? "\r\n\r\n" : "");
    // A signal ends at once: what still waited for a reader who never read
    // goes with it.
    bool cut = p.signal != 0 && c.out == kUnreadPipe;
    bool same = cut ? expected.compare(0, output.size(), output) == 0 && output.size() >= kHead.size()
                    : output == expected;
    if (!same) differs += " redirected " + std::to_string(output.size()) + " bytes, not the " +
                          std::to_string(expected.size()) + " of the last count " + std::to_string(p.last) + ";";
  }
  return differs;
}

// Runs the cells in parallel, in processes of their own (each runs its
// share one after another, in folders of its own), and reports every cell
// that differs from the model.
void RunTable(const std::vector<Cell>& cells) {
  char pattern[] = "/tmp/tarvo-outcomes-XXXXXX";
  std::string root = mkdtemp(pattern);
  constexpr int kWorkers = 12;
  std::vector<std::pair<pid_t, int>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      // A job whose shell died of a hang-up is reaped here.
      prctl(PR_SET_CHILD_SUBREAPER, 1);
      for (size_t k = static_cast<size_t>(w); k < cells.size(); k += kWorkers) {
        std::string dir = root + "/" + std::to_string(k);
        mkdir(dir.c_str(), 0755);
        std::string differs = RunCell(cells[k], dir);
        if (!differs.empty()) {
          std::string line = Describe(cells[k]) + ":" + differs + "\n";
          (void)!write(report[1], line.data(), line.size());
        }
      }
      _exit(0);
    }
    close(report[1]);
    workers.push_back({pid, report[0]});
  }
  std::string failures;
  for (auto& [pid, fd] : workers) {
    failures += ReadAll(fd);
    close(fd);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a worker ended with " << status;
  }
  std::system(("rm -rf '" + root + "'").c_str());
  EXPECT_EQ(failures, "") << cells.size() << " cells";
}

TEST(OutcomeTable, EveryPairOfSettings) {
  std::vector<Cell> cells;
  for (const Cell& c : EveryPair())
    if (c.watched != kThere && c.watched != kThereInAnotherCase) cells.push_back(c);
  RunTable(cells);
}

TEST(OutcomeTable, EveryCellWithTheFileThereAtTheStart) {
  std::vector<Cell> cells;
  for (int i = 0; i < kInputs; ++i)
    for (int o = 0; o < kOutputs; ++o)
      for (int w : {kThere, kThereInAnotherCase})
        for (int e = 0; e < kEnds; ++e) cells.push_back({i, o, w, e});
  RunTable(cells);
}

// Stopped while the file appears, continued with seconds to catch up: the
// first redraw after the continue finds it, whatever the input.
TEST(OutcomeTable, EveryInputStoppedWhileTheFileAppears) {
  std::vector<Cell> cells;
  for (int i = 0; i < kInputs; ++i) cells.push_back({i, kPipe, kMadeWhileStopped, kByTime});
  RunTable(cells);
}

// The model itself, on the cases worked out by hand from the pass order.
TEST(OutcomeTable, TheModelGivesTheEndsWorkedOutByHand) {
  struct Case {
    Cell cell;
    int exit_code, signal, last;
    bool line_ends;
  };
  const Case cases[] = {
      {{kQuietPipe, kPipe, kAbsent, kByTime}, 0, 0, 0, true},
      {{kBytesThenEnd, kPipe, kThere, kByTime}, 2, 0, kTotal, true},        // the line feed is the redraw's key
      {{kBytesThenEnd, kPipe, kAbsent, kByTime}, 0, 0, kTotal, false},      // its end ends the program
      {{kEscThenEnd, kPipe, kThere, kByTime}, 2, 0, kTotal, true},          // found and Esc: 2
      {{kEscThenEnd, kPipe, kAbsent, kByTime}, 1, 0, kTotal, true},
      {{kRegularFile, kPipe, kThere, kByTime}, 0, 0, kTotal, false},        // found, then the end of input
      {{kDevNullIn, kPipe, kThere, kByTime}, 0, 0, kNoRedraw, false},       // ended before any redraw
      {{kQuietPipe, kPipe, kMadeAtOneAndAHalf, kByTime}, 2, 0, 2, true},
      {{kQuietPipe, kPipe, kMadeWhileStopped, kByTime}, 2, 0, 1, true},     // the first redraw after the continue
      {{kTerminalIn, kPipe, kMadeWhileStopped, kByEsc}, 1, 0, 2, true},     // Esc typed meanwhile comes first
      {{kQuietPipe, kPipe, kAbsent, kByStopAndContinue}, 0, 0, 0, true},
      {{kQuietPipe, kPipe, kAbsent, kBySigterm}, 0, SIGTERM, 2, false},
      {{kClosedIn, kPipe, kAbsent, kByEsc}, 0, 0, 0, true},                 // no input: no Esc
      {{kTerminalIn, kPipe, kAbsent, kByHangUp}, 0, SIGHUP, 2, false},
  };
  for (const Case& c : cases) {
    Prediction p = Model(c.cell);
    EXPECT_EQ(p.signal, c.signal) << Describe(c.cell);
    EXPECT_EQ(p.last, c.last) << Describe(c.cell);
    if (c.signal != 0) continue;
    EXPECT_EQ(p.exit_code, c.exit_code) << Describe(c.cell);
    EXPECT_EQ(p.line_ends, c.line_ends) << Describe(c.cell);
  }
}

}  // namespace
