#include "platform/posix/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posix {
namespace {

struct Streams {
  bool no_keyboard = false;    // standard input closed or open for writing only
  bool out_may_block = false;  // standard output is a pipe, socket or device
};
Streams g_streams;

// A file or /dev/null never keeps a write waiting: no wait for room first.
bool OutNeverBlocks() {
  struct stat out, null_device;
  return fstat(STDOUT_FILENO, &out) == 0 &&
         (S_ISREG(out.st_mode) ||
          (S_ISCHR(out.st_mode) && stat("/dev/null", &null_device) == 0 && out.st_rdev == null_device.st_rdev));
}

}  // namespace

// Standard input that is closed, or open for writing only (as nohup leaves
// it), is no keyboard at all. Closed standard descriptors get /dev/null, so
// that no descriptor opened later lands on one of them.
void CheckStandardDescriptors() {
  int flags = fcntl(STDIN_FILENO, F_GETFL);
  g_streams.no_keyboard = flags < 0 || (flags & O_ACCMODE) == O_WRONLY;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fd == STDIN_FILENO ? flags >= 0 : fcntl(fd, F_GETFD) >= 0) continue;
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  g_streams.out_may_block = !OutNeverBlocks();
}

bool NoKeyboard() { return g_streams.no_keyboard; }
void NoteNoKeyboard() { g_streams.no_keyboard = true; }
bool OutMayBlock() { return g_streams.out_may_block; }

}  // namespace posix
