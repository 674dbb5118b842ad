#include "platform/posix/screen.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/output.h"
#include "platform/posix/terminal.h"
#include "platform/terminal-codes.h"

namespace posix {
namespace {

struct Screen {
  bool utf8 = false;            // the text's bytes are UTF-8
  bool locale_loaded = false;   // the locale was loaded for the characters' widths
  uint8_t shape_start = kUnderlineStart, shape_end = kUnderlineEnd;  // the cursor's scan lines
  std::string bytes;  // one call's controls and text, made here and then queued
  bool drawn = false;   // something was drawn since the take-over
  bool hidden = false;  // the program's cursor is hidden
};
Screen g_screen;

// Moves the terminal's cursor. Where the row it stands on is not known, the
// move is relative: up with CUU, down with line feeds (which scroll at the
// bottom, as the rows below may not exist yet), then to the column.
void MoveRealCursor(std::string& bytes, int16_t row, int16_t column) {
  const KnownCursor& c = TheCursor();
  if (c.real_row == row && c.real_column == column) return;
  if (c.relative) {
    if (row < c.real_row) term::AppendCursorUp(bytes, c.real_row - row);
    for (int down = row - c.real_row; down > 0; --down) bytes += '\n';
    if (column == 1) {
      bytes += '\r';
    } else {
      term::AppendCursorToColumn(bytes, column);
    }
  } else {
    term::AppendCursorTo(bytes, row, column);
  }
  NoteRealCursor(row, column);
}

void StartDrawing(std::string& bytes) {
  Screen& s = g_screen;
  if (s.drawn) return;
  s.drawn = true;
  bytes += term::kNormalRendition;
}

// The locale is loaded only for the first text beyond ASCII, the only one
// whose characters' widths it is needed for: loading it costs the start
// more than the whole rest of it.
void LoadLocaleFor(const char* bytes, size_t count) {
  Screen& s = g_screen;
  if (s.locale_loaded || !s.utf8) return;
  for (size_t i = 0; i < count; ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) continue;
    s.locale_loaded = true;
    setlocale(LC_CTYPE, "");
    s.utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    return;
  }
}

// Blanks are erased rather than written, so that a terminal that rewraps
// its lines on a resize counts them as no text; the cursor stays.
void EraseCells(std::string& bytes, int16_t column, size_t count) {
  const Terminal& t = TheTerminal();
  if (column + static_cast<int>(count) > t.columns) {
    bytes += term::kEraseToEndOfLine;
  } else {
    term::AppendEraseCells(bytes, static_cast<int>(count));
  }
}

// A call's bytes, made in one reused string: the drawing comes by the
// second, and need not cost an allocation each time.
std::string& NewBytes() {
  g_screen.bytes.clear();
  return g_screen.bytes;
}

}  // namespace

bool DrawnSinceTakeOver() { return g_screen.drawn; }

bool CursorHidden() { return g_screen.hidden; }

void ForgetDrawing() { g_screen.drawn = false; }

void StartScreen() { g_screen.utf8 = term::LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")); }

void SetCursor(int16_t row, int16_t column) {
  PlaceVisibleCursor(row, column);
  if (g_screen.hidden || !g_screen.drawn) return;
  std::string& bytes = NewBytes();
  MoveRealCursor(bytes, row, column);
  QueueDrawing(bytes);
}

void CursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = g_screen.shape_start;
  end_line = g_screen.shape_end;
}

// The shape's scan lines are kept, but a terminal's cursor style is the
// user's own: only its visibility follows the shape.
void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  g_screen.shape_start = start_line;
  g_screen.shape_end = end_line;
  bool hide = (start_line & kCursorHidden) != 0;
  if (hide == g_screen.hidden) return;
  std::string& bytes = NewBytes();
  if (hide) {
    bytes += term::kHideCursor;
  } else {
    if (g_screen.drawn) MoveRealCursor(bytes, TheCursor().cursor_row, TheCursor().cursor_column);
    bytes += term::kShowCursor;
  }
  QueueDrawing(bytes);
  g_screen.hidden = hide;
}

void ScrollUp(int16_t top, int16_t bottom) {
  std::string& bytes = NewBytes();
  StartDrawing(bytes);
  const KnownCursor& c = TheCursor();
  if (c.relative) {
    // The window's rows are counted from the cursor: the line it stands on
    // is now called one row higher, and the next line down is made by a
    // line feed when the text gets there.
    NoteRealCursor(static_cast<int16_t>(c.real_row - 1), c.real_column);
  } else {
    term::AppendScrollUp(bytes, top, bottom);
    NoteRealCursor(1, 1);
  }
  QueueDrawing(bytes);
}

void WriteCells(int16_t row, int16_t column, const char* text, size_t count) {
  const Terminal& t = TheTerminal();
  if (count == 0) return;
  std::string& bytes = NewBytes();
  StartDrawing(bytes);
  MoveRealCursor(bytes, row, column);
  if (std::string_view(text, count).find_first_not_of(' ') == std::string_view::npos) {
    EraseCells(bytes, column, count);
    QueueDrawing(bytes);
    return;
  }
  LoadLocaleFor(text, count);
  term::AppendVisibleCells(bytes, text, count, g_screen.utf8);
  QueueDrawing(bytes);
  int column_after = column + static_cast<int>(count);
  // At the right margin terminals differ in how they hold the wrap: let the
  // next write position the cursor afresh. Counted from the cursor, the row
  // is kept: a move up or to a column ends a pending wrap on the same row.
  const int16_t real_column = static_cast<int16_t>(column_after > t.columns ? 0 : column_after);
  NoteRealCursor(real_column == 0 && !TheCursor().relative ? 0 : row, real_column);
}

}  // namespace posix
