/*
 * Keeps a whole tree as one sorted map from absolute path to node, so a look-up steps through
 * string keys and a directory read scans a range of them. A handle is an index into g_open, and
 * the handle calls work on the path stored there. FsStatPath, FsOpenChild and FsExists share
 * Resolve, which decides between ENOENT and ENOTDIR. ResetMemoryFiles must run before MemoryAdd:
 * it puts in the root, where the climb to missing parents ends.
 */
#include "platform/file-system-memory.h"

#include <cerrno>
#include <vector>

#include "platform/file-system.h"

namespace {

MemoryFileSystem g_files;
std::vector<std::string> g_open;  // handle -> directory path; empty when closed
// The root takes 1. A reset leaves this counter alone, so inodes given out before it do not come
// back.
uint64_t g_next_inode = 2;

// "/a/b" gives "/a"; "/a" and "/" both give "/", so ".." at the root stays there. The path must
// contain a slash.
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Child(const std::string& directory, const std::string& name) {
  if (name == ".") return directory;
  if (name == "..") return Parent(directory);
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// Resolves a path part by part from start: 0 and the node's path, or errno.
int Resolve(std::string start, const std::string& path, std::string& resolved) {
  if (!path.empty() && path[0] == '/') start.assign(1, '/');  // (assigning "/" trips a false -Wrestrict)
  size_t from = 0;
  while (from <= path.size()) {
    size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(from, end - from);
    if (!part.empty()) {
      // Checked before each step, since ".." is only cut from the text: "/f/.." with a file f must
      // fail with ENOTDIR, not yield "/".
      auto here = g_files.nodes.find(start);
      if (here == g_files.nodes.end()) return ENOENT;
      if (!here->second.directory) return ENOTDIR;
      start = Child(start, part);
    }
    from = end + 1;
  }
  auto node = g_files.nodes.find(start);
  if (node == g_files.nodes.end()) return ENOENT;
  if (!path.empty() && path.back() == '/' && !node->second.directory) return ENOTDIR;
  resolved = start;
  return 0;
}

int OpenHandle(const std::string& path, int& handle) {
  if (g_files.open_now >= g_files.open_limit) return EMFILE;
  g_open.push_back(path);
  handle = static_cast<int>(g_open.size() - 1);
  if (++g_files.open_now > g_files.most_open) g_files.most_open = g_files.open_now;
  return 0;
}

}  // namespace

MemoryFileSystem& MemoryFiles() { return g_files; }

void ResetMemoryFiles() {
  g_files = MemoryFileSystem();
  g_files.nodes["/"] = MemoryNode{true, 1, 0, 0};
  g_open.clear();
}

void MemoryAdd(const std::string& path, bool directory, bool quiet_parent) {
  std::string parent = Parent(path);
  // quiet_parent is not passed on, so creating a missing parent still stamps the directory above
  // it.
  if (g_files.nodes.count(parent) == 0) MemoryAdd(parent, true);
  g_files.nodes[path] = MemoryNode{directory, g_next_inode++, g_files.now_ns, g_files.now_ns};
  if (!quiet_parent) {
    MemoryNode& p = g_files.nodes[parent];
    p.modified_ns = p.changed_ns = g_files.now_ns;
  }
}

int FsStatPath(const std::string& path) {
  ++g_files.path_stats;
  std::string resolved;
  return Resolve(g_files.working_directory, path, resolved);
}

int FsOpenStart(bool absolute, int& directory) {
  return OpenHandle(absolute ? "/" : g_files.working_directory, directory);
}

int FsOpenChild(int directory, const std::string& name, int& child) {
  std::string resolved;
  // The added slash makes Resolve refuse a file with ENOTDIR.
  if (int error = Resolve(g_open[directory], name + "/", resolved)) return error;
  return OpenHandle(resolved, child);
}

void FsClose(int directory) {
  // A second close of the same handle must not lower open_now again.
  if (directory < 0 || g_open[directory].empty()) return;
  g_open[directory].clear();
  --g_files.open_now;
}

int FsStamp(int directory, DirectoryStamp& stamp) {
  auto node = g_files.nodes.find(g_open[directory]);
  if (node == g_files.nodes.end()) return ENOENT;
  stamp = DirectoryStamp{1, node->second.inode, node->second.modified_ns, node->second.changed_ns};
  return 0;
}

int FsExists(int directory, const std::string& name) {
  std::string resolved;
  return Resolve(g_open[directory], name, resolved);
}

int FsReadMatches(int directory, const std::string& part, std::vector<std::string>& names) {
  const std::string& path = g_open[directory];
  ++g_files.reads;
  ++g_files.reads_of[path];
  auto failing = g_files.failing_reads.find(path);
  if (failing != g_files.failing_reads.end()) {
    int error = failing->second;
    // A planted error strikes once; the next read succeeds.
    g_files.failing_reads.erase(failing);
    return error;
  }
  if (g_files.open_now >= g_files.open_limit) return EMFILE;  // reading takes a descriptor
  std::string prefix = path == "/" ? "/" : path + "/";
  auto node = g_files.nodes.lower_bound(prefix);
  // Reading "/a" starts at "/a/". The key "/a/b" is compared as "b"; "/a/b/c" then makes the scan
  // jump to "/a/b0".
  while (node != g_files.nodes.end() && node->first.compare(0, prefix.size(), prefix) == 0) {
    std::string name = node->first.substr(prefix.size());
    size_t slash = name.find('/');
    if (slash != std::string::npos) {
      // Inside a subdirectory: skip past all of it ('0' follows '/').
      node = g_files.nodes.lower_bound(prefix + name.substr(0, slash) + '0');
      continue;
    }
    // The name is empty only when the root meets its own key.
    if (!name.empty() && SameIgnoringAsciiCase(part, name.c_str())) names.push_back(name);
    ++node;
  }
  return 0;
}

int64_t FsNowNs() { return g_files.now_ns; }
