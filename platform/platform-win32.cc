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
#include "platform/day-clock.h"
#include "platform/platform.h"
#include "platform/typed-name.h"
#include "platform/windows-probe.h"

namespace {

// The console control handler runs on a thread of its own: what it reads is
// either written before it is installed or atomic, and the console is given
// back once, by whichever end comes first.
HANDLE g_in = INVALID_HANDLE_VALUE;
HANDLE g_out = INVALID_HANDLE_VALUE;
HANDLE g_screen = INVALID_HANDLE_VALUE;  // the console's screen buffer, or none
bool g_stdin_console = false;
bool g_stdout_console = false;
bool g_no_input = false;  // no standard input at all (a detached process, a service)
DWORD g_saved_input_mode = 0;
CONSOLE_CURSOR_INFO g_saved_cursor = {25, TRUE};
std::atomic<bool> g_changed_input_mode{false};
std::atomic<bool> g_changed_cursor{false};
std::atomic_flag g_given_back = ATOMIC_FLAG_INIT;
UINT g_code_page = CP_ACP;  // the code page of the program's texts
std::string g_stdout;       // redirected output not yet written

void FlushOutput() {
  const char* bytes = g_stdout.data();
  size_t count = g_stdout.size();
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(g_out, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) break;
    bytes += written;
    count -= written;
  }
  g_stdout.clear();
}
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
      if (!g_given_back.test_and_set()) {
        if (g_changed_input_mode) SetConsoleMode(g_in, g_saved_input_mode);
        if (g_changed_cursor) SetConsoleCursorInfo(g_screen, &g_saved_cursor);
      }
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

// The input mode as found, at the end or when break checking is given back.
void GiveBackInputMode() {
  if (g_changed_input_mode.exchange(false)) SetConsoleMode(g_in, g_saved_input_mode);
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

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring FromCodePage(const std::string& text) {
  int length = MultiByteToWideChar(g_code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(g_code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string ToCodePage(const std::u16string& text) {
  std::wstring wide = Wide(text);
  int length = WideCharToMultiByte(g_code_page, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(g_code_page, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length,
                      nullptr, nullptr);
  return bytes;
}

// The command line in UTF-16, less the program's name: taken once, and
// converted once to the code page the console shows.
std::u16string WideCommandTail() {
  const wchar_t* line = GetCommandLineW();
  return CommandTailOf(std::u16string(line, line + wcslen(line)));
}

// The user may have scrolled the view away from the cursor: the screen is
// anchored at the cursor, so the view is brought there first (the cursor
// on its last row, as the console itself does when one types).
void BringViewToCursor(CONSOLE_SCREEN_BUFFER_INFO& info) {
  SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  SHORT y = info.dwCursorPosition.Y;
  if (y >= info.srWindow.Top && y <= info.srWindow.Bottom) return;
  SMALL_RECT view = info.srWindow;
  view.Top = static_cast<SHORT>(y - height + 1 < 0 ? 0 : y - height + 1);
  view.Bottom = static_cast<SHORT>(view.Top + height - 1);
  if (SetConsoleWindowInfo(g_screen, TRUE, &view)) info.srWindow = view;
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
  // Started without standard handles: no keyboard at all, so the wait runs
  // to its end instead of reading the missing input as ended.
  DWORD input_type = g_in == nullptr || g_in == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(g_in);
  g_no_input = input_type == FILE_TYPE_UNKNOWN;
  g_stdin_pipe = !g_stdin_console && input_type == FILE_TYPE_PIPE;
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
    BringViewToCursor(info);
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
    // A cursor hidden at start (by a run that was killed, say) is part of
    // the shape found: the normal end gives it back hidden, the exit with a
    // code sets its own visible shape.
    if (!g_saved_cursor.bVisible) g_shape_start = g_start_shape_start |= kCursorHidden;
    if (UINT code_page = GetConsoleOutputCP(); code_page != 0) g_code_page = code_page;
  } else {
    g_screen = INVALID_HANDLE_VALUE;  // no console: a screen of our own, never shown
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
}

std::string PlatformCommandTail() {
  // The command line as the shell wrote it, less the program's name, in the
  // code page the console shows.
  static const std::string tail = ToCodePage(WideCommandTail());
  return tail;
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
    GiveBackInputMode();
    return;
  }
  // Ctrl-C is a key; no line editing, no echo; and keys come as key
  // records, not as the escape sequences of virtual terminal input (which a
  // shell may have left on), where an arrow would begin with Esc.
  DWORD raw = g_saved_input_mode &
              ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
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

// Scrolls the window's rows top..bottom up by one. Where the window's top
// row is scrolled away, the buffer's rows above it go up with it, so that
// the line leaves the window into the scrollback and only the oldest line of
// the buffer is dropped, as when the console itself scrolls. The destination
// stays inside the buffer (row 0 at least) and the clip rectangle keeps the
// rows below alone, the last row of the window included.
void PlatformScrollUp(int16_t top, int16_t bottom) {
  if (g_screen == INVALID_HANDLE_VALUE) return;
  SHORT first = top == 1 ? SHORT{0} : static_cast<SHORT>(g_top + top - 1);
  SHORT last = static_cast<SHORT>(g_top + bottom - 1);
  SHORT left = g_left, right = static_cast<SHORT>(g_left + g_columns - 1);
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = 0x07;
  DWORD done;
  if (first >= last) {
    // One row: scrolling it is blanking it.
    FillConsoleOutputCharacterW(g_screen, L' ', static_cast<DWORD>(g_columns), COORD{left, last}, &done);
    FillConsoleOutputAttribute(g_screen, 0x07, static_cast<DWORD>(g_columns), COORD{left, last}, &done);
    return;
  }
  SMALL_RECT moved = {left, static_cast<SHORT>(first + 1), right, last};
  SMALL_RECT clip = {left, first, right, last};
  if (ScrollConsoleScreenBufferW(g_screen, &moved, &clip, COORD{left, first}, &fill)) return;
  // Refused: the window's rows are moved one by one instead.
  std::vector<CHAR_INFO> row(static_cast<size_t>(g_columns));
  COORD size = {static_cast<SHORT>(g_columns), 1};
  for (SHORT y = static_cast<SHORT>(g_top + top); y <= last; ++y) {
    SMALL_RECT from = {left, y, right, y};
    if (!ReadConsoleOutputW(g_screen, row.data(), size, COORD{0, 0}, &from)) break;
    SMALL_RECT to = {left, static_cast<SHORT>(y - 1), right, static_cast<SHORT>(y - 1)};
    WriteConsoleOutputW(g_screen, row.data(), size, COORD{0, 0}, &to);
  }
  FillConsoleOutputCharacterW(g_screen, L' ', static_cast<DWORD>(g_columns), COORD{left, last}, &done);
  FillConsoleOutputAttribute(g_screen, 0x07, static_cast<DWORD>(g_columns), COORD{left, last}, &done);
}

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  if (g_screen == INVALID_HANDLE_VALUE || count == 0) return;
  DWORD done;
  // Characters go in as cells: a control character is a glyph here, never
  // a command. In UTF-8 a character's bytes are not one cell each: it is
  // written as one cell and blanks, so the console's cursor stays with the
  // program's.
  if (g_code_page == CP_UTF8) {
    std::u16string cells = Utf8Cells(std::string(bytes, count));
    std::wstring wide = Wide(cells);
    WriteConsoleOutputCharacterW(g_screen, wide.data(), static_cast<DWORD>(wide.size()), At(row, column), &done);
  } else {
    WriteConsoleOutputCharacterA(g_screen, bytes, static_cast<DWORD>(count), At(row, column), &done);
  }
  FillConsoleOutputAttribute(g_screen, 0x07, static_cast<DWORD>(count), At(row, column), &done);
}

// Redirected output is gathered and written when the program next waits,
// reads or probes: one write a redraw.
void PlatformWriteStdout(const char* bytes, size_t count) { g_stdout.append(bytes, count); }

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(g_clock, SteadyMs(), hour, minute, second, hundredth);
}

int PlatformReadKey(std::string& key) {
  FlushOutput();
  if (!g_stdin_console) return kNoKey;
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
  if (g_stdin_console) FlushConsoleInputBuffer(g_in);
}

int PlatformReadInputByte() {
  FlushOutput();
  if (g_no_input) return kNoInputYet;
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
  FlushOutput();
  if (milliseconds <= 0) return;
  if (g_stdin_console) {
    WaitForSingleObject(g_in, static_cast<DWORD>(milliseconds));
    return;
  }
  if (g_no_input) {
    Sleep(static_cast<DWORD>(milliseconds));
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

void PlatformSleep(int32_t milliseconds) {
  FlushOutput();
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

}  // namespace

int16_t PlatformFileAttributes(const std::string& path) {
  FlushOutput();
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

// Every look-up here answers within its call.
bool PlatformFileAnswerWaiting() { return false; }

void PlatformExit(uint8_t code) {
  FlushOutput();
  if (!g_given_back.test_and_set()) GiveBackInputMode();
  ExitProcess(code);
}
