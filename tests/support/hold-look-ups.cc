// Preloaded into the program by the end-to-end tests: a look-up (stat,
// fstatat, openat) of a path that contains TARVO_HOLD_NAME blocks, as on a
// file server that is gone, until the file TARVO_HOLD_RELEASE exists (for
// ever when it is not set). With TARVO_HOLD_PROGRAM set, only in a process
// of that name: under Wine a test program that starts tarvo.exe passes the
// preload on to it, and must itself create the held file unhindered.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

struct stat;

namespace {

void HoldIf(const char* path) {
  const char* name = getenv("TARVO_HOLD_NAME");
  if (name == nullptr || *name == 0 || path == nullptr || strstr(path, name) == nullptr) return;
  // Wine names each process after its Windows program.
  const char* program = getenv("TARVO_HOLD_PROGRAM");
  char own[17] = {};
  if (program != nullptr && (prctl(PR_GET_NAME, own) != 0 || strcmp(own, program) != 0)) return;
  const char* release = getenv("TARVO_HOLD_RELEASE");
  while (release == nullptr || access(release, F_OK) != 0) usleep(5000);
}

template <typename Function>
Function* Next(const char* symbol) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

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
