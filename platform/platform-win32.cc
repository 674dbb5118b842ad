// The platform on Windows. The console is the direct descendant of the DOS
// text screen: cells with attributes, a cursor with a size, window
// scrolling, and key events that carry their own scan codes.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/command-line.h"
#include "platform/platform.h"
#include "platform/timed-lookup.h"
#include "platform/typed-name.h"
#include "platform/windows-probe.h"
#include "platform/win32/clock.h"
#include "platform/win32/cursor.h"
#include "platform/win32/input.h"
#include "platform/win32/output.h"
#include "platform/win32/screen.h"
#include "platform/win32/text.h"

namespace {

// The console control handler runs on a thread of its own: what it reads is
// either written before it is installed or atomic, and the console is given
// back once, by whichever end comes first.
std::atomic_flag g_given_back = ATOMIC_FLAG_INIT;

// Ctrl-Break (and Ctrl-C, when processed input is on anywhere) does not
// interrupt the program; closing the window gives the console back first.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      if (!g_given_back.test_and_set()) {
        InputGiveBackMode();
        CursorGiveBack();
      }
      return FALSE;
  }
}

}  // namespace

void PlatformSetArguments(int, char**) {}

void PlatformStart() {
  // No question on a drive without a disk: added to the mode the caller
  // handed down (a test harness's SEM_NOGPFAULTERRORBOX, say), not in its
  // place.
  static_assert(SEM_FAILCRITICALERRORS == 0x0001 && SEM_NOOPENFILEERRORBOX == 0x8000);
  SetErrorMode(ProbeErrorMode(GetErrorMode()));
  OutputStart();
  InputStart();

  ClockStart();

  if (HANDLE screen = ScreenStart(); screen != INVALID_HANDLE_VALUE) {
    CursorStart(screen);
    TextTakeConsoleCodePage();
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
}

std::string PlatformCommandTail() { return CodePageCommandTail(); }

bool PlatformStdinIsConsole() { return InputIsConsole(); }
bool PlatformStdoutIsConsole() { return OutputIsConsole(); }
// A console program is never stopped; but the window and the buffer may be
// resized under it. The geometry is then read again, and the cursor where
// the console has carried the end of the program's text.
ScreenChange PlatformScreenChange() {
  // Redirected output keeps the width it started with, and its bytes.
  if (!OutputIsConsole() || !ScreenTakeResize()) return ScreenChange::kNone;
  return ScreenChange::kResized;
}
bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) { InputSetBreakCheck(on); }

uint8_t PlatformVideoMode() { return 3; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) {
  ScreenSize(columns, rows);
}

void PlatformCursorPosition(int16_t& row, int16_t& column) {
  ScreenCursorPosition(row, column);
}

void PlatformSetCursorPosition(int16_t row, int16_t column) {
  ScreenSetCursorPosition(row, column);
}

void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) {
  CursorShape(start_line, end_line);
}

void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) {
  CursorSetShape(start_line, end_line);
}

void PlatformScrollUp(int16_t top, int16_t bottom) { ScreenScrollUp(top, bottom); }

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  ScreenWriteCells(row, column, bytes, count);
}

// Redirected output is gathered and written when the program next waits,
// reads or probes: one write a redraw.
void PlatformWriteStdout(const char* bytes, size_t count) { OutputAppend(bytes, count); }

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  ClockTimeOfDay(hour, minute, second, hundredth);
}

int PlatformReadKey(std::string& key) {
  OutputFlush();
  return InputReadKey(key);
}

void PlatformWaitForKey() {
  std::string key;
  while (PlatformReadKey(key) == kNoKey) PlatformAwaitInput(1000);
}

void PlatformDiscardKeys() { InputDiscardKeys(); }

int PlatformReadInputByte() {
  OutputFlush();
  return InputReadByte();
}

void PlatformAwaitInput(int32_t milliseconds) {
  OutputFlush();
  InputAwait(milliseconds);
}

void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  PlatformAwaitInput(ClockMsUntil(hundredth_of_day));
}

void PlatformSleep(int32_t milliseconds) {
  OutputFlush();
  Sleep(static_cast<DWORD>(milliseconds));
}

namespace {

// The probe's error table is written with the numbers of winerror.h.
static_assert(ERROR_FILE_NOT_FOUND == 2 && ERROR_PATH_NOT_FOUND == 3 && ERROR_ACCESS_DENIED == 5 &&
              ERROR_WRITE_PROTECT == 19 && ERROR_BAD_UNIT == 20 && ERROR_NOT_READY == 21 &&
              ERROR_SHARING_VIOLATION == 32 && ERROR_LOCK_VIOLATION == 33 &&
              ERROR_SEM_TIMEOUT == 121 && ERROR_UNRECOGNIZED_VOLUME == 1005 &&
              ERROR_NO_MEDIA_IN_DRIVE == 1112 && ERROR_IO_DEVICE == 1117 &&
              ERROR_DEVICE_NOT_CONNECTED == 1167 && ERROR_FILE_CORRUPT == 1392 &&
              ERROR_DISK_CORRUPT == 1393 && ERROR_UNRECOGNIZED_MEDIA == 1785 &&
              ERROR_TOO_MANY_OPEN_FILES == 4 && ERROR_NOT_ENOUGH_MEMORY == 8 && ERROR_OUTOFMEMORY == 14 &&
              ERROR_CRC == 23 && ERROR_SEEK == 25 && ERROR_NOT_DOS_DISK == 26 &&
              ERROR_SECTOR_NOT_FOUND == 27 && ERROR_OUT_OF_PAPER == 28 && ERROR_WRITE_FAULT == 29 &&
              ERROR_READ_FAULT == 30 && ERROR_GEN_FAILURE == 31);
static_assert(ERROR_BAD_NETPATH == 53 && ERROR_NETWORK_BUSY == 54 && ERROR_DEV_NOT_EXIST == 55 &&
              ERROR_TOO_MANY_CMDS == 56 && ERROR_ADAP_HDW_ERR == 57 && ERROR_BAD_NET_RESP == 58 &&
              ERROR_UNEXP_NET_ERR == 59 && ERROR_NETNAME_DELETED == 64 && ERROR_BAD_NET_NAME == 67 &&
              ERROR_SHARING_PAUSED == 70 && ERROR_REQ_NOT_ACCEP == 71 && ERROR_REDIR_PAUSED == 72 &&
              ERROR_NET_WRITE_FAULT == 88 && ERROR_VC_DISCONNECTED == 240 &&
              ERROR_NO_NET_OR_BAD_PATH == 1203 && ERROR_NO_NETWORK == 1222 &&
              ERROR_CONNECTION_REFUSED == 1225 && ERROR_GRACEFUL_DISCONNECT == 1226 &&
              ERROR_CONNECTION_INVALID == 1229 && ERROR_NETWORK_UNREACHABLE == 1231 &&
              ERROR_HOST_UNREACHABLE == 1232 && ERROR_PROTOCOL_UNREACHABLE == 1233 &&
              ERROR_PORT_UNREACHABLE == 1234 && ERROR_CONNECTION_ABORTED == 1236 && ERROR_RETRY == 1237 &&
              ERROR_CONNECTION_COUNT_LIMIT == 1238 && ERROR_TIMEOUT == 1460 && ERROR_NOT_CONNECTED == 2250);

// The watched name as the user typed it, from the command line in UTF-16:
// the name the program got came through the console's code page, which has
// no room for every character a file name may hold.
std::wstring TypedWideName(const std::string& name) {
  std::wstring fallback = FromCodePage(name);
  return Wide(TypedName(WideCommandTail(), name, ToCodePage, std::u16string(fallback.begin(), fallback.end())));
}

// The full path, in the form that lifts the 260-character limit when it
// is that long.
std::wstring ProbePathFor(const std::wstring& name) {
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return name;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  full.resize(length);
  std::u16string extended = ExtendedLengthPath(std::u16string(full.begin(), full.end()));
  return Wide(extended);
}

// The look-up of one full path: its attributes, or, where they cannot be
// read, the directory listing.
int16_t LookUpPath(const std::wstring& wide) {
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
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

// A look-up that has not answered in this time (a share that does not
// answer) counts as "not found" for this redraw.
constexpr int32_t kLookUpLimitMs = 200;

}  // namespace

int16_t PlatformFileAttributes(const std::string& path) {
  OutputFlush();
  if (path.empty()) return -1;
  // The program watches one name, looked up on the worker from the first
  // probe on. Made once and never destroyed: the worker may still be
  // waiting on a share when the program ends.
  struct WatchedName {
    std::string path;    // as the program names it
    TimedLookup lookup;  // of its full path, typed as on the command line
  };
  static WatchedName& watched = *new WatchedName;
  if (!watched.lookup.look_up) {
    watched.path = path;
    watched.lookup.look_up = [wide = ProbePathFor(TypedWideName(path))] { return LookUpPath(wide); };
  }
  if (path == watched.path) return LookUpWithin(watched.lookup, kLookUpLimitMs);
  return LookUpPath(ProbePathFor(TypedWideName(path)));
}

void PlatformExit(uint8_t code) {
  OutputFlush();
  if (!g_given_back.test_and_set()) InputGiveBackMode();
  ExitProcess(code);
}
