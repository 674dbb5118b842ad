#include "platform/file-probe.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <tuple>
#include <vector>

#include "platform/error-and-exit-codes.h"
#include "platform/file-system.h"

namespace {

// A read of a directory stands for later probes only once the directory's
// last change is settled: another change within the same tick of the
// stamps' clock leaves the stamps as they are. Stamps in whole seconds may
// come from a clock of 1 or 2 seconds (FAT); finer ones tick with the
// kernel's timer, a few milliseconds at most. Only directories of local
// file systems are kept, whose stamps come from our own wall clock; the
// stamp is compared with that clock, never with a server's.
constexpr int64_t kCoarseSettleNs = 2'000'000'000;
constexpr int64_t kFineSettleNs = 50'000'000;
// Our wall clock set back against the monotonic one by more than this
// since the last probe (slewing moves it by half a millisecond a second at
// most): stamps made before the step may come again, so no read stands.
constexpr int64_t kClockStepNs = 1'000'000;
// Change notices kept for one path: a watch costs the system memory and
// comes out of what every program of the user may hold, so one path takes
// a sixteenth of that at most, and never more than 8 192; where that share
// is smaller, 1 024 as ever. Past them the stamps tell.
constexpr size_t kFewestWatches = 1024;
constexpr size_t kMostWatches = 8192;
constexpr size_t kShareOfWatches = 16;
// A transient error that comes back at this many probes in a row is no
// longer a hiccup: it is reported.
constexpr int kTransientProbes = 3;

// What the last read of one directory found for one part of the path.
struct CachedRead {
  DirectoryStamp stamp;
  bool trusted = false;
  int watch = -1;                  // its change notices, read before the directory was
  std::vector<std::string> names;  // the entries that match the part
  uint64_t probe = 0;              // the last probe that used it
};

// Keyed by the directory's identity and the index of the part looked for in
// it: the same directory can stand at two places of a path with "..".
using CacheKey = std::tuple<uint64_t, uint64_t, size_t>;

struct ProbeMemory {
  std::string path;  // the path the reads belong to
  std::vector<std::string> parts;  // its parts
  std::map<CacheKey, CachedRead> reads;
  // The last walk found nothing, and the notices would tell of every change
  // that could alter that: its answer stands, with no look-up at all, until
  // a notice of a name that matters, a lost notice, or a mount or unmount.
  bool answer_stands = false;
  uint64_t probe = 0;
  bool clock_known = false;
  int64_t clock_offset_ns = 0;  // wall clock less monotonic clock at the last probe
  int transient_probes = 0;     // probes in a row that met a transient error
  std::map<int, int> watches;   // watch -> the reads that use it
  size_t most_watches = 0;      // for this path
};
ProbeMemory g_memory;

// A directory of the walk with names still to try in it.
struct Level {
  FsDirectory directory;
  size_t index = 0;         // the part looked for in it
  size_t where_length = 0;  // the length of its path in Walk::where
  std::vector<std::string> candidates;
  size_t next = 0;
};

// One probe's walk, without recursion: the directories with names still to
// try stand in levels, and only those are held open. Each directory is
// searched once for each part: its read is marked with the probe.
struct Walk {
  std::vector<std::string> parts;
  bool trailing_slash = false;
  int16_t device_error = 0;
  int transient_error = 0;
  std::string where;            // the path to the directory entered last, as spelled on disk
  std::vector<Level> levels;
  // Every directory entered was reached by a descriptor, without a link,
  // and is watched with its read trusted, and every candidate led to a
  // directory: then no change can make the path exist unnoticed. A link
  // depends on directories the walk does not watch; a name that leads
  // nowhere may be a link whose target comes later.
  bool notices_cover = true;
  ~Walk() {
    for (Level& level : levels) FsClose(level.directory.handle);
  }
};

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// Errors of a network that may be gone for a moment.
bool Transient(int error) {
  switch (error) {
    case ETIMEDOUT: case ECONNRESET: case ECONNREFUSED: case ECONNABORTED: case ENETRESET:
    case ENETDOWN: case ENETUNREACH: case EHOSTDOWN: case EHOSTUNREACH:
      return true;
    default:
      return false;
  }
}

// Notes what an error means for the walk; true when it means "exists".
bool Exists(Walk& walk, int error) {
  if (error == 0) return true;
  if (Transient(error)) {
    if (walk.transient_error == 0) walk.transient_error = error;
    return false;
  }
  int16_t number = ProbeErrorNumber(error);
  if (number > 0 && walk.device_error == 0) walk.device_error = number;
  return number == 0;
}

std::string PathOf(const Walk& walk, size_t length) {
  return length == 0 ? std::string("/") : walk.where.substr(0, length);
}

// Reads the level's directory afresh for the entries that match its part.
// False when it could not be read.
bool Read(Walk& walk, Level& level, const DirectoryStamp& stamp, CachedRead& read) {
  read.stamp = stamp;
  read.names.clear();
  int64_t last_change = stamp.modified_ns > stamp.changed_ns ? stamp.modified_ns : stamp.changed_ns;
  bool whole_seconds = stamp.modified_ns % 1'000'000'000 == 0 && stamp.changed_ns % 1'000'000'000 == 0;
  bool stamps_move = FsStampsMove(level.directory);
  // A read made once the watch is there misses no change: the notices tell
  // every later one.
  int watch = -1;
  if (stamps_move && read.watch < 0 && g_memory.watches.size() < g_memory.most_watches &&
      FsWatch(level.directory, watch) == 0) {
    read.watch = watch;
    ++g_memory.watches[watch];
  }
  read.trusted = stamps_move && (read.watch >= 0 ||
                                 FsWallNs() - last_change > (whole_seconds ? kCoarseSettleNs : kFineSettleNs));
  const std::string& part = walk.parts[level.index];
  int error = FsReadMatches(level.directory, part, read.names);
  if (OutOfDescriptors(error) && level.directory.handle >= 0) {
    // Reading takes a descriptor of its own: give up this one and read the
    // directory by its path.
    FsClose(level.directory.handle);
    level.directory.handle = -1;
    level.directory.path = PathOf(walk, level.where_length);
    walk.notices_cover = false;
    read.names.clear();
    error = FsReadMatches(level.directory, part, read.names);
  }
  if (error == 0) return true;
  read.trusted = false;
  read.names.clear();
  Exists(walk, error);
  return false;
}

// The walk has entered the directory that the whole path names.
bool FoundAtTheEnd(Walk& walk, FsDirectory& directory) {
  // Opened, it is a directory; reached by path, it is asked once more.
  bool found = directory.handle >= 0;
  if (!found) found = Exists(walk, FsStatPath(directory.path + "/"));
  FsClose(directory.handle);
  return found;
}

// The names in the level's directory that match its part: those of the
// last read while it stands, else those of a fresh one.
void TakeCandidates(Walk& walk, Level& level, const DirectoryStamp& stamp, CachedRead& read) {
  const std::string& part = walk.parts[level.index];
  if (part == "." || part == "..") {
    level.candidates.push_back(part);  // no other spelling
  } else if ((read.trusted && (read.watch >= 0 || read.stamp == stamp)) || Read(walk, level, stamp, read)) {
    level.candidates = read.names;
  }
  // A "." or ".." part is never read: where ".." leads changes when its
  // directory is moved, and no directory the walk watches need be told.
  if (!read.trusted || read.watch < 0) walk.notices_cover = false;
}

// Enters directory, where the part index is looked for: true when the whole
// path has been found; otherwise its candidates become a level (none when it
// was searched already in this probe). The candidates come from the last
// read while it stands, else from a fresh one.
bool Enter(Walk& walk, FsDirectory directory, size_t index, size_t where_length) {
  if (index == walk.parts.size()) return FoundAtTheEnd(walk, directory);
  DirectoryStamp stamp;
  int error = FsStamp(directory, stamp);
  if (error != 0) {
    FsClose(directory.handle);
    Exists(walk, error);
    walk.notices_cover = false;
    return false;
  }
  if (directory.handle < 0) walk.notices_cover = false;
  int handle = directory.handle;
  try {
    auto [entry, fresh] = g_memory.reads.try_emplace(CacheKey{stamp.device, stamp.inode, index});
    CachedRead& read = entry->second;
    if (!fresh && read.probe == g_memory.probe) {
      FsClose(handle);  // searched already in this probe
      return false;
    }
    read.probe = g_memory.probe;
    walk.levels.emplace_back();
    handle = -1;  // the walk closes it now
    Level& level = walk.levels.back();
    level.directory = std::move(directory);
    level.index = index;
    level.where_length = where_length;
    TakeCandidates(walk, level, stamp, read);
  } catch (...) {
    FsClose(handle);  // memory ran out before the walk took it over
    throw;
  }
  return false;
}

// Tries the candidates level by level, deepest first. A level is closed
// before its last candidate is entered, so a path with one spelling at each
// level holds one directory open at a time.
bool Search(Walk& walk, FsDirectory start) {
  if (Enter(walk, std::move(start), 0, walk.where.size())) return true;
  while (!walk.levels.empty() && walk.device_error == 0) {
    Level& level = walk.levels.back();
    if (level.next == level.candidates.size()) {
      FsClose(level.directory.handle);
      walk.levels.pop_back();
      continue;
    }
    std::string name = level.candidates[level.next++];
    size_t index = level.index;
    if (index + 1 == walk.parts.size() && !walk.trailing_slash) {
      if (Exists(walk, FsExists(level.directory, name))) return true;
      walk.notices_cover = false;  // there, but not found: a link, or gone since
      continue;
    }
    walk.where.resize(level.where_length);
    walk.where += '/';
    walk.where += name;
    FsDirectory child;
    bool linked = false;
    int error = FsOpenChild(level.directory, name, child.handle, linked);
    if (OutOfDescriptors(error)) error = 0;  // then it is reached by its path
    if (error != 0 || linked) walk.notices_cover = false;
    if (level.next == level.candidates.size()) {
      FsClose(level.directory.handle);
      walk.levels.pop_back();
    }
    if (error != 0) {
      Exists(walk, error);
      continue;
    }
    if (child.handle < 0) child.path = walk.where;
    if (Enter(walk, std::move(child), index + 1, walk.where.size())) return true;
  }
  return false;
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
    if (read->second.probe == g_memory.probe) {
      ++read;
      continue;
    }
    int watch = read->second.watch;
    if (watch >= 0 && --g_memory.watches[watch] == 0) {
      FsUnwatch(watch);
      g_memory.watches.erase(watch);
    }
    read = g_memory.reads.erase(read);
  }
}

// The names the watched directories gained and lost since the last probe.
void TakeNotices(const std::vector<std::string>& parts) {
  std::vector<FsChange> changes;
  FsChanges(changes);
  for (const FsChange& change : changes) {
    if (change.kind == FsChange::kLost) g_memory.answer_stands = false;
    if (change.kind == FsChange::kLost && change.watch >= 0) g_memory.watches.erase(change.watch);
    for (auto& [key, read] : g_memory.reads) {
      if (read.watch < 0 || (change.watch >= 0 && change.watch != read.watch)) continue;
      if (change.kind == FsChange::kLost) {
        read.trusted = false;  // read again; a watch that is gone is one no more
        if (change.watch >= 0) read.watch = -1;
        continue;
      }
      size_t index = std::get<2>(key);
      if (index >= parts.size() || !SameIgnoringAsciiCase(parts[index], change.name.c_str())) continue;
      g_memory.answer_stands = false;
      auto at = std::find(read.names.begin(), read.names.end(), change.name);
      if (change.kind == FsChange::kAdded && at == read.names.end()) read.names.push_back(change.name);
      if (change.kind == FsChange::kRemoved && at != read.names.end()) read.names.erase(at);
    }
  }
}

// After our wall clock was set back, no read stands.
void NoteClockStep() {
  int64_t offset = FsWallNs() - FsMonotonicNs();
  if (g_memory.clock_known && offset < g_memory.clock_offset_ns - kClockStepNs) {
    for (auto& read : g_memory.reads) read.second.trusted = false;
  }
  g_memory.clock_known = true;
  g_memory.clock_offset_ns = offset;
}

// The answer of a probe; a transient error is no answer until it stays.
int16_t Answer(int16_t result, int transient_error) {
  if (result >= 0 || transient_error == 0) {
    g_memory.transient_probes = 0;
    return result;
  }
  if (++g_memory.transient_probes < kTransientProbes) return -1;
  return ProbeErrorNumber(transient_error);
}

// What changed since the last probe, told before anything is looked up, so
// that what changes from here on is told at the next.
void TakeChanges() {
  if (FsMountsChanged()) g_memory.answer_stands = false;
  NoteClockStep();
  TakeNotices(g_memory.parts);
}

// Looks for the path part by part, without regard to case.
int16_t WalkPath(const std::string& path) {
  ++g_memory.probe;
  Walk walk;
  walk.parts = g_memory.parts;
  walk.trailing_slash = path.back() == '/';
  bool absolute = path[0] == '/';
  if (!absolute) walk.where.assign(1, '.');
  FsDirectory start;
  bool found = false;
  int open_error = FsOpenStart(absolute, start.handle);
  if (OutOfDescriptors(open_error)) {
    start.path.assign(1, absolute ? '/' : '.');
    open_error = 0;
  }
  if (open_error != 0) {
    Exists(walk, open_error);
    walk.notices_cover = false;
  } else {
    found = Search(walk, std::move(start));
  }
  DropUnused();
  if (found) return Answer(0, 0);
  g_memory.answer_stands = walk.notices_cover && walk.device_error == 0 && walk.transient_error == 0;
  return Answer(walk.device_error > 0 ? walk.device_error : int16_t{-1}, walk.transient_error);
}

int16_t Probe(const std::string& path, const std::string& typed) {
  if (g_memory.path != path) {
    ForgetProbes();
    g_memory.path = path;
    g_memory.parts = Parts(path);
    g_memory.most_watches = std::clamp(FsWatchesAllowed() / kShareOfWatches, kFewestWatches, kMostWatches);
  }
  TakeChanges();
  if (g_memory.answer_stands) return Answer(-1, 0);
  // The spelling the user typed, then the upper-cased one: one look-up each.
  int error = typed.empty() ? ENOENT : FsStatPath(typed);
  if (error != 0 && !Transient(error) && ProbeErrorNumber(error) == -1 && typed != path) error = FsStatPath(path);
  if (Transient(error)) return Answer(-1, error);
  int16_t number = error == 0 ? 0 : ProbeErrorNumber(error);
  if (number >= 0) return Answer(number, 0);
  // Not there as spelled: look for it part by part without regard to case.
  // A path too long for one look-up may still be walked part by part.
  if (error != ENOENT && error != ENOTDIR && error != ENAMETOOLONG) return Answer(-1, 0);
  return WalkPath(path);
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
    case ENOMEDIUM: return kDiskNotReady;  // a drive without its medium
#endif
#ifdef EMEDIUMTYPE
    case EMEDIUMTYPE: return kDiskMediaError;
#endif
    // Device unavailable: a device that is gone, or a file system whose
    // server (a FUSE process, say) has gone away.
    case ENXIO: case ENODEV: case ENOTCONN: return kDeviceUnavailable;
    case ETIMEDOUT: return kDeviceTimeout;  // a network file system
    default: return kDeviceIoError;  // EIO, ESTALE, EUCLEAN and the rest
  }
}

void ForgetProbes() {
  for (const auto& watch : g_memory.watches) FsUnwatch(watch.first);
  g_memory = ProbeMemory();
}

bool ProbeAnswerStands(const std::string& path) {
  if (path.empty() || path != g_memory.path) return false;
  try {
    TakeChanges();
  } catch (const std::bad_alloc&) {
    ForgetProbes();
    return false;
  }
  return g_memory.answer_stands;
}

int16_t ProbePath(const std::string& path, const std::string& typed) {
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
  try {
    return Probe(path, typed);
  } catch (const std::bad_alloc&) {
    ForgetProbes();  // memory ran out: no answer this time
    return -1;
  }
}
