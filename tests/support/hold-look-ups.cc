// Preloaded into the program by the end-to-end tests: a look-up (stat,
// fstatat, openat) of a path that contains TARVO_HOLD_NAME blocks, as on a
// file server that is gone, until the file TARVO_HOLD_RELEASE exists (for
// ever when it is not set). With TARVO_HOLD_PROGRAM set, only in a process
// of that name: under Wine a test program that starts tarvo.exe passes the
// preload on to it, and must itself create the held file unhindered. With
// TARVO_HOLD_OVERFLOW set, a held look-up overflows the stack instead, as
// deep recursion does. Besides: TARVO_NO_THREADS makes every pthread_create
// fail, as at a limit of processes (ulimit -u), and TARVO_MOUNTS names a
// file read in place of the system's table of mounts.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

struct stat;

namespace {

// Uses its frame, so that neither the frame nor the call can be left out.
// The depth is far past any stack a program is given.
__attribute__((noinline)) int Overflow(long depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth > (1L << 40)) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

void HoldIf(const char* path) {
  const char* name = getenv("TARVO_HOLD_NAME");
  if (name == nullptr || *name == 0 || path == nullptr || strstr(path, name) == nullptr) return;
  // Wine names each process after its Windows program.
  const char* program = getenv("TARVO_HOLD_PROGRAM");
  char own[17] = {};
  if (program != nullptr && (prctl(PR_GET_NAME, own) != 0 || strcmp(own, program) != 0)) return;
  if (getenv("TARVO_HOLD_OVERFLOW") != nullptr) Overflow(0);
  const char* release = getenv("TARVO_HOLD_RELEASE");
  while (release == nullptr || access(release, F_OK) != 0) usleep(5000);
}

template <typename Function>
Function* Next(const char* symbol) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, symbol));
}

const char* Mounts(const char* path) {
  const char* mounts = getenv("TARVO_MOUNTS");
  return mounts != nullptr && path != nullptr && strcmp(path, "/proc/self/mountinfo") == 0 ? mounts : path;
}

}  // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument) {
  if (getenv("TARVO_NO_THREADS") != nullptr) return EAGAIN;
  static auto* next = Next<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  return next(thread, attributes, run, argument);
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  static auto* next = Next<int(const char*, int, ...)>("open");
  return next(Mounts(path), flags, mode);
}

int stat(const char* path, struct stat* info) {
  HoldIf(path);
  static auto* next = Next<int(const char*, struct stat*)>("stat");
  return next(path, info);
}

int fstatat(int directory, const char* path, struct stat* info, int flags) {
  HoldIf(path);
  static auto* next = Next<int(int, const char*, struct stat*, int)>("fstatat");
  return next(directory, path, info, flags);
}

int openat(int directory, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, unsigned));
    va_end(arguments);
  }
  HoldIf(path);
  static auto* next = Next<int(int, const char*, int, ...)>("openat");
  return next(directory, path, flags, mode);
}

}  // extern "C"
