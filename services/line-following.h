// Where the console's output stands, and how it follows the line of text
// it last named while the window scrolls, is resized or is used by another
// program. Plain values and pure functions: the console does the drawing
// these ask for.
#pragma once

#include <cstdint>

// The rule kept here: named_row - row_shift is, now, the screen row of the
// line last named (by CursorRow or MoveCursor). A row read with CursorRow
// names a line of text: when the window scrolls afterwards, a move to that
// row follows the line, which stands row_shift rows higher. So a status
// line that wraps at the bottom of the window is redrawn in place instead
// of scrolling the window each time. When the screen is taken over again
// or resized, the line is found again and row_shift set to keep the rule.
struct LineFollowing {
  int16_t row = 1, column = 1;  // the logical cursor; column W + 1 is a pending wrap
  int16_t named_row = 1;        // the row last named
  int32_t row_shift = 0;        // rows the window scrolled since, or the line moved
  bool scroll_pending = false;  // started (or taken over again) on the last row:
                                // the window scrolls once at the first output
  bool clear_pending = false;   // the next move blanks rows clear_from to clear_to
  int16_t clear_from = 1, clear_to = 1;
  int16_t output_column = 1;    // redirected output's own column counter
};

// Why the output is placed afresh.
enum class Placing : uint8_t {
  kStart,      // the program starts
  kRetaken,    // the screen is the program's again (another program may have printed)
  kResized,    // the window changed its size
};

// The screen as found when the output is placed.
struct ScreenFound {
  Placing why;
  bool was_screen;  // the output went to the screen until now
  bool is_screen;   // and goes there from now on
  int16_t columns_before;  // the width the last line was drawn at
  int16_t columns, rows;   // the size now
  // The terminal's cursor: after a take-over where the output goes on,
  // after a resize where the last text ended. Read only when is_screen (and
  // at the start).
  int16_t cursor_row, cursor_column;
};

struct Placement {
  LineFollowing line;
  bool scroll_window = false;  // scroll the window once now: the cursor's line is taken
};

// Where the output goes on after the start, a take-over or a resize.
// Taken over again, it goes on at the cursor (on the next line if that one
// is taken). Resized, the last line's rows are found again from where its
// text ended, to be blanked at the next move. Given up (no longer the
// screen), it becomes a stream of lines, as into a file.
Placement PlaceOutput(const LineFollowing& before, const ScreenFound& found);

// A line end on the screen: column 1, and the next row, or the window
// scrolls when the row is its bottom one (true: scroll it). The last row is
// never scrolled and a line end never moves onto it.
bool FollowLineEnd(LineFollowing& line, int16_t rows);

// Names the cursor's row (with a pending wrap, the row the next character
// will use) and returns it.
int16_t NameRow(LineFollowing& line, int16_t columns, int16_t rows);

// Takes the rows a placing left to blank (false: none); they are blanked once.
bool TakeRowsToClear(LineFollowing& line, int16_t& from, int16_t& to);

// Takes the scroll that a start on the last row left for the first output.
bool TakePendingScroll(LineFollowing& line);

// Moves the cursor to a named row: on the screen, to where that row's line
// stands now, kept inside the screen.
void FollowMove(LineFollowing& line, int16_t row, int16_t column, int16_t rows, bool redirected);
