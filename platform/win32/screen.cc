#include "platform/win32/screen.h"

#include <string>
#include <vector>

#include "platform/cell-width.h"
#include "platform/platform.h"
#include "platform/win32/input.h"
#include "platform/win32/text.h"

namespace win32 {
namespace {

// The program's screen is the console's window, a view of part of its
// screen buffer; rows and columns are the window's, buffer coordinates are
// the console's (0-based).
struct Geometry {
  SHORT top = 0, left = 0;         // the window's place in the screen buffer
  int16_t columns = 80, rows = 25;  // the window's size: the screen's W and H
  SHORT buffer_width = 80, buffer_height = 25;  // the screen buffer's size
  // The cursor as the program is to take it: where it stood at start, and
  // after a resize where the program's last text ended.
  int16_t cursor_row = 1, cursor_column = 1;
  COORD text_end = {0, 0};  // where the console's cursor was last put: the end of the last text
};
// Cells written next to each other on one row, not yet handed to the
// console: a redraw's pieces go in as one write. Each console call is a
// round trip to the console's host, which wakes the program under Wine.
struct PendingCells {
  int16_t row = 0, column = 0;
  std::string bytes;  // empty: none pending
};
struct Screen {
  HANDLE buffer = INVALID_HANDLE_VALUE;  // the console's screen buffer (CONOUT$), or none
  // Standard output is the console: the program draws on it. Otherwise its
  // geometry is only read, and its view, cursor and cells are left alone.
  bool drawn = false;
  Geometry at;                           // the window in it, and where the program's text is
  PendingCells cells;                    // written by the program, not yet by the console
  bool follow_pending = false;           // the console's cursor is still to follow the text to
  COORD follow_to = {0, 0};
  // The program has waited since the size was last looked for: a resize
  // can only have come since then, so it is looked for once a pass.
  bool may_have_resized = false;
  // The size is to be read at the next look: at the start (a resize
  // before the console reported them), after the program's own scroll,
  // or when a read made for another reason showed a change.
  bool read_next = true;
  int16_t passes_unread = 0;  // looks since the size was last read
};
Screen g_screen;

COORD At(int16_t row, int16_t column) {
  const Geometry& g = g_screen.at;
  return COORD{static_cast<SHORT>(g.left + column - 1), static_cast<SHORT>(g.top + row - 1)};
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
  if (SetConsoleWindowInfo(g_screen.buffer, TRUE, &view)) info.srWindow = view;
}

// The window, the buffer and the cursor as the console has them now, the
// view first brought to the cursor.
void TakeGeometry(CONSOLE_SCREEN_BUFFER_INFO& info) {
  if (g_screen.drawn) BringViewToCursor(info);
  Geometry& g = g_screen.at;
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

// Do the window and the buffer in info differ in size from the geometry
// taken? The user resized the window, or ran "mode con"; the console may
// have wrapped the buffer's lines again, carrying its cursor with the text.
bool SizeDiffers(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const Geometry& g = g_screen.at;
  int height = info.srWindow.Bottom - info.srWindow.Top + 1;
  return info.srWindow.Right - info.srWindow.Left + 1 != g.columns || (height < 2 ? 2 : height) != g.rows ||
         info.dwSize.X != g.buffer_width || info.dwSize.Y != g.buffer_height;
}

// Every console call is a round trip to the console's host, so the size
// is not read at every pass where the console reports the resizes of its
// buffer (window input, records read by the key poll): there it is read
// after such a record, at the start, after the program's own scroll, and
// at every kPassesPerWindowRead-th pass. The console reports no change of
// the window alone (its height in a buffer taller than it, its width in
// one wider). That moves none of the program's cells, which lie in the
// buffer, so the redraws in between stay right; the window's new size and
// place are taken at that later pass, the view brought to the text (a
// change of the window alone in the last passes before the end is not
// seen by the end's line ends, which place by the window taken). Where
// the input is not the console, or its mode not the program's, the size is
// read at every pass.
constexpr int16_t kPassesPerWindowRead = 10;

bool SizeToBeRead() {
  Screen& s = g_screen;
  bool record = TakeResizeRecord();
  if (InputAnnouncesResizes() && !record && !s.read_next && ++s.passes_unread < kPassesPerWindowRead) return false;
  s.read_next = false;
  s.passes_unread = 0;
  return true;
}

// The console's own cursor, hidden while the program runs, is kept at the
// end of the program's last text: the console carries it along when it
// wraps its lines again on a resize, and so tells where the text went. It
// is not moved while the user has the view elsewhere, which would bring the
// view back.
void FollowText(COORD end) {
  Geometry& g = g_screen.at;
  if (end.X == g.text_end.X && end.Y == g.text_end.Y) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(g_screen.buffer, &info)) return;
  if (SizeDiffers(info)) g_screen.read_next = true;
  if (end.Y < info.srWindow.Top || end.Y > info.srWindow.Bottom) return;
  if (SetConsoleCursorPosition(g_screen.buffer, end)) g.text_end = end;
}

// The cells gathered as console cells and written with their attribute in
// one call, where each byte is one cell: a single-byte code page, or UTF-8
// without wide characters. Otherwise the characters and the attribute go
// in two calls, the console placing each wide character in two cells. The
// characters are converted here, in the code page the texts were made in:
// the console's own conversion asks it for its code page at every write,
// one more round trip each time.
void WritePendingCells() {
  PendingCells& p = g_screen.cells;
  if (p.bytes.empty()) return;
  DWORD done;
  const char* bytes = p.bytes.data();
  size_t count = p.bytes.size();
  COORD at = At(p.row, p.column);
  // Characters go in as cells: a control character is a glyph here, never
  // a command. In UTF-8 a character's bytes are not one cell each: it is
  // written as one cell and blanks, so the console's cursor stays with the
  // program's.
  bool utf8 = TextCodePage() == CP_UTF8;
  std::wstring cells = utf8 ? Wide(Utf8Cells(p.bytes)) : TextDoubleByte() ? std::wstring() : FromCodePage(p.bytes);
  if (cells.size() == count) {
    std::vector<CHAR_INFO> row(count);
    for (size_t i = 0; i < count; ++i) {
      row[i].Char.UnicodeChar = cells[i];
      row[i].Attributes = kPlainAttribute;
    }
    SMALL_RECT to = {at.X, at.Y, static_cast<SHORT>(at.X + static_cast<SHORT>(count) - 1), at.Y};
    WriteConsoleOutputW(g_screen.buffer, row.data(), COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &to);
  } else {
    if (utf8) {
      WriteConsoleOutputCharacterW(g_screen.buffer, cells.data(), static_cast<DWORD>(cells.size()), at, &done);
    } else {
      WriteConsoleOutputCharacterA(g_screen.buffer, bytes, static_cast<DWORD>(count), at, &done);
    }
    FillConsoleOutputAttribute(g_screen.buffer, kPlainAttribute, static_cast<DWORD>(count), at, &done);
  }
  int16_t end = static_cast<int16_t>(p.column + static_cast<int16_t>(count));
  g_screen.follow_to = At(p.row, end > g_screen.at.columns ? g_screen.at.columns : end);
  g_screen.follow_pending = true;
  p.bytes.clear();
}

// A UTF-8 byte that continues a character.
bool Continues(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// Can bytes written at column over part of the cells gathered join them,
// the row ending as if each had been written in turn? In a single-byte
// code page always; in UTF-8 where no character of the gathered cells is
// cut, nor begun before the new bytes and ended in them; never in a
// double-byte code page, where a trail byte may look like any letter.
bool CanOverlay(int16_t column, const char* bytes, size_t count) {
  const PendingCells& p = g_screen.cells;
  if (TextCodePage() != CP_UTF8) return !TextDoubleByte();
  size_t start = static_cast<size_t>(column - p.column);
  size_t end = start + count;
  if (Continues(bytes[0])) return false;
  if (start < p.bytes.size() && Continues(p.bytes[start])) return false;
  return end >= p.bytes.size() || !Continues(p.bytes[end]);
}

// The console brought up to date: the cells written, its cursor at the end
// of the text.
void Settle() {
  WritePendingCells();
  if (!g_screen.follow_pending) return;
  g_screen.follow_pending = false;
  FollowText(g_screen.follow_to);
}

// One row of the buffer, all its columns, blank in attribute 07h.
void BlankBufferRow(SHORT y) {
  DWORD done;
  DWORD width = static_cast<DWORD>(g_screen.at.buffer_width);
  FillConsoleOutputCharacterW(g_screen.buffer, L' ', width, COORD{0, y}, &done);
  FillConsoleOutputAttribute(g_screen.buffer, kPlainAttribute, width, COORD{0, y}, &done);
}

bool RowIsBlank(SHORT y) {
  std::wstring text(static_cast<size_t>(g_screen.at.buffer_width), L' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(g_screen.buffer, text.data(), static_cast<DWORD>(text.size()), COORD{0, y},
                                   &read))
    return false;
  return text.find_first_not_of(L' ', 0) >= read;
}

// Where rows lie below the window, it moves down over one of them, as the
// console itself scrolls: the window's top line goes into the scrollback
// and nothing is dropped. The last row goes down with the window, and the
// row it leaves is the blank line scrolled in.
bool MoveWindowDown() {
  Geometry& g = g_screen.at;
  SHORT last = static_cast<SHORT>(g.top + g.rows - 1);
  if (last + 1 >= g.buffer_height) return false;
  SMALL_RECT view = {g.left, static_cast<SHORT>(g.top + 1), static_cast<SHORT>(g.left + g.columns - 1),
                     static_cast<SHORT>(last + 1)};
  if (!SetConsoleWindowInfo(g_screen.buffer, TRUE, &view)) return false;
  g.top = static_cast<SHORT>(g.top + 1);
  SMALL_RECT row = {0, last, static_cast<SHORT>(g.buffer_width - 1), last};
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = kPlainAttribute;
  COORD below = {0, static_cast<SHORT>(last + 1)};
  if (!ScrollConsoleScreenBufferW(g_screen.buffer, &row, nullptr, below, &fill)) {
    BlankBufferRow(static_cast<SHORT>(last + 1));
  }
  return true;
}

// At the buffer's end, with its last row blank: a line feed written there
// scrolls the whole buffer as the console's own output does. Under a
// pseudo console (Windows Terminal), whose buffer is the window, only this
// brings the line leaving the top into the terminal's own scrollback.
bool LineFeedAtTheEnd() {
  Geometry& g = g_screen.at;
  SHORT last = static_cast<SHORT>(g.top + g.rows - 1);
  DWORD mode = 0;
  if (last != g.buffer_height - 1 || !GetConsoleMode(g_screen.buffer, &mode) ||
      !(mode & ENABLE_PROCESSED_OUTPUT) || !RowIsBlank(last))
    return false;
  COORD text_end = g.text_end;
  if (!SetConsoleCursorPosition(g_screen.buffer, COORD{0, last})) return false;
  DWORD written = 0;
  bool fed = WriteConsoleW(g_screen.buffer, L"\n", 1, &written, nullptr) && written == 1;
  // The text went up one row, and its end with it.
  g.text_end = COORD{0, last};
  FollowText(COORD{text_end.X, static_cast<SHORT>(text_end.Y > 0 ? text_end.Y - 1 : 0)});
  return fed;
}

}  // namespace

// The screen is the console, even when standard output is redirected; it
// is drawn on only when standard output is the console.
HANDLE StartScreen(bool drawn) {
  g_screen.drawn = drawn;
  g_screen.buffer = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_screen.buffer != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(g_screen.buffer, &info)) {
    TakeGeometry(info);
  } else {
    g_screen.buffer = INVALID_HANDLE_VALUE;  // no console: a screen of our own, never shown
  }
  return g_screen.buffer;
}

// The window and the buffer may be resized under the program. The geometry
// is then read again, and the cursor where the console has carried the end
// of the program's text.
bool TakeResize() {
  if (!g_screen.may_have_resized) return false;
  g_screen.may_have_resized = false;
  Settle();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_screen.buffer == INVALID_HANDLE_VALUE || !SizeToBeRead() ||
      !GetConsoleScreenBufferInfo(g_screen.buffer, &info) || !SizeDiffers(info))
    return false;
  TakeGeometry(info);
  return true;
}

void ScreenSize(int16_t& columns, int16_t& rows) {
  columns = g_screen.at.columns;
  rows = g_screen.at.rows;
}

void CursorPosition(int16_t& row, int16_t& column) {
  row = g_screen.at.cursor_row;
  column = g_screen.at.cursor_column;
}

void SetCursorPosition(int16_t row, int16_t column) {
  if (g_screen.buffer == INVALID_HANDLE_VALUE || !g_screen.drawn) return;
  Settle();
  SetConsoleCursorPosition(g_screen.buffer, At(row, column));
}

void SettleScreen() {
  g_screen.may_have_resized = true;
  if (g_screen.buffer != INVALID_HANDLE_VALUE && g_screen.drawn) Settle();
}

// Scrolls the window's rows top..bottom up by one, whole buffer rows (a
// buffer wider than its window moves its text right of the window too).
// The window's own scroll (from its top row) goes as the console scrolls:
// the window moves down where the buffer has rows below it; at the buffer's
// end a line feed does it where the last row is blank; otherwise the
// buffer's rows above the window go up with it, so that the line leaves
// the window into the scrollback and only the buffer's oldest line is
// dropped. The rows below the scrolled ones, the last row included, stay.
void ScrollUp(int16_t top, int16_t bottom) {
  if (g_screen.buffer == INVALID_HANDLE_VALUE || !g_screen.drawn) return;
  Settle();
  g_screen.read_next = true;  // the console may have moved its window along
  const Geometry& g = g_screen.at;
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
  fill.Attributes = kPlainAttribute;
  SMALL_RECT moved = {0, static_cast<SHORT>(first + 1), right, last};
  SMALL_RECT clip = {0, first, right, last};
  if (ScrollConsoleScreenBufferW(g_screen.buffer, &moved, &clip, COORD{0, first}, &fill)) return;
  // Refused: the rows are moved one by one instead.
  std::vector<CHAR_INFO> row(static_cast<size_t>(g.buffer_width));
  COORD size = {g.buffer_width, 1};
  for (SHORT y = static_cast<SHORT>(first + 1); y <= last; ++y) {
    SMALL_RECT from = {0, y, right, y};
    if (!ReadConsoleOutputW(g_screen.buffer, row.data(), size, COORD{0, 0}, &from)) break;
    SMALL_RECT to = {0, static_cast<SHORT>(y - 1), right, static_cast<SHORT>(y - 1)};
    WriteConsoleOutputW(g_screen.buffer, row.data(), size, COORD{0, 0}, &to);
  }
  BlankBufferRow(last);
}

// A write next to the cells gathered on their row joins them; one that
// lies over them from their first column on (a row's blanks, then its text
// from the same column) is laid over them, so that the row's final content
// goes to the console in one write.
void WriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  if (g_screen.buffer == INVALID_HANDLE_VALUE || !g_screen.drawn || count == 0) return;
  PendingCells& p = g_screen.cells;
  if (!p.bytes.empty()) {
    int16_t pending_end = static_cast<int16_t>(p.column + static_cast<int16_t>(p.bytes.size()));
    bool over = row == p.row && column >= p.column && column < pending_end && CanOverlay(column, bytes, count);
    if (over) {
      size_t start = static_cast<size_t>(column - p.column);
      size_t kept = p.bytes.size() > start + count ? p.bytes.size() - start - count : 0;
      p.bytes = p.bytes.substr(0, start) + std::string(bytes, count) + p.bytes.substr(p.bytes.size() - kept);
      return;
    }
    if (row != p.row || column != pending_end) WritePendingCells();
  }
  if (p.bytes.empty()) {
    p.row = row;
    p.column = column;
  }
  p.bytes.append(bytes, count);
}

}  // namespace win32
