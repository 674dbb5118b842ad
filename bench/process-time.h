// The processor time another process has had so far, all its threads (the
// file probe runs on a thread of its own) and those already ended, to the
// nanosecond: its CPU-time clock, which a zombie still answers.
// /proc/PID/schedstat counts the main thread alone; it stands in where the
// clock is refused. -1 when neither can be read.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline int64_t ProcessCpuNs(pid_t pid) {
  clockid_t clock;
  struct timespec spent;
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &spent) == 0)
    return spent.tv_sec * int64_t{1000000000} + spent.tv_nsec;
  long long ns = -1;
  if (FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r")) {
    if (std::fscanf(file, "%lld", &ns) != 1) ns = -1;
    std::fclose(file);
  }
  return ns;
}
