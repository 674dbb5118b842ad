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
#include "platform/win32/text.h"

namespace {

// The console control handler runs on a thread of its own: what it reads is
// either written before it is installed or atomic, and the console is given
// back once, by whichever end comes first.
HANDLE g_screen = INVALID_HANDLE_VALUE;  // the console's screen buffer, or none
std::atomic_flag g_given_back = ATOMIC_FLAG_INIT;

// The program's screen is the console's window, a view of part of its
// screen buffer; rows and columns are the window's, buffer coordinates are
// the console's (0-based).
struct Geometry {
  SHORT top = 0, left = 0;         // the window's place in the screen buffer
  int16_t columns = 80, rows = 25;  // the window's size: the screen's W and H
  SHORT buffer_width = 80, buffer_height = 25;
  // The cursor as the program is to take it: where it stood at start, and
  // after a resize where the program's last text ended.
  int16_t cursor_row = 1, cursor_column = 1;
  COORD text_end = {0, 0};  // where the console's cursor was last put: the end of the last text
  bool resized = false;     // a change of size seen and not yet reported
};
Geometry g_at;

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

COORD At(int16_t row, int16_t column) {
  return COORD{static_cast<SHORT>(g_at.left + column - 1), static_cast<SHORT>(g_at.top + row - 1)};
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

// The window, the buffer and the cursor as the console has them now, the
// view first brought to the cursor.
void TakeGeometry(CONSOLE_SCREEN_BUFFER_INFO& info) {
  BringViewToCursor(info);
  Geometry& g = g_at;
  g.top = info.srWindow.Top;
  g.left = info.srWindow.Left;
  g.columns = static_cast<int16_t>(info.srWindow.Right - info.srWindow.Left + 1);
  g.rows = static_cast<int16_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
  if (g.rows < 2) g.rows = 2;
  g.buffer_width = info.dwSize.X;
  g.buffer_height = info.dwSize.Y;
  g.text_end = info.dwCursorPosition;
  g.cursor_row = static_cast<int16_t>(info.dwCursorPosition.Y - g.top + 1);
  g.cursor_column = static_cast<int16_t>(info.dwCursorPosition.X - g.left + 1);
  if (g.cursor_row < 1 || g.cursor_row > g.rows) g.cursor_row = g.rows;
  if (g.cursor_column < 1 || g.cursor_column > g.columns) g.cursor_column = 1;
}

// Has the window or the buffer changed size since the geometry was taken?
// The user resized the window, or ran "mode con"; the console may have
// wrapped the buffer's lines again, carrying its cursor with the text.
bool SizeChanged(CONSOLE_SCREEN_BUFFER_INFO& info) {
  if (g_screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(g_screen, &info)) return false;
  const Geometry& g = g_at;
  int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  return info.srWindow.Right - info.srWindow.Left + 1 != g.columns || (height < 2 ? 2 : height) != g.rows ||
         info.dwSize.X != g.buffer_width || info.dwSize.Y != g.buffer_height;
}

// The console's own cursor, hidden while the program runs, is kept at the
// end of the program's last text: the console carries it along when it
// wraps its lines again on a resize, and so tells where the text went. It
// is not moved while the user has the view elsewhere, which would bring the
// view back.
void FollowText(COORD end) {
  Geometry& g = g_at;
  if (end.X == g.text_end.X && end.Y == g.text_end.Y) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g_screen, &info)) return;
  if (end.Y < info.srWindow.Top || end.Y > info.srWindow.Bottom) return;
  if (SetConsoleCursorPosition(g_screen, end)) g.text_end = end;
}

// One row of the buffer, all its columns, blank in attribute 07h.
void BlankBufferRow(SHORT y) {
  DWORD done;
  DWORD width = static_cast<DWORD>(g_at.buffer_width);
  FillConsoleOutputCharacterW(g_screen, L' ', width, COORD{0, y}, &done);
  FillConsoleOutputAttribute(g_screen, 0x07, width, COORD{0, y}, &done);
}

bool RowIsBlank(SHORT y) {
  std::wstring text(static_cast<size_t>(g_at.buffer_width), L' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(g_screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, y}, &read))
    return false;
  return text.find_first_not_of(L' ', 0) >= read;
}

// Where rows lie below the window, it moves down over one of them, as the
// console itself scrolls: the window's top line goes into the scrollback
// and nothing is dropped. The last row goes down with the window, and the
// row it leaves is the blank line scrolled in.
bool MoveWindowDown() {
  Geometry& g = g_at;
  SHORT last = static_cast<SHORT>(g.top + g.rows - 1);
  if (last + 1 >= g.buffer_height) return false;
  SMALL_RECT view = {g.left, static_cast<SHORT>(g.top + 1), static_cast<SHORT>(g.left + g.columns - 1),
                     static_cast<SHORT>(last + 1)};
  if (!SetConsoleWindowInfo(g_screen, TRUE, &view)) return false;
  g.top = static_cast<SHORT>(g.top + 1);
  SMALL_RECT row = {0, last, static_cast<SHORT>(g.buffer_width - 1), last};
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = 0x07;
  if (!ScrollConsoleScreenBufferW(g_screen, &row, nullptr, COORD{0, static_cast<SHORT>(last + 1)}, &fill)) {
    BlankBufferRow(static_cast<SHORT>(last + 1));
  }
  return true;
}

// At the buffer's end, with its last row blank: a line feed written there
// scrolls the whole buffer as the console's own output does. Under a
// pseudo console (Windows Terminal), whose buffer is the window, only this
// brings the line leaving the top into the terminal's own scrollback.
bool LineFeedAtTheEnd() {
  Geometry& g = g_at;
  SHORT last = static_cast<SHORT>(g.top + g.rows - 1);
  DWORD mode = 0;
  if (last != g.buffer_height - 1 || !GetConsoleMode(g_screen, &mode) || !(mode & ENABLE_PROCESSED_OUTPUT) ||
      !RowIsBlank(last))
    return false;
  COORD text_end = g.text_end;
  if (!SetConsoleCursorPosition(g_screen, COORD{0, last})) return false;
  DWORD written = 0;
  bool fed = WriteConsoleW(g_screen, L"\n", 1, &written, nullptr) && written == 1;
  // The text went up one row, and its end with it.
  g.text_end = COORD{0, last};
  FollowText(COORD{text_end.X, static_cast<SHORT>(text_end.Y > 0 ? text_end.Y - 1 : 0)});
  return fed;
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

  // The screen is the console, even when standard output is redirected.
  g_screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(g_screen, &info)) {
    TakeGeometry(info);
    CursorStart(g_screen);
    TextTakeConsoleCodePage();
  } else {
    g_screen = INVALID_HANDLE_VALUE;  // no console: a screen of our own, never shown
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
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Redirected output keeps the width it started with, and its bytes.
  if (!OutputIsConsole() || !SizeChanged(info)) return ScreenChange::kNone;
  TakeGeometry(info);
  return ScreenChange::kResized;
}
bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) { InputSetBreakCheck(on); }

uint8_t PlatformVideoMode() { return 3; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) {
  columns = g_at.columns;
  rows = g_at.rows;
}

void PlatformCursorPosition(int16_t& row, int16_t& column) {
  row = g_at.cursor_row;
  column = g_at.cursor_column;
}

void PlatformSetCursorPosition(int16_t row, int16_t column) {
  if (g_screen != INVALID_HANDLE_VALUE) SetConsoleCursorPosition(g_screen, At(row, column));
}

void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) {
  CursorShape(start_line, end_line);
}

void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) {
  CursorSetShape(start_line, end_line);
}

// Scrolls the window's rows top..bottom up by one, whole buffer rows (a
// buffer wider than its window moves its text right of the window too).
// The window's own scroll (from its top row) goes as the console scrolls:
// the window moves down where the buffer has rows below it; at the buffer's
// end a line feed does it where the last row is blank; otherwise the
// buffer's rows above the window go up with it, so that the line leaves
// the window into the scrollback and only the buffer's oldest line is
// dropped. The rows below the scrolled ones, the last row included, stay.
void PlatformScrollUp(int16_t top, int16_t bottom) {
  if (g_screen == INVALID_HANDLE_VALUE) return;
  const Geometry& g = g_at;
  bool window_scroll = top == 1 && bottom == g.rows - 1;
  if (window_scroll && (MoveWindowDown() || LineFeedAtTheEnd())) return;
  SHORT first = window_scroll ? SHORT{0} : static_cast<SHORT>(g.top + top - 1);
  SHORT last = static_cast<SHORT>(g.top + bottom - 1);
  SHORT right = static_cast<SHORT>(g.buffer_width - 1);
  if (first >= last) {
    BlankBufferRow(last);  // one row: scrolling it is blanking it
    return;
  }
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = 0x07;
  SMALL_RECT moved = {0, static_cast<SHORT>(first + 1), right, last};
  SMALL_RECT clip = {0, first, right, last};
  if (ScrollConsoleScreenBufferW(g_screen, &moved, &clip, COORD{0, first}, &fill)) return;
  // Refused: the rows are moved one by one instead.
  std::vector<CHAR_INFO> row(static_cast<size_t>(g.buffer_width));
  COORD size = {g.buffer_width, 1};
  for (SHORT y = static_cast<SHORT>(first + 1); y <= last; ++y) {
    SMALL_RECT from = {0, y, right, y};
    if (!ReadConsoleOutputW(g_screen, row.data(), size, COORD{0, 0}, &from)) break;
    SMALL_RECT to = {0, static_cast<SHORT>(y - 1), right, static_cast<SHORT>(y - 1)};
    WriteConsoleOutputW(g_screen, row.data(), size, COORD{0, 0}, &to);
  }
  BlankBufferRow(last);
}

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  if (g_screen == INVALID_HANDLE_VALUE || count == 0) return;
  DWORD done;
  // Characters go in as cells: a control character is a glyph here, never
  // a command. In UTF-8 a character's bytes are not one cell each: it is
  // written as one cell and blanks, so the console's cursor stays with the
  // program's.
  if (TextCodePage() == CP_UTF8) {
    std::u16string cells = Utf8Cells(std::string(bytes, count));
    std::wstring wide = Wide(cells);
    WriteConsoleOutputCharacterW(g_screen, wide.data(), static_cast<DWORD>(wide.size()), At(row, column), &done);
  } else {
    WriteConsoleOutputCharacterA(g_screen, bytes, static_cast<DWORD>(count), At(row, column), &done);
  }
  FillConsoleOutputAttribute(g_screen, 0x07, static_cast<DWORD>(count), At(row, column), &done);
  int16_t end = static_cast<int16_t>(column + static_cast<int16_t>(count));
  FollowText(At(row, end > g_at.columns ? g_at.columns : end));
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
