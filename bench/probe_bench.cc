// The file probe's cost on the real file system: one probe of a missing and
// of a present file, in directories from a handful to a million entries and
// in paths 30 and 2 000 levels deep, spelled as on disk and in another case,
// next to one plain stat; then the processor time of a 10-second wait that
// watches a missing file in a 100 000-entry directory, and in the largest
// directory while another program changes it twice a second, next to the
// same wait without a watched file: whole, and for the seconds after the
// first probe. Prints tables.
//   probe_bench [largest directory, default 1000000]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/process-time.h"
#include "platform/file-probe.h"
#include "platform/typed-name.h"

using Clock = std::chrono::steady_clock;

namespace {

void Touch(const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

template <typename Call>
double MicrosecondsPerCall(int calls, Call call) {
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

int Components(const std::string& path) {
  int n = 0;
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] != '/' && (i == 0 || path[i - 1] == '/')) ++n;
  return n;
}

struct Place {
  std::string label;
  std::string directory;  // absolute, spelled as on disk
};

void ProbeRow(const Place& place, double one_stat_us) {
  for (bool present : {false, true}) {
    for (bool exact : {true, false}) {
      std::string on_disk = place.directory + (exact ? "/READY.FLG" : "/Ready.Flg");
      if (present) Touch(on_disk);
      std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // past the coarse-stamp window
      // As on disk: the user typed the name as it stands there. Other case:
      // typed in lower case, on disk in mixed case, so the search runs.
      std::string typed = place.directory + (exact ? "/READY.FLG" : "/ready.flg");
      std::string watched = UpperCaseAscii(typed);
      ForgetProbes();
      int16_t result = ProbePath(watched, typed);  // the first probe reads what it must
      int calls = 0;
      auto start = Clock::now();
      while (Clock::now() - start < std::chrono::milliseconds(300) || calls < 3) {
        ProbePath(watched, typed);
        ++calls;
      }
      double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
      struct stat info;
      std::string exact_path = place.directory + "/READY.FLG";
      double stat_us = MicrosecondsPerCall(200, [&] { stat(exact_path.c_str(), &info); });
      int parts = Components(watched);
      std::printf("| %-22s | %-7s | %-14s | %6s | %10.2f | %10.2f | %5d | %6.1f |\n", place.label.c_str(),
                  present ? "present" : "missing", exact ? "as on disk" : "other case",
                  result == 0 ? "found" : "absent", us, stat_us, parts, us / (parts * one_stat_us));
      if (present) unlink(on_disk.c_str());
    }
  }
}

// What a 12-second wait costs: its whole processor time, and that of the
// seconds from the 4th to the 11th, after the first probe's reads.
struct WaitCost {
  double total_ms = 0;
  double steady_us_per_second = 0;
};

WaitCost CostOfWait(const std::vector<std::string>& arguments) {
  WaitCost cost;
  int quiet[2];
  if (pipe(quiet) != 0) return cost;
  auto started = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(quiet[0], 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv = {const_cast<char*>(TARVO_BINARY), const_cast<char*>("/S12")};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(quiet[0]);
  std::this_thread::sleep_until(started + std::chrono::seconds(4));
  int64_t from = ProcessCpuNs(pid);
  std::this_thread::sleep_until(started + std::chrono::seconds(11));
  int64_t to = ProcessCpuNs(pid);
  int status;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  close(quiet[1]);
  cost.total_ms = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
                  usage.ru_stime.tv_usec / 1e3;
  cost.steady_us_per_second = static_cast<double>(to - from) / 7 / 1e3;
  return cost;
}

// The least of three runs, column by column.
WaitCost LeastCostOfWait(const std::vector<std::string>& arguments) {
  WaitCost least = CostOfWait(arguments);
  for (int run = 1; run < 3; ++run) {
    WaitCost cost = CostOfWait(arguments);
    least.total_ms = std::min(least.total_ms, cost.total_ms);
    least.steady_us_per_second = std::min(least.steady_us_per_second, cost.steady_us_per_second);
  }
  return least;
}

void CostRow(const char* what, const WaitCost& cost, const WaitCost& plain) {
  std::printf("| %s | %.1f (%.2fx) | %.1f (%.2fx) |\n", what, cost.total_ms, cost.total_ms / plain.total_ms,
              cost.steady_us_per_second, cost.steady_us_per_second / plain.steady_us_per_second);
}

}  // namespace

int main(int argc, char** argv) {
  long largest = argc > 1 ? std::atol(argv[1]) : 1000000;
  // The tree stands in the working directory, reached by a relative path:
  // a busy directory on the way (such as /tmp) is read again whenever it
  // changes, which would measure the neighbours, not the probe.
  char pattern[] = "tarvo-probe-bench-XXXXXX";
  std::string root = mkdtemp(pattern);
  std::vector<Place> places;
  for (long size : {10L, 10000L, 100000L, 1000000L}) {
    if (size > largest) continue;
    std::string directory = root + "/ENTRIES" + std::to_string(size);
    mkdir(directory.c_str(), 0755);
    for (long i = 0; i < size; ++i) Touch(directory + "/E" + std::to_string(i));
    places.push_back({std::to_string(size) + " entries", directory});
  }
  for (int depth : {30, 2000}) {
    std::string directory = root + "/DEEP" + std::to_string(depth);
    mkdir(directory.c_str(), 0755);
    for (int level = 0; level < depth; ++level) {
      directory += "/D";
      mkdir(directory.c_str(), 0755);
    }
    places.push_back({std::to_string(depth) + " levels deep", directory});
  }
  struct stat info;
  double one_stat_us = MicrosecondsPerCall(2000, [&] { stat(root.c_str(), &info); });
  std::printf("One plain stat of a one-part path: %.2f us\n\n", one_stat_us);
  std::printf("| place                  | file    | spelling       | result | probe, us  | stat, us   | parts | x stat per part |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const Place& place : places) ProbeRow(place, one_stat_us);

  if (largest >= 100000) {
    // The first probe must read the whole directory once, to know that no
    // other spelling of the name is there; the seconds after it cost what
    // watching really costs.
    std::string watched = root + "/ENTRIES100000/missing.flg";
    WaitCost plain = LeastCostOfWait({});
    std::printf("\n| 12-second wait, output to /dev/null | processor time, ms | from the 4th to the 11th second, us a second |\n");
    std::printf("|---|---|---|\n");
    CostRow("no watched file", plain, plain);
    CostRow("missing file in 100 000 entries", LeastCostOfWait({"/F" + watched}), plain);
    // Another program adds a name and takes one away twice a second.
    const Place& crowd = places[places.size() - 3];
    std::atomic<bool> changing{true};
    std::thread changer([&] {
      for (int n = 0; changing; ++n) {
        Touch(crowd.directory + "/CHANGE" + std::to_string(n));
        unlink((crowd.directory + "/CHANGE" + std::to_string(n - 1)).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
    WaitCost changed = LeastCostOfWait({"/F" + crowd.directory + "/missing.flg"});
    changing = false;
    changer.join();
    std::string what = "missing file in " + crowd.label + ", changed twice a second";
    CostRow(what.c_str(), changed, plain);
  }
  return std::system(("rm -rf '" + root + "'").c_str()) == 0 ? 0 : 1;
}
