// The in-memory file system of the probe's tests: a tree of paths with
// change stamps and a clock that the test sets, counting every look-up and
// read, with errors that a test plants for a directory's next read.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct MemoryNode {
  bool directory = false;
  uint64_t inode = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
};

struct MemoryFileSystem {
  std::map<std::string, MemoryNode> nodes;  // absolute, no trailing slash; "/" is the root
  std::string working_directory = "/";
  int64_t now_ns = 100'000'000'000;  // the clock that stamps changes
  int open_limit = 1 << 20;          // descriptors: EMFILE past it
  std::map<std::string, int> failing_reads;  // directory -> errno of its next read

  // Counted by the calls.
  int path_stats = 0;
  int reads = 0;
  std::map<std::string, int> reads_of;  // per directory
  int open_now = 0, most_open = 0;
};

MemoryFileSystem& MemoryFiles();
void ResetMemoryFiles();
// Adds a file or directory, and its missing parents, stamping each parent
// changed now. With quiet_parent the parent's stamps stay as they are, as a
// coarse time stamp that has not moved on would.
void MemoryAdd(const std::string& path, bool directory, bool quiet_parent = false);
