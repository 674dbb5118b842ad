#include "platform/win32/probe.h"

#include <windows.h>

#include "platform/platform.h"
#include "platform/timed-lookup.h"
#include "platform/typed-name.h"
#include "platform/windows-probe.h"
#include "platform/win32/input.h"
#include "platform/win32/text.h"

namespace win32 {
namespace {

// The probe's error table is written with the numbers of winerror.h.
static_assert(ERROR_ACCESS_DENIED == 5 && ERROR_WRITE_PROTECT == 19 && ERROR_BAD_UNIT == 20 &&
              ERROR_NOT_READY == 21 && ERROR_SHARING_VIOLATION == 32 && ERROR_LOCK_VIOLATION == 33 &&
              ERROR_UNRECOGNIZED_VOLUME == 1005 && ERROR_NO_MEDIA_IN_DRIVE == 1112 && ERROR_IO_DEVICE == 1117 &&
              ERROR_DEVICE_NOT_CONNECTED == 1167 && ERROR_FILE_CORRUPT == 1392 &&
              ERROR_DISK_CORRUPT == 1393 && ERROR_UNRECOGNIZED_MEDIA == 1785 &&
              ERROR_CRC == 23 && ERROR_SEEK == 25 && ERROR_NOT_DOS_DISK == 26 &&
              ERROR_SECTOR_NOT_FOUND == 27 && ERROR_OUT_OF_PAPER == 28 && ERROR_WRITE_FAULT == 29 &&
              ERROR_READ_FAULT == 30 && ERROR_GEN_FAILURE == 31);

// The watched name as the user typed it, from the command line in UTF-16:
// the name the program got came through the console's code page, which has
// no room for every character a file name may hold.
std::wstring TypedWideName(const std::string& name) {
  std::wstring fallback = FromCodePage(name);
  return Wide(TypedName(WideCommandTail(), name, ToCodePage, std::u16string(fallback.begin(), fallback.end()),
                        TextLeadByte));
}

// The name to look up: as typed, so that Windows reads it as it reads any
// name (C:\windows\NUL is the folder's device, C:\nonexistent\con.flg is
// not there); a share's root as its folder; and only a name too long for
// the classic calls as its full path in the form that lifts the limit.
std::wstring ProbePathFor(const std::wstring& name) {
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return Wide(ShareRootAsFolder(std::u16string(name.begin(), name.end())));
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  full.resize(length);
  std::u16string full16(full.begin(), full.end()), typed(name.begin(), name.end());
  std::u16string extended = ExtendedLengthPath(full16);
  // Short as typed and in full: the classic calls take it.
  if (extended == full16 && ExtendedLengthPath(typed) == typed) return Wide(ShareRootAsFolder(typed));
  return Wide(extended);
}

// A symbolic link or junction is followed, as on POSIX: one whose target
// is gone is not there. Opened for no access at all, which follows it and
// asks nothing of the target but that it exists.
int16_t LinkTargetFound(const std::wstring& wide) {
  HANDLE target = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (target != INVALID_HANDLE_VALUE) {
    CloseHandle(target);
    return 0;
  }
  int16_t number = WindowsProbeErrorNumber(GetLastError());
  return number == kConfirmByListing ? 0 : number;  // refused: it is there
}

// The look-up of one path: its attributes, or, where they cannot be read,
// the directory listing.
int16_t LookUpPath(const std::wstring& wide) {
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? LinkTargetFound(wide) : 0;
  int16_t number = WindowsProbeErrorNumber(GetLastError());
  if (number != kConfirmByListing) return number;
  // Attributes that could not be read: the file exists if its directory
  // lists it.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return -1;
  FindClose(search);
  return 0;
}

struct Probe {
  // Made on the first probe and never destroyed: the worker may still be
  // waiting on a share when the program ends.
  TimedLookup* lookup = nullptr;
  HANDLE worker = nullptr;  // the worker's thread, once started
};
Probe g_probe;

DWORD WINAPI RunWorker(void* lookup) {
  AnswerLookUps(*static_cast<TimedLookup*>(lookup));
  return 0;
}

bool StartWorker(TimedLookup& lookup) {
  g_probe.worker = CreateThread(nullptr, 0, RunWorker, &lookup, 0, nullptr);
  return g_probe.worker != nullptr;
}

TimedLookup& WatchedLookup() {
  if (g_probe.lookup) return *g_probe.lookup;
  TimedLookup* lookup = g_probe.lookup = new TimedLookup;
  lookup->start_thread = StartWorker;
  // The path to look up, typed as on the command line, is worked out again
  // only when the name changes.
  lookup->look_up = [probed = std::string(), wide = std::wstring()](const std::string& path) mutable {
    if (path != probed) {
      wide = ProbePathFor(TypedWideName(path));
      probed = path;
    }
    return LookUpPath(wide);
  };
  // A late answer (found, or a device error) ends the wait for input, and
  // the countdown's next pass takes it.
  lookup->wake = WakeInputWait;
  return *lookup;
}

}  // namespace

int16_t ProbeFileAttributes(const std::string& path) {
  if (path.empty()) return -1;
  // Waited for a while, so that an answer that comes at once is the
  // redraw's own; a later one wakes the wait for input when it comes.
  return LookUpWithin(WatchedLookup(), path, kLookUpAnswerMs);
}

bool LateAnswerWaiting() { return g_probe.lookup && ::LateAnswerWaiting(*g_probe.lookup); }

// A process ends only when its last thread has left the kernel: a worker
// inside a look-up on a share whose server is gone would hold the end
// (start /wait, a batch file) for as long as the redirector waits. Its I/O
// is cancelled first, so that the end does not wait for it.
void ProbeLetGo() {
  if (g_probe.worker != nullptr) CancelSynchronousIo(g_probe.worker);
}

}  // namespace win32
