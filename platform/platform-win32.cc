// The platform on Windows. The console is the direct descendant of the DOS
// text screen: cells with attributes, a cursor with a size, window
// scrolling, and key events that carry their own scan codes.
#include <windows.h>

#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <thread>

#include "platform/day-clock.h"
#include "platform/platform.h"
#include "platform/typed-name.h"
#include "platform/windows-probe.h"

namespace {

HANDLE g_in = INVALID_HANDLE_VALUE;
HANDLE g_out = INVALID_HANDLE_VALUE;
HANDLE g_screen = INVALID_HANDLE_VALUE;  // the console's screen buffer, or none
bool g_stdin_console = false;
bool g_stdout_console = false;
bool g_have_keyboard = false;
DWORD g_saved_input_mode = 0;
CONSOLE_CURSOR_INFO g_saved_cursor = {25, TRUE};
bool g_changed_input_mode = false;
bool g_changed_cursor = false;
SHORT g_top = 0, g_left = 0;  // the window's place in the screen buffer
int16_t g_columns = 80, g_rows = 25;
int16_t g_start_row = 1, g_start_column = 1;
uint8_t g_shape_start = 6, g_shape_end = 7;
uint8_t g_start_shape_start = 6, g_start_shape_end = 7;
DayClock g_clock;

bool IsConsole(HANDLE handle, DWORD& mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode);
}

// Ctrl-Break (and Ctrl-C, when processed input is on anywhere) does not
// interrupt the program; closing the window gives the console back first.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      if (g_changed_input_mode) SetConsoleMode(g_in, g_saved_input_mode);
      if (g_changed_cursor) SetConsoleCursorInfo(g_screen, &g_saved_cursor);
      return FALSE;
  }
}

// Redirected standard input. A file or device is read directly. An
// anonymous pipe cannot be waited on, and not every system can even peek
// into one, so a reader thread reads it a byte at a time, never more than
// one byte ahead of the key poll; the poll takes the byte without waiting
// and the yield waits on its arrival.
constexpr int kFirstAnswerWaitMs = 20;  // lets an empty pipe end at the first poll
bool g_stdin_pipe = false;
struct InputReader {
  std::mutex lock;
  std::condition_variable changed;
  int byte = kNoInputYet;  // the byte read ahead, or kNoInputYet, or kEndOfInput
};
InputReader g_reader;

void ReadInputAhead() {
  for (;;) {
    unsigned char byte;
    DWORD read = 0;
    bool ok = ReadFile(g_in, &byte, 1, &read, nullptr) && read == 1;
    std::unique_lock<std::mutex> hold(g_reader.lock);
    g_reader.byte = ok ? byte : kEndOfInput;
    g_reader.changed.notify_all();
    if (!ok) return;
    g_reader.changed.wait(hold, [] { return g_reader.byte == kNoInputYet; });
  }
}

int64_t SteadyMs() { return static_cast<int64_t>(GetTickCount64()); }

COORD At(int16_t row, int16_t column) {
  return COORD{static_cast<SHORT>(g_left + column - 1), static_cast<SHORT>(g_top + row - 1)};
}

// The scan lines of a DOS cursor shape as the console's cursor size, out of
// a cell of 8 lines; the shape found at start gives back the console's own
// cursor exactly.
void ApplyCursorShape() {
  if (g_screen == INVALID_HANDLE_VALUE) return;
  if (g_shape_start == g_start_shape_start && g_shape_end == g_start_shape_end) {
    SetConsoleCursorInfo(g_screen, &g_saved_cursor);
    return;
  }
  CONSOLE_CURSOR_INFO info;
  bool hidden = (g_shape_start & kCursorHidden) != 0;
  int lines = (g_shape_end & 0x1f) - (g_shape_start & 0x1f) + 1;
  if (lines < 1) lines = 1;
  info.dwSize = static_cast<DWORD>(lines * 100 / 8 < 1 ? 1 : (lines * 100 / 8 > 100 ? 100 : lines * 100 / 8));
  info.bVisible = hidden ? FALSE : TRUE;
  SetConsoleCursorInfo(g_screen, &info);
  g_changed_cursor = true;
}

void GiveBack() {
  if (g_changed_input_mode) SetConsoleMode(g_in, g_saved_input_mode);
  g_changed_input_mode = false;
}

// Virtual keys without a character code that the key poll returns, as NUL
// and their scan code; all others are dropped.
bool KnownExtendedKey(WORD virtual_key) {
  switch (virtual_key) {
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_INSERT: case VK_DELETE:
      return true;
    default:
      return virtual_key >= VK_F1 && virtual_key <= VK_F12;
  }
}

}  // namespace

void PlatformSetArguments(int, char**) {}

void PlatformStart() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  g_out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  g_stdin_console = IsConsole(g_in, mode);
  if (g_stdin_console) g_saved_input_mode = mode;
  g_stdout_console = IsConsole(g_out, mode);
  g_have_keyboard = g_stdin_console;
  g_stdin_pipe = !g_stdin_console && GetFileType(g_in) == FILE_TYPE_PIPE;
  if (g_stdin_pipe) {
    std::thread(ReadInputAhead).detach();
    std::unique_lock<std::mutex> hold(g_reader.lock);
    g_reader.changed.wait_for(hold, std::chrono::milliseconds(kFirstAnswerWaitMs),
                              [] { return g_reader.byte != kNoInputYet; });
  }

  SYSTEMTIME now;
  GetLocalTime(&now);
  g_clock.start_monotonic_ms = SteadyMs();
  g_clock.start_ms_of_day =
      ((now.wHour * 60 + now.wMinute) * 60 + now.wSecond) * int64_t{1000} + now.wMilliseconds;

  // The screen is the console, even when standard output is redirected.
  g_screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(g_screen, &info)) {
    g_top = info.srWindow.Top;
    g_left = info.srWindow.Left;
    g_columns = static_cast<int16_t>(info.srWindow.Right - info.srWindow.Left + 1);
    g_rows = static_cast<int16_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (g_rows < 2) g_rows = 2;
    g_start_row = static_cast<int16_t>(info.dwCursorPosition.Y - g_top + 1);
    g_start_column = static_cast<int16_t>(info.dwCursorPosition.X - g_left + 1);
    if (g_start_row < 1 || g_start_row > g_rows) g_start_row = g_rows;
    if (g_start_column < 1 || g_start_column > g_columns) g_start_column = 1;
    GetConsoleCursorInfo(g_screen, &g_saved_cursor);
    int lines = static_cast<int>((g_saved_cursor.dwSize * 8 + 50) / 100);
    if (lines < 1) lines = 1;
    if (lines > 8) lines = 8;
    g_shape_start = g_start_shape_start = static_cast<uint8_t>(8 - lines);
    g_shape_end = g_start_shape_end = 7;
  } else {
    g_screen = INVALID_HANDLE_VALUE;  // no console: a screen of our own, never shown
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
}

std::string PlatformCommandTail() {
  // The command line as the shell wrote it, less the program's name.
  const char* line = GetCommandLineA();
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line && *line != ' ' && *line != '\t') ++line;
  }
  return std::string(line);
}

bool PlatformStdinIsConsole() { return g_stdin_console; }
bool PlatformStdoutIsConsole() { return g_stdout_console; }
// A console window keeps its buffer through a resize, and a console
// program is never stopped: nothing moves the screen under the program.
ScreenChange PlatformScreenChange() { return ScreenChange::kNone; }
bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) {
  if (!g_stdin_console) return;
  if (on) {
    GiveBack();
    return;
  }
  // Ctrl-C is a key; no line editing, no echo.
  DWORD raw = g_saved_input_mode & ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  if (SetConsoleMode(g_in, raw)) g_changed_input_mode = true;
}

uint8_t PlatformVideoMode() { return 3; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) {
  columns = g_columns;
  rows = g_rows;
}

void PlatformCursorPosition(int16_t& row, int16_t& column) {
  row = g_start_row;
  column = g_start_column;
}

void PlatformSetCursorPosition(int16_t row, int16_t column) {
  if (g_screen != INVALID_HANDLE_VALUE) SetConsoleCursorPosition(g_screen, At(row, column));
}

void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = g_shape_start;
  end_line = g_shape_end;
}

void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) {
  g_shape_start = start_line;
  g_shape_end = end_line;
  ApplyCursorShape();
}

void PlatformScrollUp(int16_t top, int16_t bottom) {
  if (g_screen == INVALID_HANDLE_VALUE) return;
  SMALL_RECT area = {g_left, static_cast<SHORT>(g_top + top - 1), static_cast<SHORT>(g_left + g_columns - 1),
                     static_cast<SHORT>(g_top + bottom - 1)};
  CHAR_INFO fill;
  fill.Char.AsciiChar = ' ';
  fill.Attributes = 0x07;
  COORD destination = {g_left, static_cast<SHORT>(g_top + top - 2)};
  ScrollConsoleScreenBufferA(g_screen, &area, &area, destination, &fill);
}

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  if (g_screen == INVALID_HANDLE_VALUE || count == 0) return;
  DWORD done;
  // Characters go in as cells: a control character is a glyph here, never
  // a command.
  WriteConsoleOutputCharacterA(g_screen, bytes, static_cast<DWORD>(count), At(row, column), &done);
  FillConsoleOutputAttribute(g_screen, 0x07, static_cast<DWORD>(count), At(row, column), &done);
}

void PlatformWriteStdout(const char* bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(g_out, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) return;
    bytes += written;
    count -= written;
  }
}

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(g_clock, SteadyMs(), hour, minute, second, hundredth);
}

int PlatformReadKey(std::string& key) {
  if (!g_have_keyboard) return kNoKey;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(g_in, &waiting)) return kEndOfInput;
    if (waiting == 0) return kNoKey;
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputA(g_in, &record, 1, &read) || read == 0) return kEndOfInput;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    char character = event.uChar.AsciiChar;
    if (character != 0) {
      key.assign(1, character);
      return kKeyRead;
    }
    if (KnownExtendedKey(event.wVirtualKeyCode)) {
      key.assign(1, '\0');
      key.push_back(static_cast<char>(event.wVirtualScanCode));
      return kKeyRead;
    }
  }
}

void PlatformWaitForKey() {
  std::string key;
  while (PlatformReadKey(key) == kNoKey) PlatformAwaitInput(1000);
}

void PlatformDiscardKeys() {
  if (g_have_keyboard) FlushConsoleInputBuffer(g_in);
}

int PlatformReadInputByte() {
  if (!g_stdin_pipe) {
    unsigned char byte;
    DWORD read = 0;
    if (!ReadFile(g_in, &byte, 1, &read, nullptr) || read == 0) return kEndOfInput;
    return byte;
  }
  std::lock_guard<std::mutex> hold(g_reader.lock);
  int byte = g_reader.byte;
  if (byte >= 0) {
    g_reader.byte = kNoInputYet;
    g_reader.changed.notify_all();
  }
  return byte;
}

void PlatformAwaitInput(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  if (g_stdin_console) {
    WaitForSingleObject(g_in, static_cast<DWORD>(milliseconds));
    return;
  }
  if (!g_stdin_pipe) return;  // a file or device is always ready
  std::unique_lock<std::mutex> hold(g_reader.lock);
  g_reader.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                            [] { return g_reader.byte != kNoInputYet; });
}

void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  PlatformAwaitInput(DayClockMsUntil(g_clock, SteadyMs(), hundredth_of_day));
}

void PlatformSleep(int32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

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

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring FromCodePage(const std::string& text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string ToCodePage(const std::u16string& text) {
  std::wstring wide = Wide(text);
  int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

// The watched name as the user typed it, from the command line in UTF-16:
// the name the program got came through the ANSI code page, which has no
// room for every character a file name may hold.
std::wstring TypedWideName(const std::string& name) {
  const wchar_t* line = GetCommandLineW();
  std::wstring fallback = FromCodePage(name);
  return Wide(TypedName(std::u16string(line, line + wcslen(line)), name, ToCodePage,
                        std::u16string(fallback.begin(), fallback.end())));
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

}  // namespace

int16_t PlatformFileAttributes(const std::string& path) {
  if (path.empty()) return -1;
  static std::string probed;
  static std::wstring wide;
  if (path != probed) {
    probed = path;
    wide = ProbePathFor(TypedWideName(path));
  }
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

void PlatformExit(uint8_t code) {
  GiveBack();
  ExitProcess(code);
}
