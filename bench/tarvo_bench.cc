// Measures Tarvo's waiting cost next to sleep(1), the time from Esc to its
// exit, and the lag of each redraw behind its clock second, all in a
// pseudo-terminal as a user would run it. Prints a table.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/pty_terminal.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Cost {
  double cpu_ms;
  double wall_ms;
  long wakeups;  // voluntary context switches: the times it slept and woke
};

// The program's time on a processor so far, in milliseconds, to the
// nanosecond: the resource usage that wait4 reports may be sampled at the
// scheduler's tick (4 ms here), coarser than the whole cost of a wait.
double ScheduledMs(pid_t program) {
  std::ifstream stat("/proc/" + std::to_string(program) + "/schedstat");
  long long ns = -1;
  stat >> ns;
  return ns < 0 ? -1 : static_cast<double>(ns) / 1e6;
}

// Waits for the child to end, reading the terminal meanwhile when there is
// one, and returns the program's processor and wall time.
Cost CostUntilExit(pid_t pid, pid_t program, Clock::time_point start, PtyTerminal* terminal) {
  int status;
  struct rusage usage;
  double scheduled = -1;
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (double now = ScheduledMs(program); now >= 0) scheduled = now;
    if (terminal != nullptr) {
      terminal->Pump(10);
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  double cpu = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
               usage.ru_stime.tv_usec / 1e3;
  return {scheduled >= 0 ? scheduled : cpu, wall, usage.ru_nvcsw};
}

Cost CostOfSleep(int seconds) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::string count = std::to_string(seconds);
    execlp("sleep", "sleep", count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return CostUntilExit(pid, pid, start, nullptr);
}

// Tarvo runs in a terminal, as a user would run it.
Cost CostOfTarvo(int seconds) {
  PtyTerminal terminal;
  auto start = Clock::now();
  terminal.Start({"/S" + std::to_string(seconds)});
  return CostUntilExit(terminal.process(), terminal.pid(), start, &terminal);
}

// The floor: a loop that sleeps to each second and writes one line, in the
// same terminal.
Cost CostOfFloorLoop(int seconds) {
  PtyTerminal terminal;
  auto start = Clock::now();
  terminal.StartProgram(FLOOR_LOOP_BINARY, {std::to_string(seconds)});
  return CostUntilExit(terminal.process(), terminal.pid(), start, &terminal);
}

Cost MedianCost(std::vector<Cost> costs) {
  std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.cpu_ms < b.cpu_ms; });
  return costs[costs.size() / 2];
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  size_t i = static_cast<size_t>(p * (values.size() - 1) + 0.5);
  return values[i];
}

std::vector<double> EscLatencies(int runs) {
  std::vector<double> latencies;
  std::mt19937 random(42);
  for (int i = 0; i < runs; ++i) {
    PtyTerminal terminal;
    terminal.Start({"/S30"});
    terminal.WaitUntil([&] { return terminal.ScreenShows("Sec(s)"); }, 10s);
    auto until = Clock::now() + std::chrono::milliseconds(random() % 1000);
    terminal.WaitUntil([&] { return Clock::now() >= until; }, 2s);
    auto pressed = Clock::now();
    terminal.Type("\x1b");
    int status;
    while (waitpid(terminal.process(), &status, WNOHANG) == 0) std::this_thread::sleep_for(200us);
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    terminal.WaitForExit(1s);
  }
  return latencies;
}

// The clock second changes when the time of day passes a half second; each
// redraw after the first is measured from that moment.
std::vector<double> from_reading;

std::vector<double> RedrawLags(int seconds) {
  PtyTerminal terminal;
  terminal.Start({"/S" + std::to_string(seconds)});
  std::vector<double> lags;
  size_t seen = 0;
  bool first = true;
  while (terminal.Running()) {
    terminal.Pump(1);
    const std::string& out = terminal.output();
    size_t at = out.find("Sec(s)", seen);
    if (at == std::string::npos) continue;
    seen = at + 1;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    double ms = static_cast<double>(now.tv_nsec) / 1e6;
    if (!first) {
      // Signed: a redraw a little before the half second is early, not a
      // second late.
      lags.push_back(std::fmod(ms - 500 + 1500, 1000) - 500);
      // The clock reads in hundredths and rounds halves to even: an odd
      // second is reached a hundredth after its half.
      struct tm local;
      localtime_r(&now.tv_sec, &local);
      int second_of_day = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec + (ms >= 500 ? 1 : 0);
      from_reading.push_back(lags.back() - (second_of_day % 2 == 1 ? 10 : 0));
    }
    first = false;
  }
  return lags;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int esc_runs = argc > 2 ? std::atoi(argv[2]) : 20;
  // Each cost is the run of median processor time of three, taken in turn.
  std::vector<Cost> sleeps, floors, tarvos;
  for (int run = 0; run < 3; ++run) {
    sleeps.push_back(CostOfSleep(seconds));
    floors.push_back(CostOfFloorLoop(seconds));
    tarvos.push_back(CostOfTarvo(seconds));
  }
  Cost sleep_cost = MedianCost(sleeps), floor_cost = MedianCost(floors), tarvo_cost = MedianCost(tarvos);
  std::vector<double> esc = EscLatencies(esc_runs);
  std::vector<double> lags = RedrawLags(seconds);

  std::printf("| measure | tarvo /S%d | floor loop | sleep %d | target |\n|---|---|---|---|---|\n", seconds,
              seconds);
  std::printf("| processor time, ms | %.1f | %.1f | %.1f | within 1.5x the floor loop |\n", tarvo_cost.cpu_ms,
              floor_cost.cpu_ms, sleep_cost.cpu_ms);
  std::printf("| share of one core | %.3f%% | %.3f%% | %.3f%% | under 1%% |\n",
              100 * tarvo_cost.cpu_ms / tarvo_cost.wall_ms, 100 * floor_cost.cpu_ms / floor_cost.wall_ms,
              100 * sleep_cost.cpu_ms / sleep_cost.wall_ms);
  std::printf("| wake-ups a second | %.2f | %.2f | %.2f | at most 2 |\n", tarvo_cost.wakeups / (tarvo_cost.wall_ms / 1000),
              floor_cost.wakeups / (floor_cost.wall_ms / 1000), sleep_cost.wakeups / (sleep_cost.wall_ms / 1000));
  std::printf("| wall time, s | %.2f | %.2f | %.2f | between %d and %d |\n", tarvo_cost.wall_ms / 1000,
              floor_cost.wall_ms / 1000, sleep_cost.wall_ms / 1000, seconds, seconds + 1);
  std::printf("| Esc to exit, ms (median / max of %d) | %.1f / %.1f | | | under 50 |\n", esc_runs,
              Percentile(esc, 0.5), Percentile(esc, 1.0));
  if (lags.empty()) return 1;
  std::printf("| redraw after the half second, ms (median / min / max of %zu) | %.1f / %.1f / %.1f | | | |\n",
              lags.size(), Percentile(lags, 0.5), Percentile(lags, 0.0), Percentile(lags, 1.0));
  std::printf("| redraw after the clock reaches its second, ms (median / min / max) | %.1f / %.1f / %.1f | | | "
              "within 2 |\n",
              Percentile(from_reading, 0.5), Percentile(from_reading, 0.0), Percentile(from_reading, 1.0));
  return 0;
}
