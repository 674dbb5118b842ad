// Measures what a user gets from a wait: the real binary, waiting and
// redrawing once a second, beside the floor (a loop that sleeps to each
// clock second and writes one line) and sleep. Every program of a round runs side
// by side, each in a pseudo-terminal of its own as an interactive shell runs
// a job, and the rounds rotate the order in which they start. Each program's
// processor time is read from its zombie before it is reaped, so the start,
// the wait and the end all count. Then Esc to exit, one run at a time.
// Prints tables in Markdown; see bench/README.md.
//   tarvo_bench [--short] [--rounds N] [--seconds S] [--entries N] [--esc N] [--in DIR]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include "bench/process-time.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Options {
  int rounds = 10;
  int seconds = 10;       // of each wait
  long entries = 1000000;  // of the large directory
  int esc_runs = 10;
  std::string in = ".";   // where the tree of watched paths is made
  bool alone = false;     // one program at a time, none beside it
};

// One program as a round runs it.
struct Setting {
  std::string label;
  std::string program;
  std::vector<std::string> arguments;
  std::string directory;  // its working directory, under the tree; empty: the tree's root
  bool to_null = false;   // standard output to /dev/null, the terminal on the others
  bool redraws = false;   // redraws a status line at each clock second on the terminal
  int baseline = -1;      // the plain wait it is compared with, -1: none
  bool to_file = false;   // standard output to a file of its own in the tree, the terminal on the others
};

// What the shell tells of its job, read from the zombie before it is reaped.
struct Report {
  // From the exec to the end: the fork's share before it is left out.
  int64_t cpu_ns = -1;       // scheduled time, to the nanosecond
  int64_t voluntary = -1;    // voluntary context switches: the times it slept and woke
  int64_t before_exec_cpu_ns = 0, before_exec_voluntary = 0;  // the share left out
  int64_t start_ns = 0;      // monotonic: the job's exec
  int64_t end_ns = 0;        // monotonic: the job's end seen
  int status = -1;           // its wait status
};

// One program running in its terminal.
struct Run {
  int master = -1, slave = -1, report = -1;
  pid_t shell = -1, job = -1;
  VTerm* vterm = nullptr;
  std::string output;
  size_t seen = 0;       // where the search for the next status line starts
  int lines = 0;         // status lines seen
  bool reported = false;
  Report result;
  int64_t snapshot_ns = -1, snapshot_voluntary = -1, snapshot_at_ns = 0;
};

// One program's figures in one round.
struct Sample {
  double cpu_ms, wall_s, wakeups_per_s;
  double steady_us_per_s, steady_wakeups_per_s;  // from the snapshot to the end
};

int64_t NowNs(clockid_t clock) {
  struct timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SleepNs(int64_t ns) {
  struct timespec pause = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// The voluntary context switches of one thread, from its status file.
int64_t VoluntarySwitchesIn(const std::string& status_path) {
  std::ifstream status(status_path);
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atoll(line.c_str() + 24);
  return -1;
}

// Those of every thread the process has now: /proc/PID/status counts its
// main thread alone, and the file probe's look-ups run on a thread of
// their own.
int64_t VoluntarySwitches(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* directory = opendir(tasks.c_str());
  if (directory == nullptr) return -1;
  int64_t total = 0;
  while (struct dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    int64_t switches = VoluntarySwitchesIn(tasks + "/" + entry->d_name + "/status");
    if (switches > 0) total += switches;
  }
  closedir(directory);
  return total;
}

// A zombie's time is final once it has been switched out for the last
// time, a moment after its parent was told of its end: read until two
// readings agree.
int64_t FinalProcessCpuNs(pid_t pid) {
  int64_t last = ProcessCpuNs(pid);
  for (int i = 0; i < 50; ++i) {
    SleepNs(200000);
    int64_t now = ProcessCpuNs(pid);
    if (now == last) break;
    last = now;
  }
  return last;
}

void WriteAll(int fd, const void* bytes, size_t count) {
  const char* at = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = write(fd, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    count -= static_cast<size_t>(n);
  }
}

bool ReadAll(int fd, void* bytes, size_t count) {
  char* at = static_cast<char*>(bytes);
  while (count > 0) {
    ssize_t n = read(fd, at, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The terminal emulator's answers (the cursor position report) go back to
// the program.
void Answer(const char* bytes, size_t length, void* run) {
  WriteAll(static_cast<Run*>(run)->master, bytes, length);
}

void CloseRun(Run& run) {
  for (int* fd : {&run.master, &run.slave, &run.report}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (run.vterm != nullptr) vterm_free(run.vterm);
  run.vterm = nullptr;
  if (run.shell > 0) waitpid(run.shell, nullptr, 0);
  run.shell = -1;
}

// What the job has spent before its exec: the fork's share, not the
// program's.
struct BeforeExec {
  int64_t cpu_ns = 0, voluntary = 0, monotonic_ns = 0;
};

// The job, in the child: a process group of its own in the terminal's
// foreground, as an interactive shell runs a command; it tells what it spent
// so far and starts the program.
[[noreturn]] void RunJob(const Run& run, const Setting& setting, const std::string& root, int told) {
  setpgid(0, 0);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(run.slave, getpid());
  signal(SIGTTOU, SIG_DFL);
  // The output is opened before the change of directory: the tree's root
  // may be a relative path.
  int out = setting.to_null   ? open("/dev/null", O_WRONLY)
            : setting.to_file ? open((root + "/output-" + std::to_string(getpid())).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644)
                              : run.slave;
  if (out < 0) _exit(127);
  std::string directory = root + (setting.directory.empty() ? "" : "/" + setting.directory);
  if (chdir(directory.c_str()) != 0) _exit(127);
  dup2(run.slave, 0);
  dup2(out, 1);
  dup2(run.slave, 2);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("LC_ALL");
  setenv("TERM", "xterm", 1);
  std::vector<char*> argv;
  std::string program = setting.program;
  argv.push_back(program.data());
  std::vector<std::string> arguments = setting.arguments;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  BeforeExec spent;
  spent.voluntary = usage.ru_nvcsw;
  spent.cpu_ns = NowNs(CLOCK_THREAD_CPUTIME_ID);
  spent.monotonic_ns = NowNs(CLOCK_MONOTONIC);
  WriteAll(told, &spent, sizeof spent);
  execvp(argv[0], argv.data());
  _exit(127);
}

// The shell's side, in the child: it leads the terminal's session, runs the
// job, and waits for the job's end without reaping it; it reads the
// zombie's final figures, then reaps it and reports.
[[noreturn]] void RunShell(const Run& run, const Setting& setting, const std::string& root, int report) {
  int told[2];
  if (pipe2(told, O_CLOEXEC) != 0) _exit(127);
  setsid();
  ioctl(run.slave, TIOCSCTTY, 0);
  pid_t job = fork();
  if (job == 0) RunJob(run, setting, root, told[1]);
  close(told[1]);
  setpgid(job, job);
  WriteAll(report, &job, sizeof job);
  BeforeExec spent;
  bool exec_reached = ReadAll(told[0], &spent, sizeof spent);
  siginfo_t info;
  while (waitid(P_PID, static_cast<id_t>(job), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  Report result;
  result.end_ns = NowNs(CLOCK_MONOTONIC);
  result.start_ns = spent.monotonic_ns;
  result.before_exec_cpu_ns = spent.cpu_ns;
  result.before_exec_voluntary = spent.voluntary;
  result.cpu_ns = FinalProcessCpuNs(job) - spent.cpu_ns;
  // The reaped job's usage holds the switches of all its threads, those
  // that ended before it too.
  struct rusage usage;
  wait4(job, &result.status, 0, &usage);
  result.voluntary = usage.ru_nvcsw - spent.voluntary;
  if (!exec_reached) result.cpu_ns = -1;
  WriteAll(report, &result, sizeof result);
  _exit(0);
}

// Starts the setting's program in a terminal of its own; others are the
// runs already started, whose descriptors the new shell must not hold.
bool StartRun(Run& run, const Setting& setting, const std::string& root, const std::vector<Run>& others) {
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int report[2];
  if (openpty(&run.master, &run.slave, nullptr, nullptr, &size) != 0) return false;
  fcntl(run.master, F_SETFD, FD_CLOEXEC);
  fcntl(run.slave, F_SETFD, FD_CLOEXEC);
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  run.vterm = vterm_new(25, 80);
  vterm_set_utf8(run.vterm, 1);
  vterm_output_set_callback(run.vterm, &Answer, &run);
  vterm_screen_reset(vterm_obtain_screen(run.vterm), 1);
  run.shell = fork();
  if (run.shell < 0) return false;
  if (run.shell == 0) {
    close(run.master);
    close(report[0]);
    for (const Run& other : others) {
      if (&other == &run) continue;
      for (int fd : {other.master, other.slave, other.report})
        if (fd >= 0) close(fd);
    }
    RunShell(run, setting, root, report[1]);
  }
  close(report[1]);
  run.report = report[0];
  return ReadAll(run.report, &run.job, sizeof run.job);
}

// The clock second of a hundredth of the day, as the program reads it: the
// time in seconds rounded to single precision, then to the nearest whole
// second, halves to even.
int32_t ClockSecondOf(int64_t hundredth) {
  float seconds = static_cast<float>(static_cast<double>(hundredth) / 100.0);
  return static_cast<int32_t>(std::nearbyint(seconds));
}

// When the clock reaches the second, in seconds of the day.
double ClockReaches(int32_t second) {
  int64_t h = static_cast<int64_t>(second - 1) * 100;
  while (ClockSecondOf(h) < second) ++h;
  return static_cast<double>(h) / 100.0;
}

// How late a redraw that arrived at the wall clock's time is behind the
// nearest moment the program's clock reached a whole second, in ms; signed,
// as one a little early is not a second late.
double RedrawLagMs(int64_t arrived_realtime_ns) {
  time_t seconds = static_cast<time_t>(arrived_realtime_ns / 1000000000);
  struct tm local;
  localtime_r(&seconds, &local);
  double of_day = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec +
                  static_cast<double>(arrived_realtime_ns % 1000000000) / 1e9;
  int32_t near = static_cast<int32_t>(std::lround(of_day));
  double best = 1e9;
  for (int32_t second = near - 1; second <= near + 1; ++second) {
    double lag = of_day - ClockReaches(second);
    if (std::fabs(lag) < std::fabs(best)) best = lag;
  }
  return best * 1e3;
}

// Reads what the program wrote; each status line after the first is a
// redraw at a clock second, stamped with the moment it arrived.
void Drain(Run& run, int64_t arrived_realtime_ns, std::vector<double>* lags) {
  char buffer[8192];
  ssize_t n = read(run.master, buffer, sizeof buffer);
  if (n <= 0) return;
  run.output.append(buffer, static_cast<size_t>(n));
  vterm_input_write(run.vterm, buffer, static_cast<size_t>(n));
  for (size_t at; (at = run.output.find("Sec(s)", run.seen)) != std::string::npos;) {
    run.seen = at + 1;
    if (run.lines++ > 0 && lags != nullptr) lags->push_back(RedrawLagMs(arrived_realtime_ns));
  }
  // Keep only the tail that a status line may still be completing.
  if (run.output.size() > 65536) {
    size_t drop = run.output.size() - 16;
    run.output.erase(0, drop);
    run.seen = run.seen > drop ? run.seen - drop : 0;
  }
}

// The snapshot: the first seconds hold the start and the first read of the
// watched directories; from then on a wait only waits.
int64_t SnapshotNs(const Options& options) {
  return options.seconds >= 6 ? 3000000000LL : options.seconds * 500000000LL;
}

// The starts of a round are this far apart, so that no two programs are
// loaded at the same moment.
constexpr int64_t kStartApartNs = 10000000;

// Waits up to timeout_ms for what the runs started so far write or report,
// and takes it in; status lines are stamped with the moment the wait
// returned. Returns how many reports came, or -1 when one broke off.
int Serve(std::vector<Run>& runs, const std::vector<Setting>& settings, std::vector<std::vector<double>>& lags,
          int timeout_ms) {
  std::vector<struct pollfd> fds;
  std::vector<std::pair<size_t, bool>> owner;  // run, is its report
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].master < 0) continue;
    fds.push_back({runs[i].master, POLLIN, 0});
    owner.push_back({i, false});
    if (!runs[i].reported) {
      fds.push_back({runs[i].report, POLLIN, 0});
      owner.push_back({i, true});
    }
  }
  int ready = poll(fds.data(), fds.size(), std::max(timeout_ms, 0));
  int64_t arrived = NowNs(CLOCK_REALTIME);
  int reports = 0;
  for (size_t f = 0; ready > 0 && f < fds.size(); ++f) {
    if ((fds[f].revents & (POLLIN | POLLHUP)) == 0) continue;
    size_t i = owner[f].first;
    if (!owner[f].second) {
      Drain(runs[i], arrived, settings[i].redraws ? &lags[i] : nullptr);
    } else if (ReadAll(runs[i].report, &runs[i].result, sizeof runs[i].result)) {
      runs[i].reported = true;
      ++reports;
    } else {
      std::fprintf(stderr, "tarvo_bench: no report of %s\n", settings[i].label.c_str());
      return -1;
    }
  }
  return reports;
}

int MsUntil(int64_t monotonic_ns) {
  return static_cast<int>(std::max<int64_t>(0, (monotonic_ns - NowNs(CLOCK_MONOTONIC)) / 1000000 + 1));
}

// Runs every setting once, side by side, started in the order that begins
// with `first`. Returns false when a program did not end as it should.
bool RunRound(const std::vector<Setting>& settings, size_t first, const Options& options,
              const std::string& root, std::vector<std::vector<Sample>>& samples,
              std::vector<std::vector<double>>& lags) {
  std::vector<Run> runs(settings.size());
  std::vector<size_t> earlier_lags;
  for (const std::vector<double>& l : lags) earlier_lags.push_back(l.size());
  int64_t start = NowNs(CLOCK_MONOTONIC);
  int64_t snapshot_at = start + SnapshotNs(options);
  int64_t deadline = start + (options.seconds + 15) * 1000000000LL;
  size_t left = runs.size();
  bool broke_off = false;
  for (size_t k = 0; k < settings.size() && !broke_off; ++k) {
    size_t i = (first + k) % settings.size();
    if (!StartRun(runs[i], settings[i], root, runs)) {
      std::fprintf(stderr, "tarvo_bench: cannot start %s\n", settings[i].label.c_str());
      broke_off = true;
    }
    // The ones already started are read meanwhile.
    for (int64_t next = NowNs(CLOCK_MONOTONIC) + kStartApartNs; !broke_off && NowNs(CLOCK_MONOTONIC) < next;) {
      int reports = Serve(runs, settings, lags, MsUntil(next));
      broke_off = reports < 0;
      left -= static_cast<size_t>(std::max(reports, 0));
    }
  }
  bool snapshot_taken = false;
  while (left > 0 && !broke_off) {
    int reports = Serve(runs, settings, lags, MsUntil(snapshot_taken ? deadline : snapshot_at));
    broke_off = reports < 0;
    left -= static_cast<size_t>(std::max(reports, 0));
    int64_t now = NowNs(CLOCK_MONOTONIC);
    if (!snapshot_taken && now >= snapshot_at) {
      for (Run& run : runs) {
        if (run.reported) continue;
        run.snapshot_ns = ProcessCpuNs(run.job);
        run.snapshot_voluntary = VoluntarySwitches(run.job);
        run.snapshot_at_ns = NowNs(CLOCK_MONOTONIC);
      }
      snapshot_taken = true;
    }
    if (now > deadline) {
      std::fprintf(stderr, "tarvo_bench: a program did not end in time\n");
      broke_off = true;
    }
  }
  if (broke_off) {
    for (Run& run : runs) {
      if (run.job > 0 && !run.reported) kill(run.job, SIGKILL);
      CloseRun(run);
    }
    return false;
  }
  bool all_well = true;
  for (size_t i = 0; i < runs.size(); ++i) {
    Run& run = runs[i];
    struct pollfd fd = {run.master, POLLIN, 0};
    while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) Drain(run, NowNs(CLOCK_REALTIME), nullptr);
    CloseRun(run);
    const Report& r = run.result;
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0 || r.cpu_ns < 0) {
      std::fprintf(stderr, "tarvo_bench: %s ended with wait status %d\n", settings[i].label.c_str(), r.status);
      all_well = false;
    }
    Sample s;
    s.cpu_ms = static_cast<double>(r.cpu_ns) / 1e6;
    s.wall_s = static_cast<double>(r.end_ns - r.start_ns) / 1e9;
    s.wakeups_per_s = static_cast<double>(r.voluntary) / s.wall_s;
    double window_s = static_cast<double>(r.end_ns - run.snapshot_at_ns) / 1e9;
    if (run.snapshot_ns < 0 || window_s <= 0) {
      std::fprintf(stderr, "tarvo_bench: %s ended before the snapshot\n", settings[i].label.c_str());
      all_well = false;
      window_s = 1;
    }
    s.steady_us_per_s = static_cast<double>(r.cpu_ns + r.before_exec_cpu_ns - run.snapshot_ns) / 1e3 / window_s;
    s.steady_wakeups_per_s =
        static_cast<double>(r.voluntary + r.before_exec_voluntary - run.snapshot_voluntary) / window_s;
    samples[i].push_back(s);
    std::fprintf(stderr, "  %-55s %8.3f ms  %6.2f s  %2d lines", settings[i].label.c_str(), s.cpu_ms, s.wall_s,
                 run.lines);
    if (lags[i].size() > earlier_lags[i]) {
      auto late = std::max_element(lags[i].begin() + static_cast<long>(earlier_lags[i]), lags[i].end());
      std::fprintf(stderr, "  lag at most %.2f ms (redraw %ld)", *late,
                   static_cast<long>(late - lags[i].begin() - static_cast<long>(earlier_lags[i])) + 1);
    }
    std::fprintf(stderr, "\n");
  }
  return all_well;
}

// Esc at a random moment of a wait, to the program's end.
bool EscLatencies(const Options& options, const std::string& root, std::vector<double>& latencies) {
  std::vector<Setting> wait = {{"Esc", TARVO_BINARY, {"/S30"}, "", false, false, -1}};
  std::vector<std::vector<double>> no_lags(1);
  std::mt19937 random(42);
  for (int i = 0; i < options.esc_runs; ++i) {
    std::vector<Run> runs(1);
    Run& run = runs[0];
    bool well = StartRun(run, wait[0], root, runs);
    int64_t deadline = NowNs(CLOCK_MONOTONIC) + 10000000000LL;
    int64_t press_at = -1, pressed = -1;
    while (well && !run.reported) {
      int64_t now = NowNs(CLOCK_MONOTONIC);
      if (press_at < 0 && run.lines > 0) press_at = now + static_cast<int64_t>(random() % 1000) * 1000000;
      if (pressed < 0 && press_at >= 0 && now >= press_at) {
        pressed = NowNs(CLOCK_MONOTONIC);
        WriteAll(run.master, "\x1b", 1);
      }
      well = now < deadline && Serve(runs, wait, no_lags, pressed < 0 && press_at >= 0 ? MsUntil(press_at) : 100) >= 0;
    }
    if (!well && run.job > 0) kill(run.job, SIGKILL);
    CloseRun(run);
    if (!well || pressed < 0 || !WIFEXITED(run.result.status) || WEXITSTATUS(run.result.status) != 1) return false;
    latencies.push_back(static_cast<double>(run.result.end_ns - pressed) / 1e6);
  }
  return true;
}

struct Spread {
  double min, median, max;
};

Spread SpreadOf(std::vector<double> values) {
  if (values.empty()) return {NAN, NAN, NAN};
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

template <typename Pick>
std::vector<double> Column(const std::vector<Sample>& samples, Pick pick) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(pick(s));
  return values;
}

std::string ReadLine(const char* path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The tree of watched paths, made fresh for each run of the benchmark:
//   small/  10 entries     huge/  the large directory
//   p1/p2/p3/p4/           d/d/.../d (2 000 levels)
// Creates the empty file prefix + n in the directory.
bool MakeFile(int directory, char prefix, long n) {
  char name[32];
  std::snprintf(name, sizeof name, "%c%ld", prefix, n);
  int fd = openat(directory, name, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool MakeEntries(int directory, long count) {
  for (long i = 0; i < count; ++i)
    if (!MakeFile(directory, 'e', i)) return false;
  return true;
}

int MakeDirectory(int parent, const char* name) {
  if (mkdirat(parent, name, 0755) != 0) return -1;
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool MakeTree(const std::string& root, long entries) {
  int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int small = MakeDirectory(top, "small"), huge = MakeDirectory(top, "huge");
  bool made = small >= 0 && huge >= 0 && MakeEntries(small, 10) && MakeEntries(huge, entries);
  close(small);
  close(huge);
  for (const char* chain : {"p1/p2/p3/p4", ""}) {
    int at = dup(top);
    std::string parts = chain;
    int levels = parts.empty() ? 2000 : 4;
    for (int level = 0; level < levels && at >= 0; ++level) {
      std::string name = parts.empty() ? "d" : parts.substr(static_cast<size_t>(level) * 3, 2);
      int next = MakeDirectory(at, name.c_str());
      close(at);
      at = next;
    }
    made = made && at >= 0;
    if (at >= 0) close(at);
  }
  close(top);
  return made;
}

// Another process adds a name to the large directory every half second.
pid_t StartToucher(const std::string& directory) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int at = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (long n = 0;; ++n) {
    next.tv_nsec += 500000000;
    if (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    MakeFile(at, 't', n);
  }
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--short") {
      options.rounds = 3;
      options.seconds = 3;
      options.entries = 10000;
      options.esc_runs = 3;
    } else if (a == "--rounds" && has_value) {
      options.rounds = std::atoi(argv[++i]);
    } else if (a == "--seconds" && has_value) {
      options.seconds = std::atoi(argv[++i]);
    } else if (a == "--entries" && has_value) {
      options.entries = std::atol(argv[++i]);
    } else if (a == "--esc" && has_value) {
      options.esc_runs = std::atoi(argv[++i]);
    } else if (a == "--in" && has_value) {
      options.in = argv[++i];
    } else if (a == "--alone") {
      options.alone = true;
    } else {
      return false;
    }
  }
  return options.rounds > 0 && options.seconds > 0 && options.entries >= 0 && options.esc_runs >= 0;
}

// Where and when: processors, their model, the kernel, the date.
std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown processor";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  struct utsname system;
  uname(&system);
  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", &utc);
  return std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " processors (" + model + "), " + system.sysname + " " +
         system.release + ", " + date;
}

std::string Thousands(long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: tarvo_bench [--short] [--rounds N] [--seconds S] [--entries N] [--esc N] [--in DIR] [--alone]\n");
    return 2;
  }
  std::string pattern = options.in + "/tarvo-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("tarvo_bench: mkdtemp");
    return 1;
  }
  std::string root = pattern;
  std::fprintf(stderr, "making the watched paths in %s\n", root.c_str());
  if (!MakeTree(root, options.entries)) {
    std::perror("tarvo_bench: the tree");
    return 1;
  }
  std::string deep;
  for (int level = 0; level < 2000; ++level) deep += "d/";
  std::string wait = "/S" + std::to_string(options.seconds);
  std::string seconds = std::to_string(options.seconds);
  // The floor loops and the plain waits come first: the whole run is
  // compared with the floor loop of the same output, and the watching
  // settings name their plain wait as their baseline.
  constexpr size_t kFloor = 0, kFloorToNull = 1, kFloorToFile = 2;
  constexpr int kPlainWait = 4, kPlainWaitToNull = 5;
  std::vector<Setting> settings = {
      {"floor loop", FLOOR_LOOP_BINARY, {seconds}, "", false, true, -1},
      {"floor loop, output to /dev/null", FLOOR_LOOP_BINARY, {seconds}, "", true, false, -1},
      {"floor loop, output to a file", FLOOR_LOOP_BINARY, {seconds}, "", false, false, -1, true},
      {"sleep", "sleep", {seconds}, "", false, false, -1},
      {"plain wait", TARVO_BINARY, {wait}, "", false, true, -1},
      {"plain wait, output to /dev/null", TARVO_BINARY, {wait}, "", true, false, -1},
      {"plain wait, output to a file", TARVO_BINARY, {wait}, "", false, false, -1, true},
      {"missing name, 10 entries", TARVO_BINARY, {wait, "/Fready.flg"}, "small", false, true, kPlainWait},
      {"missing name, " + Thousands(options.entries) + " entries, a new one every 0.5 s", TARVO_BINARY,
       {wait, "/Fready.flg"}, "huge", false, true, kPlainWait},
      {"missing name, 5-part path", TARVO_BINARY, {wait, "/Fp1/p2/p3/p4/ready.flg"}, "", false, true, kPlainWait},
      {"missing name, 2 000-level path, output to /dev/null", TARVO_BINARY, {wait, "/F" + deep + "ready.flg"},
       "", true, false, kPlainWaitToNull},
  };
  pid_t toucher = StartToucher(root + "/huge");
  std::string load_before = ReadLine("/proc/loadavg"), machine = Machine();
  std::vector<std::vector<Sample>> samples(settings.size());
  std::vector<std::vector<double>> lags(settings.size());
  bool all_well = true;
  for (int round = 0; round < options.rounds && all_well; ++round) {
    std::fprintf(stderr, "round %d of %d\n", round + 1, options.rounds);
    if (!options.alone) {
      all_well = RunRound(settings, static_cast<size_t>(round) % settings.size(), options, root, samples, lags);
      continue;
    }
    // Every program at its own time: side by side, the programs wake at
    // the same clock second, and a machine whose processors are virtual
    // may charge one program for waking the others' at that moment.
    for (size_t k = 0; k < settings.size() && all_well; ++k) {
      size_t i = (static_cast<size_t>(round) + k) % settings.size();
      std::vector<std::vector<Sample>> one_sample(1);
      std::vector<std::vector<double>> one_lags(1);
      all_well = RunRound({settings[i]}, 0, options, root, one_sample, one_lags);
      samples[i].insert(samples[i].end(), one_sample[0].begin(), one_sample[0].end());
      lags[i].insert(lags[i].end(), one_lags[0].begin(), one_lags[0].end());
    }
  }
  kill(toucher, SIGKILL);
  waitpid(toucher, nullptr, 0);
  std::vector<double> esc;
  if (all_well && !EscLatencies(options, root, esc)) {
    std::fprintf(stderr, "tarvo_bench: Esc did not end a wait with 1\n");
    all_well = false;
  }
  std::string load_after = ReadLine("/proc/loadavg");
  int removed = std::system(("rm -rf -- '" + root + "'").c_str());
  if (!all_well) return 1;

  std::printf("%s; nice %d.\n", machine.c_str(), getpriority(PRIO_PROCESS, 0));
  std::printf("%d rounds of %s; each round runs every program once, %s. Load average (1, 5, 15 min) "
              "before: %s; after: %s.\n\n",
              options.rounds, wait.c_str(), options.alone ? "one at a time" : "side by side",
              load_before.substr(0, load_before.find(' ', 15)).c_str(),
              load_after.substr(0, load_after.find(' ', 15)).c_str());
  std::printf("Processor time of the whole run, start to end (read from the zombie); the ratio to the floor loop "
              "of the same output is taken in each round.\n\n");
  std::printf("| program | processor time, ms (median) | x floor loop, same output (min / median / max) "
              "| wake-ups a second | wall time, s (min / max) |\n|---|---|---|---|---|\n");
  for (size_t i = 0; i < settings.size(); ++i) {
    const std::vector<Sample>& floor =
        samples[settings[i].to_null ? kFloorToNull : settings[i].to_file ? kFloorToFile : kFloor];
    std::vector<double> ratio;
    for (size_t r = 0; r < samples[i].size(); ++r) ratio.push_back(samples[i][r].cpu_ms / floor[r].cpu_ms);
    Spread cpu = SpreadOf(Column(samples[i], [](const Sample& s) { return s.cpu_ms; }));
    Spread x = SpreadOf(ratio);
    Spread wakeups = SpreadOf(Column(samples[i], [](const Sample& s) { return s.wakeups_per_s; }));
    Spread wall = SpreadOf(Column(samples[i], [](const Sample& s) { return s.wall_s; }));
    std::printf("| %s | %.2f | %.2f / %.2f / %.2f | %.2f | %.2f / %.2f |\n", settings[i].label.c_str(), cpu.median,
                x.min, x.median, x.max, wakeups.median, wall.min, wall.max);
  }
  std::printf("\nFrom %.1f s after the start to the end, the end included: the waiting itself. The ratio and the "
              "difference are taken in each round against the plain wait with the same output.\n\n",
              static_cast<double>(SnapshotNs(options)) / 1e9);
  std::printf("| program | processor time, us a second (median) | x plain wait (min / median / max) | above the "
              "plain wait, us a second (min / median / max) | wake-ups a second |\n|---|---|---|---|---|\n");
  for (size_t i = 0; i < settings.size(); ++i) {
    Spread rate = SpreadOf(Column(samples[i], [](const Sample& s) { return s.steady_us_per_s; }));
    Spread wakeups = SpreadOf(Column(samples[i], [](const Sample& s) { return s.steady_wakeups_per_s; }));
    std::string compared = "| | |";
    int b = settings[i].baseline;
    if (b >= 0) {
      std::vector<double> ratio, above;
      for (size_t r = 0; r < samples[i].size(); ++r) {
        ratio.push_back(samples[i][r].steady_us_per_s / samples[b][r].steady_us_per_s);
        above.push_back(samples[i][r].steady_us_per_s - samples[b][r].steady_us_per_s);
      }
      Spread x = SpreadOf(ratio), d = SpreadOf(above);
      char text[160];
      std::snprintf(text, sizeof text, "| %.2f / %.2f / %.2f | %.1f / %.1f / %.1f |", x.min, x.median, x.max, d.min,
                    d.median, d.max);
      compared = text;
    }
    std::printf("| %s | %.1f %s %.2f |\n", settings[i].label.c_str(), rate.median, compared.c_str(),
                wakeups.median);
  }
  std::printf("\nRedraw lag: how long after the program's clock reaches a whole second its status line arrives "
              "(every redraw after the first, all rounds; negative: early).\n\n");
  std::printf("| program | redraws | median, ms | min, ms | max, ms |\n|---|---|---|---|---|\n");
  for (size_t i = 0; i < settings.size(); ++i) {
    if (lags[i].empty()) continue;
    Spread lag = SpreadOf(lags[i]);
    std::printf("| %s | %zu | %.2f | %.2f | %.2f |\n", settings[i].label.c_str(), lags[i].size(), lag.median,
                lag.min, lag.max);
  }
  if (!esc.empty()) {
    Spread e = SpreadOf(esc);
    std::printf("\nEsc to exit, ms (%zu waits, Esc at a random moment): min %.1f / median %.1f / max %.1f\n",
                esc.size(), e.min, e.median, e.max);
  }
  return removed == 0 ? 0 : 1;
}
