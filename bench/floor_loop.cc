// The floor for the cost of a wait: the least a loop can do that redraws a
// line at each clock second and ends at the clock second after its last
// line, as a wait does. The clock second is the time of day rounded to the
// nearest second, halves to even: second S begins at S - 0.5 when S is even
// and a hundredth later when it is odd. It sleeps to each such moment of the
// wall clock and writes one line, so that it wakes when the program does.
//   floor_loop SECONDS
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// The moment second S of the clock begins, S counted from the epoch (whole
// minutes of a time zone keep its parity).
struct timespec ClockSecondBegins(time_t second) {
  struct timespec at = {second - 1, 500000000L};
  if (second % 2 != 0) at.tv_nsec += 10000000L;
  return at;
}

bool Before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Sleeps until the next clock second begins.
void SleepToNextClockSecond() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t second = now.tv_sec;
  while (!Before(now, ClockSecondBegins(second))) ++second;
  struct timespec at = ClockSecondBegins(second);
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  for (int left = seconds; left >= 0; --left) {
    if (left < seconds) SleepToNextClockSecond();
    char line[64];
    int n = std::snprintf(line, sizeof line, "\r%d Sec(s) ...  ", left);
    if (write(STDOUT_FILENO, line, static_cast<size_t>(n)) < 0) return 1;
  }
  SleepToNextClockSecond();
  return 0;
}
