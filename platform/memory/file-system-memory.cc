/*
 * Answers the directory look-ups from a map of inodes to nodes held in memory, so that a test
 * decides what exists, what fails and how the clocks run. The functions that change the tree stamp
 * the parent directory and queue a notice for its watch, unless a quiet or hidden change is asked
 * for. The look-ups turn a handle or path into an inode, resolve names from there and count
 * themselves. All of it shares one global state, and ResetMemoryFiles must run first: until then
 * inode 1 is not a directory and nothing resolves.
 */
#include "platform/memory/file-system-memory.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "platform/file-system.h"

namespace {

constexpr int kLinksFollowed = 40;  // then ELOOP, as on Linux

// The tree, the open handles, and the names whose look-ups are held. The
// tree is used by one thread at a time: the test's, or the probe's while
// the test waits for it.
struct MemoryFiles {
  MemoryFileSystem files;
  std::vector<uint64_t> open;  // handle -> directory inode; 0 once closed
  // Starts at 2, since 1 is the root; 0 stands for no inode and for a closed handle.
  uint64_t next_inode = 2;
  std::mutex hold_mutex;  // the held name, shared with a look-up that waits
  std::condition_variable released;
  std::string held_name;
  int held = 0;
};
MemoryFiles g_memory_files;
MemoryFileSystem& g_files = g_memory_files.files;

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives no parts at all. A
// trailing slash is lost here, which is why Resolve looks for it in the path itself.
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    if (end > from) parts.push_back(path.substr(from, end - from));
    from = end + 1;
  }
  return parts;
}

// Blocks while name is the held one.
void WaitIfHeld(const std::string& name) {
  // The count goes up under the mutex before the wait begins, so a test that sees MemoryHeldCount
  // rise knows that the look-up has reached this point. It is not lowered on release.
  std::unique_lock<std::mutex> lock(g_memory_files.hold_mutex);
  if (g_memory_files.held_name.empty() || name != g_memory_files.held_name) return;
  ++g_memory_files.held;
  // Waiting gives up the mutex, so MemoryRelease can take it to clear the name. The condition is
  // tested again after each wake-up, so a stray one does not end the wait.
  g_memory_files.released.wait(lock, [&] { return name != g_memory_files.held_name; });
}

void WaitIfAnyHeld(const std::vector<std::string>& parts) {
  for (const std::string& part : parts) WaitIfHeld(part);
}

// A stamp of the clock of the file system that node is on.
void Stamp(MemoryNode& node) {
  const MemoryMount& mount = g_files.mounts[node.mount];
  // A frozen mount still stamps a node once, while its time is 0; later changes leave that first
  // stamp in place.
  if (mount.frozen_stamps && node.modified_ns != 0) return;
  int64_t t = g_files.now_ns + mount.clock_ahead_ns;
  // Rounds down to the mount's resolution. With the clock at 100 s, a server 1 s behind and steps
  // of 2 s, 99 s becomes 98 s.
  t -= t % mount.stamp_step_ns;
  node.modified_ns = node.changed_ns = t;
}

// Resolves path from the directory start, following links (the last part's
// only with follow_last): 0 and the inode, or errno.
int Resolve(uint64_t start, const std::string& path, bool follow_last, uint64_t& found, int links = 0) {
  uint64_t here = !path.empty() && path[0] == '/' ? 1 : start;
  std::vector<std::string> parts = Parts(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    MemoryNode& directory = g_files.nodes[here];
    if (directory.kind != MemoryNode::kDirectory) return ENOTDIR;
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      // The root is its own parent, so ".." at the top stays there.
      here = directory.parent;
      continue;
    }
    auto entry = directory.entries.find(part);
    if (entry == directory.entries.end()) return ENOENT;
    here = entry->second;
    const MemoryNode& node = g_files.nodes[here];
    // A link in the middle of a path is followed whatever follow_last says, as the next part has
    // to be looked up in its target.
    if (node.kind == MemoryNode::kLink && (follow_last || i + 1 < parts.size())) {
      if (links == kLinksFollowed) return ELOOP;
      // The target is resolved from the root, and here becomes the inode it leads to, so the next
      // part continues from the target.
      if (int error = Resolve(1, node.target, true, here, links + 1)) return error;
    }
  }
  // A trailing slash demands a directory: "/a/" gives ENOTDIR when "a" is a file. Directory and
  // FsOpenChild append a slash for this reason.
  if (!path.empty() && path.back() == '/' && g_files.nodes[here].kind != MemoryNode::kDirectory) return ENOTDIR;
  found = here;
  return 0;
}

// Turns either form of FsDirectory into an inode. A handle keeps pointing at the same inode after
// a rename or removal, whereas a path is resolved anew at each call and may lead elsewhere.
int Directory(const FsDirectory& directory, uint64_t& inode) {
  if (directory.handle >= 0) {
    inode = g_memory_files.open[directory.handle];
    return 0;
  }
  return Resolve(g_files.working_directory, directory.path + "/", true, inode);
}

int OpenHandle(uint64_t inode, int& handle) {
  if (g_files.open_now >= g_files.open_limit) return EMFILE;
  // Handles are positions in this list and are not used again after closing, so an old handle
  // cannot come to mean another directory before the next reset.
  g_memory_files.open.push_back(inode);
  handle = static_cast<int>(g_memory_files.open.size() - 1);
  if (++g_files.open_now > g_files.most_open) g_files.most_open = g_files.open_now;
  return 0;
}

// A change of directory's names, told to its watch.
void Notice(uint64_t directory, const std::string& name, FsChange::Kind kind) {
  for (const auto& watch : g_files.watches) {
    if (watch.second != directory) continue;
    if (g_files.queue.size() >= g_files.queue_limit) {
      // An overflow throws away the whole queue and leaves one entry with watch -1. With a limit
      // of 2, the third notice replaces the two before it, and later ones queue up behind that
      // entry.
      g_files.queue.assign(1, FsChange{-1, "", FsChange::kLost});  // overflowed
    } else {
      g_files.queue.push_back(FsChange{watch.first, name, kind});
    }
  }
}

// The directory at path, made with its missing parents: its inode.
uint64_t MakeDirectories(const std::vector<std::string>& parts, size_t count) {
  uint64_t here = 1;
  for (size_t i = 0; i < count; ++i) {
    // This reference stays valid while new nodes are added below, because inserting into a
    // std::map moves no elements.
    MemoryNode& parent = g_files.nodes[here];
    auto entry = parent.entries.find(parts[i]);
    if (entry != parent.entries.end()) {
      here = entry->second;
      // Goes on inside the link's target, so that new directories are made there and not under the
      // link.
      if (g_files.nodes[here].kind == MemoryNode::kLink) Resolve(1, g_files.nodes[here].target, true, here);
      continue;
    }
    uint64_t inode = g_memory_files.next_inode++;
    parent.entries[parts[i]] = inode;
    Stamp(parent);
    Notice(here, parts[i], FsChange::kAdded);
    MemoryNode& made = g_files.nodes[inode];
    made.kind = MemoryNode::kDirectory;
    made.inode = inode;
    made.parent = here;
    // A new directory belongs to its parent's mount, which decides the clock and resolution of the
    // stamp that follows.
    made.mount = g_files.nodes[here].mount;
    Stamp(made);
    here = inode;
  }
  return here;
}

// The path needs at least one part, as the last one is the name to add. An existing name is
// pointed at a new inode. With quiet_parent the notice still goes out; it is just the directory's
// stamp that stays.
MemoryNode& AddNode(const std::string& path, MemoryNode::Kind kind, bool quiet_parent) {
  std::vector<std::string> parts = Parts(path);
  uint64_t parent = MakeDirectories(parts, parts.size() - 1);
  uint64_t inode = g_memory_files.next_inode++;
  MemoryNode& directory = g_files.nodes[parent];
  directory.entries[parts.back()] = inode;
  if (!quiet_parent) Stamp(directory);
  Notice(parent, parts.back(), FsChange::kAdded);
  MemoryNode& node = g_files.nodes[inode];
  node.kind = kind;
  node.inode = inode;
  node.parent = parent;
  node.mount = directory.mount;
  Stamp(node);
  return node;
}

}  // namespace

MemoryFileSystem& MemoryFiles() { return g_files; }

void ResetMemoryFiles() {
  // Assigns into the same object, so the reference g_files and those handed out by MemoryFiles
  // stay valid.
  g_files = MemoryFileSystem();
  g_files.mounts[0] = MemoryMount();
  MemoryNode& root = g_files.nodes[1];
  root.kind = MemoryNode::kDirectory;
  root.inode = root.parent = 1;
  g_memory_files.open.clear();
  g_memory_files.next_inode = 2;
  MemoryRelease();
  g_memory_files.held = 0;
}

void MemoryLater(int64_t ns) {
  g_files.now_ns += ns;
  g_files.monotonic_ns += ns;
}

void MemoryAdd(const std::string& path, bool directory, bool quiet_parent) {
  AddNode(path, directory ? MemoryNode::kDirectory : MemoryNode::kFile, quiet_parent);
}

void MemoryRemove(const std::string& path, bool quiet_parent) {
  std::vector<std::string> parts = Parts(path);
  uint64_t parent = 0;
  // The path up to its last slash is the parent: "/a/b" gives "/a/", and "/b" gives "/". Links on
  // the way are followed, but the last name is not, so removing a link leaves its target alone.
  if (Resolve(1, path.substr(0, path.rfind('/') + 1), true, parent) != 0) return;
  MemoryNode& directory = g_files.nodes[parent];
  auto entry = directory.entries.find(parts.back());
  if (entry == directory.entries.end()) return;
  uint64_t removed = entry->second;
  // Just the name goes. The node stays in the map, so a handle that is open on a removed directory
  // can still be read.
  directory.entries.erase(entry);
  if (!quiet_parent) Stamp(directory);
  Notice(parent, parts.back(), FsChange::kRemoved);
  // The removed directory's own watch is gone.
  for (auto watch = g_files.watches.begin(); watch != g_files.watches.end();) {
    if (watch->second != removed) {
      ++watch;
      continue;
    }
    g_files.queue.push_back(FsChange{watch->first, "", FsChange::kLost});
    watch = g_files.watches.erase(watch);
  }
}

// Both parents are resolved before anything changes, so a missing one leaves the tree as it was.
// The moved node keeps its inode, and with it its contents, open handles and watch.
void MemoryRename(const std::string& from, const std::string& to) {
  uint64_t old_parent = 0, new_parent = 0;
  if (Resolve(1, from.substr(0, from.rfind('/') + 1), true, old_parent) != 0 ||
      Resolve(1, to.substr(0, to.rfind('/') + 1), true, new_parent) != 0)
    return;
  std::string old_name = Parts(from).back(), new_name = Parts(to).back();
  MemoryNode& source = g_files.nodes[old_parent];
  auto entry = source.entries.find(old_name);
  if (entry == source.entries.end()) return;
  uint64_t moved = entry->second;
  source.entries.erase(entry);
  Stamp(source);
  Notice(old_parent, old_name, FsChange::kRemoved);
  MemoryNode& target = g_files.nodes[new_parent];
  target.entries[new_name] = moved;
  Stamp(target);
  Notice(new_parent, new_name, FsChange::kAdded);
  g_files.nodes[moved].parent = new_parent;
}

void MemoryLink(const std::string& path, const std::string& target) {
  AddNode(path, MemoryNode::kLink, false).target = target;
}

void MemoryMountAt(const std::string& path, const MemoryMount& mount) {
  std::vector<std::string> parts = Parts(path);
  // Mount 0 is the root's and mounts are not taken away, so the size of the map is the next free
  // number.
  int number = static_cast<int>(g_files.mounts.size());
  g_files.mounts[number] = mount;
  MemoryNode& root = g_files.nodes[MakeDirectories(parts, parts.size())];
  root.mount = number;
  // The directory may already carry a stamp from the mount around it. Without this zero, a mount
  // with frozen stamps would keep that older time.
  root.modified_ns = 0;
  Stamp(root);
  ++g_files.mount_changes;
}

void MemoryMountOver(const std::string& path, const MemoryMount& mount) {
  std::vector<std::string> parts = Parts(path);
  uint64_t parent = MakeDirectories(parts, parts.size() - 1);
  int number = static_cast<int>(g_files.mounts.size());
  g_files.mounts[number] = mount;
  uint64_t inode = g_memory_files.next_inode++;
  // The name now leads to a new inode. The covered directory keeps its node, so handles and
  // watches opened on it earlier still refer to the hidden one.
  g_files.nodes[parent].entries[parts.back()] = inode;  // no stamp, no notice
  MemoryNode& root = g_files.nodes[inode];
  root.kind = MemoryNode::kDirectory;
  root.inode = inode;
  root.parent = parent;
  root.mount = number;
  Stamp(root);
  ++g_files.mount_changes;
}

uint64_t MemoryInode(const std::string& path) {
  uint64_t inode = 0;
  return Resolve(g_files.working_directory, path, true, inode) == 0 ? inode : 0;
}

int MemoryReadsOf(const std::string& path) { return g_files.reads_of[MemoryInode(path)]; }

// The error is tied to the inode found now, so it follows the directory through a later rename.
void MemoryFailNextRead(const std::string& path, int error) { g_files.failing_reads[MemoryInode(path)] = error; }

void MemoryHold(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_memory_files.hold_mutex);
  g_memory_files.held_name = name;
}

void MemoryRelease() {
  {
    std::lock_guard<std::mutex> lock(g_memory_files.hold_mutex);
    g_memory_files.held_name.clear();
  }
  g_memory_files.released.notify_all();
}

int MemoryHeldCount() {
  std::lock_guard<std::mutex> lock(g_memory_files.hold_mutex);
  return g_memory_files.held;
}

int FsStatPath(const std::string& path) {
  // Waits before touching the counters or the tree, which the mutex does not cover, so the test
  // may use both while the look-up is held.
  WaitIfAnyHeld(Parts(path));
  ++g_files.path_stats;
  uint64_t inode;
  return Resolve(g_files.working_directory, path, true, inode);
}

int FsOpenStart(bool absolute, int& handle) { return OpenHandle(absolute ? 1 : g_files.working_directory, handle); }

int FsOpenChild(const FsDirectory& directory, const std::string& name, int& child, bool& linked) {
  WaitIfHeld(name);
  ++g_files.look_ups;
  uint64_t parent, inode;
  linked = false;
  if (int error = Directory(directory, parent)) return error;
  const auto& entries = g_files.nodes[parent].entries;
  auto entry = entries.find(name);
  // Looks at the entry itself before Resolve follows it, as the inode that comes back is the
  // target's and no longer shows that a link led there.
  bool link = entry != entries.end() && g_files.nodes[entry->second].kind == MemoryNode::kLink;
  if (int error = Resolve(parent, name + "/", true, inode)) return error;
  if (int error = OpenHandle(inode, child)) return error;
  linked = link;
  return 0;
}

void FsClose(int handle) {
  // Closing twice, or closing -1, changes nothing, so open_now is lowered once for each handle.
  if (handle < 0 || g_memory_files.open[handle] == 0) return;
  g_memory_files.open[handle] = 0;
  --g_files.open_now;
}

int FsStamp(const FsDirectory& directory, DirectoryStamp& stamp) {
  uint64_t inode;
  if (int error = Directory(directory, inode)) return error;
  const MemoryNode& node = g_files.nodes[inode];
  // The device is the mount number plus one, so the root's mount gives 1 and a real stamp differs
  // from a default one.
  stamp = DirectoryStamp{static_cast<uint64_t>(node.mount) + 1, node.inode, node.modified_ns, node.changed_ns};
  return 0;
}

bool FsStampsMove(const FsDirectory& directory) {
  uint64_t inode;
  if (Directory(directory, inode) != 0) return false;
  return g_files.mounts[g_files.nodes[inode].mount].stamps_move;
}

int FsExists(const FsDirectory& directory, const std::string& name) {
  WaitIfHeld(name);
  ++g_files.look_ups;
  uint64_t parent, inode;
  if (int error = Directory(directory, parent)) return error;
  // Links are followed, so a link whose target is missing gives ENOENT.
  return Resolve(parent, name, true, inode);
}

// Matches are added to names without clearing it, in the map's byte order. The read is counted
// before a planted error is applied, so failed reads show in the counts too.
int FsReadMatches(const FsDirectory& directory, const std::string& part, std::vector<std::string>& names) {
  uint64_t inode;
  if (int error = Directory(directory, inode)) return error;
  ++g_files.reads;
  ++g_files.reads_of[inode];
  auto failing = g_files.failing_reads.find(inode);
  if (failing != g_files.failing_reads.end()) {
    int error = failing->second;
    // Taken out before it is reported, so the next read of this directory succeeds again.
    g_files.failing_reads.erase(failing);
    if (error == kOutOfMemory) throw std::bad_alloc();
    return error;
  }
  if (g_files.open_now >= g_files.open_limit) return EMFILE;  // reading takes a descriptor
  for (const auto& entry : g_files.nodes[inode].entries)
    if (SameIgnoringAsciiCase(part, entry.first.c_str())) names.push_back(entry.first);
  return 0;
}

int FsWatch(const FsDirectory& directory, int& watch) {
  uint64_t inode;
  if (int error = Directory(directory, inode)) return error;
  for (const auto& existing : g_files.watches) {
    if (existing.second != inode) continue;
    watch = existing.first;  // one watch for each directory
    return 0;
  }
  if (g_files.watches.size() >= g_files.watch_limit) return ENOSPC;
  // One above the highest watch held, so it differs from all the others in the table: with 1 and 3
  // held, the next is 4.
  watch = g_files.watches.empty() ? 1 : g_files.watches.rbegin()->first + 1;
  g_files.watches[watch] = inode;
  return 0;
}

void FsUnwatch(int watch) { g_files.watches.erase(watch); }

size_t FsWatchesAllowed() { return g_files.watch_limit; }

void FsChanges(std::vector<FsChange>& changes) {
  changes.insert(changes.end(), g_files.queue.begin(), g_files.queue.end());
  g_files.queue.clear();
}

bool FsMountsChanged() {
  // The seen count starts at -1 and the real one at 0, so the first call after a reset reports a
  // change.
  bool changed = !g_files.mounts_told || g_files.mount_changes != g_files.mount_changes_seen;
  g_files.mount_changes_seen = g_files.mount_changes;
  return changed;
}

// A mount whose stamps do not move, but not /proc: a network or user-space
// file system.
bool FsMayHangMounted() {
  for (const auto& [number, mount] : g_files.mounts)
    if (!mount.stamps_move && !mount.frozen_stamps) return true;
  return false;
}

int64_t FsWallNs() { return g_files.now_ns; }
int64_t FsMonotonicNs() { return g_files.monotonic_ns; }
