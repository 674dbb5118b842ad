// The in-memory file system of the probe's tests: a tree of directories,
// files and symbolic links with change stamps, on file systems of their own
// (local, network, kernel information), with clocks that the test sets;
// counting every look-up and read, with errors that a test plants for a
// directory's next read, and look-ups of one name that block until the test
// releases them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file-system.h"

// A file system mounted somewhere in the tree.
struct MemoryMount {
  bool stamps_move = true;       // local: its directory stamps move on every change
  bool frozen_stamps = false;    // /proc: directories keep their stamps
  int64_t stamp_step_ns = 1;     // the stamps' resolution: 2 s on FAT
  int64_t clock_ahead_ns = 0;    // the clock it stamps with, less ours (a lagging server: < 0)
};

struct MemoryNode {
  enum Kind { kFile, kDirectory, kLink } kind = kFile;
  uint64_t inode = 0, parent = 0;
  int mount = 0;
  int64_t modified_ns = 0, changed_ns = 0;
  std::string target;                       // a link's target, an absolute path
  std::map<std::string, uint64_t> entries;  // a directory's names
};

// A planted read error that stands for memory running out.
constexpr int kOutOfMemory = -1;

struct MemoryFileSystem {
  std::map<uint64_t, MemoryNode> nodes;  // by inode; 1 is "/"
  std::map<int, MemoryMount> mounts;     // 0 is the root's
  uint64_t working_directory = 1;
  int64_t now_ns = 100'000'000'000;      // our wall clock
  int64_t monotonic_ns = 5'000'000'000;  // our monotonic clock
  int open_limit = 1 << 20;              // descriptors: EMFILE past it
  std::map<uint64_t, int> failing_reads;  // directory -> errno of its next read
  // Change notices: the watches (watch -> directory), and the queue of
  // notices, which overflows past its limit.
  size_t watch_limit = 1 << 20;
  size_t queue_limit = 1 << 14;
  std::map<int, uint64_t> watches;
  std::vector<FsChange> queue;
  // Mounts and unmounts so far, the count the last FsMountsChanged saw,
  // and whether the system tells of them at all.
  int mount_changes = 0;
  int mount_changes_seen = -1;
  bool mounts_told = true;

  // Counted by the calls.
  int path_stats = 0;
  int reads = 0;
  int look_ups = 0;                     // names looked up in a directory
  std::map<uint64_t, int> reads_of;     // per directory
  int open_now = 0, most_open = 0;
};

MemoryFileSystem& MemoryFiles();
void ResetMemoryFiles();
// Time passes on both of our clocks.
void MemoryLater(int64_t ns);
// Adds a file or directory, and its missing parents, stamping each parent
// changed now. With quiet_parent the parent's stamps stay as they are, as a
// coarse time stamp that has not moved on would.
void MemoryAdd(const std::string& path, bool directory, bool quiet_parent = false);
void MemoryRemove(const std::string& path, bool quiet_parent = false);
// Moves what is at path from to path to (whose parent exists), as rename
// does: both parents are stamped and told.
void MemoryRename(const std::string& from, const std::string& to);
// A symbolic link at path to the absolute target.
void MemoryLink(const std::string& path, const std::string& target);
// A new file system mounted on the directory path (made if missing).
void MemoryMountAt(const std::string& path, const MemoryMount& mount);
// A new, empty file system mounted over the directory path, hiding what it
// holds, as a mount does: the directory's parent is told of no change.
void MemoryMountOver(const std::string& path, const MemoryMount& mount);
// The inode at path (links followed), 0 when there is none.
uint64_t MemoryInode(const std::string& path);
int MemoryReadsOf(const std::string& path);
void MemoryFailNextRead(const std::string& path, int error);
// Look-ups of name (as a path part) block until released.
void MemoryHold(const std::string& name);
void MemoryRelease();
// The look-ups that were held so far.
int MemoryHeldCount();
