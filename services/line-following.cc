#include "services/line-following.h"

#include <algorithm>

namespace {

// The terminal's cursor becomes the logical one. A cursor on the last row
// gives that row up at the first output; one past the last column stands
// in it.
void TakeCursor(LineFollowing& line, const ScreenFound& found) {
  line.row = found.cursor_row;
  line.column = found.cursor_column;
  if (line.column > found.columns) line.column = found.columns;
  if (line.row >= found.rows) {
    line.row = static_cast<int16_t>(found.rows - 1);
    line.scroll_pending = true;
  }
}

// Resized: a terminal that rewraps its lines keeps the cursor after the
// text's last cell, which now stands `cells` from its start at the new
// width: the text took that many rows. One that crops them leaves the rows.
// The rows from the line's first to the cursor's are blanked at the next
// move, so that no stale copy stays below.
void PlaceAfterResize(LineFollowing& line, const LineFollowing& before, const ScreenFound& found) {
  // The rows of the last line, less one, and the cells from its start to
  // where its text ended.
  int32_t span = before.row - (before.named_row - before.row_shift);
  int32_t cells = span * found.columns_before + (before.column - 1);
  int16_t row = std::clamp<int16_t>(found.cursor_row, 1, found.rows);
  int16_t column = found.cursor_column;
  if (span >= 0 && cells >= 0 && (column - 1) == cells % found.columns)
    span = (cells - (column - 1)) / found.columns;
  int16_t first = static_cast<int16_t>(std::max<int32_t>(1, row - std::max<int32_t>(span, 0)));
  line.clear_from = first;
  line.clear_to = row;
  line.clear_pending = true;
  TakeCursor(line, found);
  // On the last row: the window scrolls once to free the row above it.
  if (line.scroll_pending && first > 1) --first;
  line.row_shift = line.named_row - std::min<int16_t>(first, static_cast<int16_t>(found.rows - 1));
}

}  // namespace

Placement PlaceOutput(const LineFollowing& before, const ScreenFound& found) {
  Placement placed{before};
  LineFollowing& line = placed.line;
  if (found.why == Placing::kStart) {
    line = LineFollowing();
    TakeCursor(line, found);
    return placed;
  }
  if (!found.is_screen) {
    if (found.was_screen) line.output_column = 1;  // the give-back ended the line
    return placed;
  }
  line.scroll_pending = false;
  if (found.why == Placing::kResized && found.was_screen) {
    PlaceAfterResize(line, before, found);
  } else {
    TakeCursor(line, found);
    if (line.column > 1 && !line.scroll_pending) placed.scroll_window = FollowLineEnd(line, found.rows);
    line.row_shift = line.named_row - line.row;
  }
  return placed;
}

bool FollowLineEnd(LineFollowing& line, int16_t rows) {
  line.column = 1;
  if (line.row >= rows) line.row = static_cast<int16_t>(rows - 1);
  if (line.row == rows - 1) {
    ++line.row_shift;  // the named line went up with the window
    return true;
  }
  line.row = static_cast<int16_t>(line.row + 1);
  return false;
}

int16_t NameRow(LineFollowing& line, int16_t columns, int16_t rows) {
  line.row_shift = 0;
  if (line.column <= columns) {
    line.named_row = line.row;
  } else {
    line.named_row = line.row >= rows - 1 ? static_cast<int16_t>(rows - 1) : static_cast<int16_t>(line.row + 1);
  }
  return line.named_row;
}

bool TakeRowsToClear(LineFollowing& line, int16_t& from, int16_t& to) {
  if (!line.clear_pending) return false;
  line.clear_pending = false;
  from = line.clear_from;
  to = line.clear_to;
  return true;
}

bool TakePendingScroll(LineFollowing& line) {
  if (!line.scroll_pending) return false;
  line.scroll_pending = false;
  return true;
}

void FollowMove(LineFollowing& line, int16_t row, int16_t column, int16_t rows, bool redirected) {
  line.named_row = row;
  line.column = column;
  if (redirected) {
    line.row = std::min(row, rows);
    return;
  }
  line.row = static_cast<int16_t>(std::clamp<int32_t>(row - line.row_shift, 1, rows));
}
