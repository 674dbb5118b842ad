#include "platform/file-probe.h"

#include <cerrno>
#include <map>
#include <tuple>
#include <vector>

#include "platform/file-system.h"

namespace {

// A directory changed this recently before it was read may change again
// within the same time stamp and show no new stamp: such a read is not
// trusted for the next probe. FAT keeps its times in 2-second steps; every
// other file system in use is finer.
constexpr int64_t kCoarsestStampNs = 2'000'000'000;

// What the last read of one directory found for one part of the path.
struct CachedRead {
  DirectoryStamp stamp;
  bool trusted = false;
  std::vector<std::string> names;  // the entries that match the part
  uint64_t probe = 0;              // the last probe that used it
};

// Keyed by the directory's identity and the index of the part looked for in
// it: the same directory can stand at two places of a path with "..".
using CacheKey = std::tuple<uint64_t, uint64_t, size_t>;

struct ProbeMemory {
  std::string path;  // the path the reads belong to
  std::map<CacheKey, CachedRead> reads;
  uint64_t probe = 0;
};
ProbeMemory g_memory;

struct Walk {
  std::vector<std::string> parts;
  bool trailing_slash = false;
  int16_t device_error = 0;
};

// Notes what an error means for the walk; true when it means "exists".
bool Exists(Walk& walk, int error) {
  if (error == 0) return true;
  int16_t number = ProbeErrorNumber(error);
  if (number > 0 && walk.device_error == 0) walk.device_error = number;
  return number == 0;
}

// The entries of directory that match part index, from the last read while
// the directory is unchanged, else read afresh. Null when it could not be
// read.
const std::vector<std::string>* Matches(Walk& walk, int directory, size_t index) {
  DirectoryStamp stamp;
  if (int error = FsStamp(directory, stamp)) {
    Exists(walk, error);
    return nullptr;
  }
  CacheKey key{stamp.device, stamp.inode, index};
  auto found = g_memory.reads.find(key);
  if (found != g_memory.reads.end() && found->second.trusted && found->second.stamp == stamp) {
    found->second.probe = g_memory.probe;
    return &found->second.names;
  }
  int64_t read_at = FsNowNs();
  CachedRead read;
  read.stamp = stamp;
  read.probe = g_memory.probe;
  int64_t last_change = stamp.modified_ns > stamp.changed_ns ? stamp.modified_ns : stamp.changed_ns;
  read.trusted = read_at - last_change > kCoarsestStampNs;
  if (int error = FsReadMatches(directory, walk.parts[index], read.names)) {
    g_memory.reads.erase(key);
    Exists(walk, error);
    return nullptr;
  }
  return &(g_memory.reads[key] = std::move(read)).names;
}

// Looks for the parts from index on below directory, which it closes. Only
// one directory is kept open at a time, unless a level has several
// candidates: then it stays open until the last of them is tried.
bool Search(Walk& walk, int directory, size_t index) {
  if (index == walk.parts.size()) {
    FsClose(directory);
    return true;
  }
  const std::string& part = walk.parts[index];
  std::vector<std::string> candidates;
  if (part == "." || part == "..") {
    candidates.push_back(part);  // no other spelling
  } else if (const std::vector<std::string>* names = Matches(walk, directory, index)) {
    candidates = *names;
  }
  bool last = index + 1 == walk.parts.size();
  bool found = false;
  for (size_t i = 0; i < candidates.size() && !found && walk.device_error == 0; ++i) {
    if (last && !walk.trailing_slash) {
      found = Exists(walk, FsExists(directory, candidates[i]));
      continue;
    }
    int child = -1;
    int error = FsOpenChild(directory, candidates[i], child);
    if (i + 1 == candidates.size()) {
      FsClose(directory);
      directory = -1;
    }
    if (error != 0) {
      Exists(walk, error);
      continue;
    }
    found = Search(walk, child, index + 1);
  }
  FsClose(directory);
  return found;
}

std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Forgets the reads that the last probe did not use: directories that have
// left the path.
void DropUnused() {
  for (auto read = g_memory.reads.begin(); read != g_memory.reads.end();) {
    read = read->second.probe == g_memory.probe ? std::next(read) : g_memory.reads.erase(read);
  }
}

}  // namespace

int16_t ProbeErrorNumber(int error) {
  switch (error) {
    // No such path, or a name that cannot be a path or cannot be searched.
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EACCES: case EPERM:
    case EINVAL: case EILSEQ: case EBADF:
      return -1;
    case EOVERFLOW:
      return 0;  // it exists; only its size does not fit the answer
    // Out of descriptors or memory, or a read cut short: no answer this time.
    case EMFILE: case ENFILE: case ENOMEM: case EAGAIN: case EINTR:
      return kLookAgain;
#ifdef ENOMEDIUM
    case ENOMEDIUM: return 71;  // Disk not ready: a drive without its medium
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE: return 72;  // Disk-media error
#endif
    // Device unavailable: a device that is gone, or a file system whose
    // server (a FUSE process, say) has gone away.
    case ENXIO: case ENODEV: case ENOTCONN: return 68;
    case ETIMEDOUT: return 24;  // Device timeout: a network file system
    default: return 57;         // Device I/O error: EIO, ESTALE, EUCLEAN and the rest
  }
}

void ForgetProbes() { g_memory = ProbeMemory(); }

int16_t ProbePath(const std::string& path, const std::string& typed) {
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
  // The spelling the user typed, then the upper-cased one: one look-up each.
  int error = typed.empty() ? ENOENT : FsStatPath(typed);
  if (error != 0 && ProbeErrorNumber(error) == -1 && typed != path) error = FsStatPath(path);
  int16_t number = error == 0 ? 0 : ProbeErrorNumber(error);
  if (number >= 0) return number;
  // Not there as spelled: look for it part by part without regard to case.
  // A path too long for one look-up may still be walked part by part.
  if (error != ENOENT && error != ENOTDIR && error != ENAMETOOLONG) return -1;
  if (g_memory.path != path) {
    ForgetProbes();
    g_memory.path = path;
  }
  ++g_memory.probe;
  Walk walk;
  walk.parts = Parts(path);
  walk.trailing_slash = path.back() == '/';
  int start = -1;
  bool found = false;
  if (int open_error = FsOpenStart(path[0] == '/', start)) {
    Exists(walk, open_error);
  } else {
    found = Search(walk, start, 0);
  }
  DropUnused();
  if (found) return 0;
  return walk.device_error > 0 ? walk.device_error : int16_t{-1};
}
