#include "platform/windows-probe.h"

namespace {

// Windows error codes (winerror.h); the Windows build checks them against
// the system's header.
constexpr uint32_t kFileNotFound = 2, kPathNotFound = 3, kAccessDenied = 5, kNotEnoughMemory = 8,
                   kOutOfMemory = 14, kTooManyOpenFiles = 4, kWriteProtect = 19, kBadUnit = 20,
                   kNotReady = 21, kCrc = 23, kSeek = 25, kNotDosDisk = 26, kSectorNotFound = 27,
                   kOutOfPaper = 28, kWriteFault = 29, kReadFault = 30, kGenFailure = 31,
                   kSharingViolation = 32, kLockViolation = 33, kSemTimeout = 121,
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
    case kNotReady: case kNoMediaInDrive: return 71;           // Disk not ready
    case kWriteProtect: case kLockViolation: return 70;        // Permission denied
    case kBadUnit: case kDeviceNotConnected: return 68;        // Device unavailable
    case kOutOfPaper: return 27;                               // Out of paper
    case kWriteFault: return 25;                               // Device fault
    case kUnrecognizedMedia: case kNotDosDisk: case kUnrecognizedVolume: case kFileCorrupt:
    case kDiskCorrupt:
      return 72;                                               // Disk-media error
    case kSemTimeout: return 24;                               // Device timeout
    case kCrc: case kSeek: case kSectorNotFound: case kReadFault: case kGenFailure:
    case kIoDevice:
      return 57;                                               // Device I/O error
    case kFileNotFound: case kPathNotFound: case kNotEnoughMemory: case kOutOfMemory:
    case kTooManyOpenFiles:
    default:
      // No such file or path, a bad drive letter, a name that cannot be a
      // path; or no memory this time, and the next probe looks again.
      return -1;
  }
}

std::u16string ExtendedLengthPath(const std::u16string& full_path) {
  if (full_path.size() < kClassicPathLimit || full_path.rfind(u"\\\\?\\", 0) == 0) return full_path;
  if (full_path.rfind(u"\\\\", 0) == 0) return u"\\\\?\\UNC\\" + full_path.substr(2);
  return u"\\\\?\\" + full_path;
}
