// The directory look-ups that the file probe is made of. One header, one
// implementation per platform chosen at link time: file-system-posix.cc on
// a real file system, file-system-memory.cc for the tests, which count every
// call.
//
// A directory is held as a small integer handle (a descriptor on POSIX), so
// that a walk down a deep path looks each name up in its parent instead of
// resolving the whole path again at every level. Where descriptors have run
// out, a directory is reached by its path instead. Every call returns 0 or
// an errno value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ascii-case.h"

// What tells whether a directory may have changed since it was read.
struct DirectoryStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified_ns = 0;  // st_mtim
  int64_t changed_ns = 0;   // st_ctim
  bool operator==(const DirectoryStamp&) const = default;
};

// A directory of the walk: an open handle, or (handle -1) its path from the
// start of the walk, "/..." or "./...".
struct FsDirectory {
  int handle = -1;
  std::string path;
};

// The whole path, as one look-up: 0 when it exists (links followed).
int FsStatPath(const std::string& path);
// "/" when absolute, else the working directory.
int FsOpenStart(bool absolute, int& handle);
// The subdirectory name of directory (links followed); linked tells whether
// name itself is a symbolic link.
int FsOpenChild(const FsDirectory& directory, const std::string& name, int& child, bool& linked);
void FsClose(int handle);
int FsStamp(const FsDirectory& directory, DirectoryStamp& stamp);
// Whether the directory lies on a local file system whose directory stamps
// move on every change made to it (not a network, user-space or kernel
// information file system).
bool FsStampsMove(const FsDirectory& directory);
// 0 when name exists in directory (links followed).
int FsExists(const FsDirectory& directory, const std::string& name);
// Reads the whole directory and keeps the names that equal part without
// regard to ASCII case.
int FsReadMatches(const FsDirectory& directory, const std::string& part, std::vector<std::string>& names);
// Change notices (inotify on Linux): a watch on a directory reports every
// name it gains or loses from then on, read without waiting.
struct FsChange {
  int watch = -1;  // -1 with kLost: notices were lost, every watch must be read again
  std::string name;
  enum Kind { kAdded, kRemoved, kLost } kind = kLost;  // kLost: the watch is gone
};
// 0 and the watch, or an errno value: ENOSPC at the limit of watches,
// ENOSYS where there are no notices.
int FsWatch(const FsDirectory& directory, int& watch);
void FsUnwatch(int watch);
// How many watches the system lets this user hold in all (0 where it is
// not known).
size_t FsWatchesAllowed();
// The notices that came since the last call.
void FsChanges(std::vector<FsChange>& changes);
// Whether file systems may have been mounted or unmounted since the last
// call (a mount makes no change notice in the directory it covers): true
// at the first call and wherever the system does not tell.
bool FsMountsChanged();
// Whether any file system mounted now could hang a look-up (a network or
// user-space one, or one of a kind not known): told by the system's own
// table of mounts, without looking at any of them. True where it cannot
// tell.
bool FsMayHangMounted();
// Our wall clock, the one a local file system stamps its changes with, and
// our monotonic clock, in nanoseconds.
int64_t FsWallNs();
int64_t FsMonotonicNs();

// a and b are the same name but for the case of ASCII letters.
inline bool SameIgnoringAsciiCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (y == 0) return false;
    if (UpperCaseAsciiLetter(x) != UpperCaseAsciiLetter(y)) return false;
  }
  return b[i] == 0;
}
