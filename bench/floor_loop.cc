// The floor for the cost of a wait: the least a loop can do that redraws a
// line once a second. It sleeps to each next second of the monotonic clock
// and writes one line. floor_loop SECONDS
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (int left = seconds; left >= 0; --left) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "\r%d Sec(s) ...  ", left);
    if (write(STDOUT_FILENO, line, static_cast<size_t>(n)) < 0) return 1;
    if (left == 0) break;
    next.tv_sec += 1;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  return 0;
}
