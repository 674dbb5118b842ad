#include "platform/posix/screen.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/terminal.h"
#include "platform/terminal-codes.h"

namespace posix {
namespace {

struct Screen {
  bool utf8 = false;            // the text's bytes are UTF-8
  bool locale_loaded = false;   // the locale was loaded for the characters' widths
  uint8_t shape_start = kUnderlineStart, shape_end = kUnderlineEnd;  // the cursor's scan lines
};
Screen g_screen;

// Moves the terminal's cursor. Where the row it stands on is not known, the
// move is relative: up with CUU, down with line feeds (which scroll at the
// bottom, as the rows below may not exist yet), then to the column.
void MoveRealCursor(int16_t row, int16_t column) {
  Terminal& t = TheTerminal();
  const KnownCursor& c = TheCursor();
  if (c.real_row == row && c.real_column == column) return;
  if (c.relative) {
    if (row < c.real_row) term::AppendCursorUp(t.output, c.real_row - row);
    for (int down = row - c.real_row; down > 0; --down) t.output += '\n';
    if (column == 1) {
      t.output += '\r';
    } else {
      term::AppendCursorToColumn(t.output, column);
    }
  } else {
    term::AppendCursorTo(t.output, row, column);
  }
  NoteRealCursor(row, column);
}

void StartDrawing() {
  Terminal& t = TheTerminal();
  if (t.drawn) return;
  t.drawn = true;
  t.output += term::kNormalRendition;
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
void EraseCells(int16_t column, size_t count) {
  Terminal& t = TheTerminal();
  if (column + static_cast<int>(count) > t.columns) {
    t.output += term::kEraseToEndOfLine;
  } else {
    term::AppendEraseCells(t.output, static_cast<int>(count));
  }
}

}  // namespace

void StartScreen() { g_screen.utf8 = term::LocaleIsUtf8(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")); }

void SetCursor(int16_t row, int16_t column) {
  const Terminal& t = TheTerminal();
  PlaceVisibleCursor(row, column);
  if (!t.hidden && t.drawn) MoveRealCursor(row, column);
}

void CursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = g_screen.shape_start;
  end_line = g_screen.shape_end;
}

// The shape's scan lines are kept, but a terminal's cursor style is the
// user's own: only its visibility follows the shape.
void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  Terminal& t = TheTerminal();
  g_screen.shape_start = start_line;
  g_screen.shape_end = end_line;
  bool hide = (start_line & kCursorHidden) != 0;
  if (hide == t.hidden) return;
  if (hide) {
    t.output += term::kHideCursor;
  } else {
    if (t.drawn) MoveRealCursor(TheCursor().cursor_row, TheCursor().cursor_column);
    t.output += term::kShowCursor;
  }
  t.hidden = hide;
}

void ScrollUp(int16_t top, int16_t bottom) {
  Terminal& t = TheTerminal();
  StartDrawing();
  const KnownCursor& c = TheCursor();
  if (c.relative) {
    // The window's rows are counted from the cursor: the line it stands on
    // is now called one row higher, and the next line down is made by a
    // line feed when the text gets there.
    NoteRealCursor(static_cast<int16_t>(c.real_row - 1), c.real_column);
    return;
  }
  term::AppendScrollUp(t.output, top, bottom);
  NoteRealCursor(1, 1);
}

void WriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  Terminal& t = TheTerminal();
  if (count == 0) return;
  StartDrawing();
  MoveRealCursor(row, column);
  if (std::string_view(bytes, count).find_first_not_of(' ') == std::string_view::npos) {
    EraseCells(column, count);
    return;
  }
  LoadLocaleFor(bytes, count);
  term::AppendVisibleCells(t.output, bytes, count, g_screen.utf8);
  int column_after = column + static_cast<int>(count);
  // At the right margin terminals differ in how they hold the wrap: let the
  // next write position the cursor afresh. Counted from the cursor, the row
  // is kept: a move up or to a column ends a pending wrap on the same row.
  const int16_t real_column = static_cast<int16_t>(column_after > t.columns ? 0 : column_after);
  NoteRealCursor(real_column == 0 && !TheCursor().relative ? 0 : row, real_column);
}

}  // namespace posix
