// The known cursor: where the program's cursor is (the visible one) and
// where the terminal's own cursor stands, as far as it is known. Where the
// cursor stands is asked only of a terminal whose input is ours (the
// keyboard's); otherwise the screen is drawn relative to where the cursor
// stood at the take-over: rows count from there, and no question is
// needed. Only the functions below change it; everyone else reads it.
#pragma once

#include <cstdint>

namespace posix {

struct KnownCursor {
  bool relative = true;                   // rows count from where the cursor stood
  int16_t real_row = 0, real_column = 0;  // the terminal's cursor; 0: unknown
  int16_t cursor_row = 1, cursor_column = 1;  // the visible cursor
};

const KnownCursor& TheCursor();

// The program's cursor is at row, column; the terminal's is not moved.
void PlaceVisibleCursor(int16_t row, int16_t column);

// The terminal's cursor now stands at row, column (0: unknown).
void NoteRealCursor(int16_t row, int16_t column);

// The terminal said where its cursor stands: both cursors are there, and
// rows no longer count from it.
void NoteCursorAt(int16_t row, int16_t column);

// Without an answer, rows count from where the cursor stands, taken as
// the last of rows, its column unknown.
void CountRowsFromCursor(int16_t rows);

// Where the terminal's cursor stands is no longer known.
void ForgetCursor();

// The window is now rows by columns: rows still count from the same
// place, within it.
void FitCursorTo(int16_t rows, int16_t columns);

// Puts back what was known before a question whose answer changed nothing.
void KeepCursor(const KnownCursor& known);

}  // namespace posix
