// The probe's look-ups on a POSIX file system: *at() calls relative to an
// open directory, retried when a signal cuts them short.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#else
#include <sys/param.h>
#include <sys/mount.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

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

// On Linux, the file systems whose directory stamps move with every change
// made to them, and that no other machine changes behind our back. Network
// file systems (whose server may be changed by others and keeps its own
// clock), user-space ones, and the kernel's information file systems
// (/proc keeps its directories' stamps while their entries come and go) are
// read again at every probe. Elsewhere no file system is known this way.
struct LocalType {
  uint64_t magic;    // statfs's f_type
  const char* name;  // as the mount table names it
};
constexpr LocalType kLocalTypes[] = {
    {0xEF53, "ext4"},     {0xEF53, "ext3"},         {0xEF53, "ext2"},    {0x58465342, "xfs"},
    {0x9123683E, "btrfs"}, {0x01021994, "tmpfs"},   {0xF2F52010, "f2fs"}, {0x2FC12FC1, "zfs"},
    {0xCA451A4E, "bcachefs"}, {0x52654973, "reiserfs"}, {0x3153464A, "jfs"}, {0x794C7630, "overlay"},
};

bool StampsMoveOn(const struct statfs* info) {
#ifdef __linux__
  for (const LocalType& type : kLocalTypes)
    if (static_cast<uint64_t>(info->f_type) == type.magic) return true;
  return false;
#else
  (void)info;
  return false;
#endif
}

#ifdef __linux__
// The kernel's own file systems, held in its memory: a look-up there never
// waits on a disk or a server.
constexpr const char* kKernelTypes[] = {
    "proc",   "sysfs",     "devtmpfs", "devpts",  "cgroup",    "cgroup2", "mqueue", "securityfs",
    "debugfs", "tracefs",  "pstore",   "bpf",     "configfs",  "hugetlbfs", "binfmt_misc",
    "fusectl", "efivarfs", "selinuxfs", "nsfs",   "ramfs",     "rpc_pipefs",
};

// Whether a mounted file system of this type (the mount table's name) may
// hang a look-up: anything that is neither local by the rule above nor the
// kernel's own (a network or user-space file system, an automounter, a
// medium that is not known).
bool MayHangOn(const std::string& type) {
  for (const LocalType& local : kLocalTypes)
    if (type == local.name) return false;
  for (const char* kernel : kKernelTypes)
    if (type == kernel) return false;
  return true;
}
#endif

template <typename Call>
int Retried(Call call) {
  for (;;) {
    if (call() >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

#ifdef __linux__
// The change notices: one inotify descriptor, opened at the first watch and
// read without waiting (it is no part of the main loop's wait), and the
// mount table, whose descriptor polls with POLLPRI once after each mount or
// unmount in our namespace. Neither is opened where descriptors are few:
// the walk needs them more.
struct Notices {
  int inotify_fd = -1;
  bool tried = false;
  int mounts_fd = -1;
  bool mounts_tried = false;
  // Where the notices are read into: on the heap, since the main thread
  // reads them too and its stack may be small (ulimit -s 16).
  std::unique_ptr<char[]> buffer;
};
Notices g_notices;
constexpr rlim_t kFewDescriptors = 64;
constexpr size_t kNoticeBufferBytes = 64 * 1024;
constexpr uint32_t kWatched =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool OpenNotices() {
  if (!g_notices.tried) {
    g_notices.tried = true;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= kFewDescriptors)
      g_notices.inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return g_notices.inotify_fd >= 0;
}
#endif

// A directory reached by its path: the calls go by the path from the
// working directory. A path too long for one look-up, where no descriptor
// was left to walk it, gives no answer this time.
int Base(const FsDirectory& directory) { return directory.handle >= 0 ? directory.handle : AT_FDCWD; }

std::string Below(const FsDirectory& directory, const std::string& name) {
  if (directory.handle >= 0) return name;
  return directory.path == "/" ? "/" + name : directory.path + "/" + name;
}

int ByPath(const FsDirectory& directory, int error) {
  return directory.handle < 0 && error == ENAMETOOLONG ? EMFILE : error;
}

}  // namespace

int FsStatPath(const std::string& path) {
  struct stat info;
  return Retried([&] { return stat(path.c_str(), &info); });
}

int FsOpenStart(bool absolute, int& handle) {
  return Retried([&] { return handle = open(absolute ? "/" : ".", kLookupOnly | O_DIRECTORY | O_CLOEXEC); });
}

int FsOpenChild(const FsDirectory& directory, const std::string& name, int& child, bool& linked) {
  std::string below = Below(directory, name);
  // A plain directory opens at the first call; a link is followed at a
  // second (the first fails with ELOOP, ENOTDIR where the link itself would
  // be opened, EMLINK or EFTYPE on some BSDs).
  linked = false;
  int error = ByPath(directory, Retried([&] {
    return child = openat(Base(directory), below.c_str(), kLookupOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  if (error == 0 || error == ENOENT) return error;
  error = ByPath(directory, Retried([&] {
    return child = openat(Base(directory), below.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
  }));
  linked = error == 0;
  return error;
}

void FsClose(int handle) {
  if (handle >= 0) close(handle);
}

int FsStamp(const FsDirectory& directory, DirectoryStamp& stamp) {
  struct stat info;
  int error = directory.handle >= 0 ? Retried([&] { return fstat(directory.handle, &info); })
                                    : ByPath(directory, Retried([&] { return stat(directory.path.c_str(), &info); }));
  if (error != 0) return error;
  stamp.device = static_cast<uint64_t>(info.st_dev);
  stamp.inode = static_cast<uint64_t>(info.st_ino);
  stamp.modified_ns = Nanoseconds(TARVO_MODIFIED(info));
  stamp.changed_ns = Nanoseconds(TARVO_CHANGED(info));
  return 0;
}

bool FsStampsMove(const FsDirectory& directory) {
  struct statfs info;
  int error = directory.handle >= 0 ? Retried([&] { return fstatfs(directory.handle, &info); })
                                    : Retried([&] { return statfs(directory.path.c_str(), &info); });
  return error == 0 && StampsMoveOn(&info);
}

int FsExists(const FsDirectory& directory, const std::string& name) {
  struct stat info;
  std::string below = Below(directory, name);
  return ByPath(directory, Retried([&] { return fstatat(Base(directory), below.c_str(), &info, 0); }));
}

int FsReadMatches(const FsDirectory& directory, const std::string& part, std::vector<std::string>& names) {
  // A descriptor opened for look-ups only cannot be read: open the
  // directory itself for reading.
  int readable = -1;
  std::string itself = Below(directory, ".");
  int error = ByPath(directory, Retried([&] {
    return readable = openat(Base(directory), itself.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }));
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

#ifdef __linux__
int FsWatch(const FsDirectory& directory, int& watch) {
  if (!OpenNotices()) return ENOSYS;
  // An open directory is named through its descriptor.
  std::string path =
      directory.handle >= 0 ? "/proc/self/fd/" + std::to_string(directory.handle) : directory.path;
  watch = inotify_add_watch(g_notices.inotify_fd, path.c_str(), kWatched);
  return watch >= 0 ? 0 : errno;
}

void FsUnwatch(int watch) {
  if (g_notices.inotify_fd >= 0) inotify_rm_watch(g_notices.inotify_fd, watch);
}

size_t FsWatchesAllowed() {
  int limit = open("/proc/sys/fs/inotify/max_user_watches", O_RDONLY | O_CLOEXEC);
  if (limit < 0) return 0;
  char text[32] = {};
  ssize_t got = read(limit, text, sizeof text - 1);
  close(limit);
  return got > 0 ? std::strtoul(text, nullptr, 10) : 0;
}

void FsChanges(std::vector<FsChange>& changes) {
  if (g_notices.inotify_fd < 0) return;
  if (!g_notices.buffer) g_notices.buffer.reset(new (std::nothrow) char[kNoticeBufferBytes]);
  if (!g_notices.buffer) return;  // out of memory: read them at a later probe
  char* buffer = g_notices.buffer.get();  // aligned for any type, inotify_event too
  for (;;) {
    ssize_t got = read(g_notices.inotify_fd, buffer, kNoticeBufferBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Nothing more; any other failure loses what was queued.
      if (got < 0 && errno != EAGAIN) changes.push_back(FsChange{-1, "", FsChange::kLost});
      return;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      FsChange change{event->wd, event->len > 0 ? std::string(event->name) : std::string(), FsChange::kLost};
      if (event->mask & IN_Q_OVERFLOW) change.watch = -1;
      else if (event->mask & (IN_CREATE | IN_MOVED_TO)) change.kind = FsChange::kAdded;
      else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) change.kind = FsChange::kRemoved;
      changes.push_back(std::move(change));
    }
  }
}

bool FsMountsChanged() {
  if (!OpenNotices()) return true;
  if (!g_notices.mounts_tried) {
    g_notices.mounts_tried = true;
    g_notices.mounts_fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    return true;  // what came before is not known
  }
  if (g_notices.mounts_fd < 0) return true;
  struct pollfd table = {g_notices.mounts_fd, POLLPRI, 0};
  int ready;
  do {
    ready = poll(&table, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;  // a change, or no way to tell
}
#else
int FsWatch(const FsDirectory&, int&) { return ENOSYS; }
void FsUnwatch(int) {}
size_t FsWatchesAllowed() { return 0; }
void FsChanges(std::vector<FsChange>&) {}
bool FsMountsChanged() { return true; }
#endif

#ifdef __linux__
bool FsMayHangMounted() {
  // The kernel's table, read from its memory: it never waits on a mount.
  int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (table < 0) return true;
  std::string text;
  char chunk[1024];
  for (ssize_t got; (got = read(table, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(table);
      return true;
    }
    text.append(chunk, static_cast<size_t>(got));
  }
  close(table);
  // Each line: ... " - " type source options.
  for (size_t line = 0; line < text.size();) {
    size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    size_t dash = text.find(" - ", line);
    if (dash == std::string::npos || dash > end) return true;
    size_t type = dash + 3, after = text.find(' ', type);
    if (after == std::string::npos || after > end) after = end;
    if (MayHangOn(text.substr(type, after - type))) return true;
    line = end + 1;
  }
  return false;
}
#else
bool FsMayHangMounted() { return true; }
#endif

int64_t FsWallNs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

int64_t FsMonotonicNs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Nanoseconds(now);
}
