/*
 * Keeps one shared record of the visible cursor and the terminal's own, which the setters
 * overwrite in part or whole without writing to the terminal.
 */
#include "platform/posix/cursor.h"

namespace posix {
namespace {

KnownCursor g_cursor;

}  // namespace

const KnownCursor& TheCursor() { return g_cursor; }

void PlaceVisibleCursor(int16_t row, int16_t column) {
  g_cursor.cursor_row = row;
  g_cursor.cursor_column = column;
}

void NoteRealCursor(int16_t row, int16_t column) {
  g_cursor.real_row = row;
  g_cursor.real_column = column;
}

void NoteCursorAt(int16_t row, int16_t column) {
  KnownCursor& c = g_cursor;
  c.relative = false;
  c.cursor_row = c.real_row = row;
  c.cursor_column = c.real_column = column;
}

void CountRowsFromCursor(int16_t rows) {
  KnownCursor& c = g_cursor;
  c.relative = true;
  c.cursor_row = c.real_row = rows;
  c.cursor_column = 1;
  c.real_column = 0;
}

// The visible cursor and the row origin stay as they were.
void ForgetCursor() { g_cursor.real_row = g_cursor.real_column = 0; }

void FitCursorTo(int16_t rows, int16_t columns) {
  KnownCursor& c = g_cursor;
  if (c.real_row > rows) c.real_row = rows;
  // With rows 24, a real row of 30 was cut to 24 above; an unknown one (0) also gives 24.
  c.cursor_row = c.real_row > 0 ? c.real_row : rows;
  c.cursor_column = c.real_column > 0 && c.real_column <= columns ? c.real_column : 1;
}

// Restores relative too, which NoteCursorAt clears.
void KeepCursor(const KnownCursor& known) { g_cursor = known; }

}  // namespace posix
