// The probe's look-ups on a POSIX file system: *at() calls relative to an
// open directory, retried when a signal cuts them short.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file-system.h"

namespace {

// O_PATH opens a directory for look-ups only, without read permission;
// elsewhere a plain read-only open does.
#ifdef O_PATH
constexpr int kLookupOnly = O_PATH;
#else
constexpr int kLookupOnly = O_RDONLY;
#endif

// The change times: POSIX names them st_mtim and st_ctim; Apple's systems
// keep the older names.
#ifdef __APPLE__
#define TARVO_MODIFIED(info) (info).st_mtimespec
#define TARVO_CHANGED(info) (info).st_ctimespec
#else
#define TARVO_MODIFIED(info) (info).st_mtim
#define TARVO_CHANGED(info) (info).st_ctim
#endif

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

template <typename Call>
int Retried(Call call) {
  for (;;) {
    if (call() >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

int FsStatPath(const std::string& path) {
  struct stat info;
  return Retried([&] { return stat(path.c_str(), &info); });
}

int FsOpenStart(bool absolute, int& directory) {
  return Retried([&] {
    return directory = open(absolute ? "/" : ".", kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  });
}

int FsOpenChild(int directory, const std::string& name, int& child) {
  return Retried([&] {
    return child = openat(directory, name.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  });
}

void FsClose(int directory) {
  if (directory >= 0) close(directory);
}

int FsStamp(int directory, DirectoryStamp& stamp) {
  struct stat info;
  int error = Retried([&] { return fstat(directory, &info); });
  if (error != 0) return error;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.modified_ns = Nanoseconds(TARVO_MODIFIED(info));
  stamp.changed_ns = Nanoseconds(TARVO_CHANGED(info));
  return 0;
}

int FsExists(int directory, const std::string& name) {
  struct stat info;
  return Retried([&] { return fstatat(directory, name.c_str(), &info, 0); });
}

int FsReadMatches(int directory, const std::string& part, std::vector<std::string>& names) {
  // A descriptor opened for look-ups only cannot be read: open the
  // directory itself for reading.
  int readable = -1;
  int error = Retried([&] { return readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (error != 0) return error;
  DIR* stream = fdopendir(readable);
  if (stream == nullptr) {
    error = errno;
    close(readable);
    return error;
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(stream);
    if (entry == nullptr) {
      error = errno == EINTR ? EAGAIN : errno;  // a cut-short read is no answer: look again
      break;
    }
    if (SameIgnoringAsciiCase(part, entry->d_name)) names.emplace_back(entry->d_name);
  }
  closedir(stream);
  return error;
}

int64_t FsNowNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}
