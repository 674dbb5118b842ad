#include "platform/file-probe.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

namespace {

// Directory entries compared in one probe at most, so that a deep path
// through crowded directories cannot stall the wait.
constexpr int kMostEntries = 100000;

bool SameIgnoringAsciiCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (y == 0) return false;
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return b[i] == 0;
}

struct Walk {
  const std::vector<std::string>& parts;
  bool trailing_slash;
  int entries_left = kMostEntries;
  int16_t device_error = 0;
};

// Result of stat: 0 found, -1 not, or a device error remembered in walk.
int StatPath(Walk& walk, const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return 0;
  int16_t number = ProbeErrorNumber(errno);
  if (number > 0) walk.device_error = number;
  return number == 0 ? 0 : -1;
}

std::string Join(const std::string& prefix, const std::string& part) {
  if (prefix.empty()) return part;
  if (prefix.back() == '/') return prefix + part;
  return prefix + "/" + part;
}

// Tries the parts from index on below prefix, an existing directory whose
// name is spelled as on disk.
bool Search(Walk& walk, const std::string& prefix, size_t index) {
  if (walk.device_error != 0) return false;
  if (index == walk.parts.size()) {
    std::string path = prefix.empty() ? "." : prefix;
    if (walk.trailing_slash && path.back() != '/') path += "/";
    return StatPath(walk, path) == 0;
  }
  const std::string& part = walk.parts[index];
  std::string exact = Join(prefix, part);
  bool last = index + 1 == walk.parts.size();
  // The name as given first; "." and ".." have no other spelling.
  if ((last || StatPath(walk, exact) == 0) && Search(walk, exact, index + 1)) return true;
  if (part == "." || part == ".." || walk.device_error != 0) return false;
  DIR* directory = opendir(prefix.empty() ? "." : prefix.c_str());
  if (directory == nullptr) {
    int16_t number = ProbeErrorNumber(errno);
    if (number > 0) walk.device_error = number;
    return false;
  }
  bool found = false;
  while (!found && walk.entries_left-- > 0) {
    errno = 0;
    struct dirent* entry = readdir(directory);
    if (entry == nullptr) {
      int16_t number = errno == 0 ? -1 : ProbeErrorNumber(errno);
      if (number > 0) walk.device_error = number;
      break;
    }
    if (part == entry->d_name || !SameIgnoringAsciiCase(part, entry->d_name)) continue;
    std::string spelled = Join(prefix, entry->d_name);
    found = (last || StatPath(walk, spelled) == 0) && Search(walk, spelled, index + 1);
    if (walk.device_error != 0) break;
  }
  closedir(directory);
  return found;
}

}  // namespace

int16_t ProbeErrorNumber(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: case EACCES: case EPERM:
    case EINVAL: case EILSEQ: case EBADF:
      return -1;  // no such path, or one that cannot be a path
    case EOVERFLOW:
      return 0;  // it exists; only its size does not fit the answer
    case ENOMEDIUM: return 71;   // Disk not ready
    case EMEDIUMTYPE: return 72; // Disk-media error
    case ENXIO: case ENODEV: return 68;  // Device unavailable
    case ETIMEDOUT: return 24;   // Device timeout
    case EROFS: case ETXTBSY: return 70;  // Permission denied
    default: return 57;          // Device I/O error
  }
}

int16_t ProbePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return -1;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return 0;
  int16_t number = ProbeErrorNumber(errno);
  if (number >= 0) return number;
  if (errno != ENOENT && errno != ENOTDIR) return -1;
  // Not there as spelled: look for it part by part without regard to case.
  std::vector<std::string> parts;
  std::string prefix = path[0] == '/' ? "/" : "";
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  Walk walk{parts, path.back() == '/'};
  if (Search(walk, prefix, 0)) return 0;
  return walk.device_error > 0 ? walk.device_error : int16_t{-1};
}
