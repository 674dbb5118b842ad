#include "platform/windows-probe.h"

#include "platform/error-and-exit-codes.h"

namespace {

// The Windows error codes (winerror.h) that mean more than "not there":
// the Windows build checks them against the system's header. Every other
// error is "not there for now".
constexpr uint32_t kAccessDenied = 5, kWriteProtect = 19, kBadUnit = 20, kNotReady = 21, kCrc = 23,
                   kSeek = 25, kNotDosDisk = 26, kSectorNotFound = 27, kOutOfPaper = 28, kWriteFault = 29,
                   kReadFault = 30, kGenFailure = 31, kSharingViolation = 32, kLockViolation = 33,
                   kUnrecognizedVolume = 1005, kNoMediaInDrive = 1112, kIoDevice = 1117,
                   kDeviceNotConnected = 1167, kFileCorrupt = 1392, kDiskCorrupt = 1393,
                   kUnrecognizedMedia = 1785;

// MAX_PATH, less room for the name of a file inside a directory.
constexpr size_t kClassicPathLimit = 248;

}  // namespace

uint32_t ProbeErrorMode(uint32_t inherited) {
  constexpr uint32_t kFailCriticalErrors = 0x0001, kNoOpenFileErrorBox = 0x8000;
  return inherited | kFailCriticalErrors | kNoOpenFileErrorBox;
}

int16_t WindowsProbeErrorNumber(uint32_t error) {
  switch (error) {
    case kSharingViolation: case kAccessDenied: return kConfirmByListing;
    case kNotReady: case kNoMediaInDrive: return kDiskNotReady;
    case kWriteProtect: case kLockViolation: return kPermissionDenied;
    case kBadUnit: case kDeviceNotConnected: return kDeviceUnavailable;
    case kOutOfPaper: return kPrinterOutOfPaper;
    case kWriteFault: return kDeviceFault;
    case kUnrecognizedMedia: case kNotDosDisk: case kUnrecognizedVolume: case kFileCorrupt:
    case kDiskCorrupt:
      return kDiskMediaError;
    case kCrc: case kSeek: case kSectorNotFound: case kReadFault: case kGenFailure:
    case kIoDevice:
      return kDeviceIoError;
    default:
      // No such file or path, a bad drive letter, a name that cannot be a
      // path; no memory or handles this time; a share that does not answer
      // for now (the server or the network slow, busy, restarting or briefly
      // gone). The next probe looks again.
      return -1;
  }
}

std::u16string ExtendedLengthPath(const std::u16string& full_path) {
  if (full_path.size() < kClassicPathLimit || full_path.rfind(u"\\\\?\\", 0) == 0) return full_path;
  // A device path (\\.\C:\..., \\.\pipe\...) is no share: the same name
  // under \\?\ reaches the same device without the limit.
  if (full_path.rfind(u"\\\\.\\", 0) == 0) return u"\\\\?\\" + full_path.substr(4);
  if (full_path.rfind(u"\\\\", 0) == 0) return u"\\\\?\\UNC\\" + full_path.substr(2);
  return u"\\\\?\\" + full_path;
}

std::u16string ShareRootAsFolder(const std::u16string& name) {
  auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (name.size() < 2 || !separator(name[0]) || !separator(name[1])) return name;
  size_t at = 2;
  if (name.rfind(u"\\\\?\\UNC\\", 0) == 0) {
    at = 8;
  } else if (name.size() > 3 && (name[2] == u'?' || name[2] == u'.') && separator(name[3])) {
    return name;  // a device or extended path, no share
  }
  int parts = 0;
  bool in_part = false;
  for (; at < name.size(); ++at) {
    if (separator(name[at])) {
      if (!in_part) return name;  // an empty server or share
      in_part = false;
    } else if (!in_part) {
      in_part = true;
      ++parts;
    }
  }
  return parts == 2 && in_part ? name + u"\\" : name;
}
