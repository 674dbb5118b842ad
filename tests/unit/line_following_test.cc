// The console's line-following: where the output goes on at the start,
// after a take-over and after a resize, and that a move to the named row
// then lands on that line's row and blanks the left rows once.
#include <string>

#include <gtest/gtest.h>

#include "services/line-following.h"

namespace {

// A line last named at row `line_row` (row_shift 0), with the cursor where
// its text ended.
LineFollowing LineAt(int16_t line_row, int16_t row, int16_t column) {
  LineFollowing line;
  line.named_row = line_row;
  line.row = row;
  line.column = column;
  line.output_column = 9;
  return line;
}

struct Expected {
  int16_t row, column;
  int16_t line_row;  // named_row - row_shift: where the named line stands now
  bool scroll_pending;
  int16_t clear_from, clear_to;  // 0, 0: nothing to blank
  bool scroll_window;
  int16_t output_column;
};

struct Case {
  const char* what;
  LineFollowing before;
  ScreenFound found;
  Expected expected;
};

ScreenFound Found(Placing why, int16_t columns_before, int16_t columns, int16_t rows, int16_t cursor_row,
                  int16_t cursor_column) {
  return ScreenFound{why, true, true, columns_before, columns, rows, cursor_row, cursor_column};
}

ScreenFound Stream(Placing why, bool was_screen, bool is_screen) {
  return ScreenFound{why, was_screen, is_screen, 80, 80, 25, 12, 7};
}

// The status line "Press (Esc) or Create () in 5 Sec(s) ... " is 41 cells.
const Case kCases[] = {
    {"start on the last row: that row is given up at the first output", {},
     Found(Placing::kStart, 80, 80, 25, 25, 1), {24, 1, 1, true, 0, 0, false, 1}},
    {"start past the last column: the cursor stands in it", {},
     Found(Placing::kStart, 80, 80, 25, 5, 90), {5, 80, 1, false, 0, 0, false, 1}},
    {"take-over after the shell printed, at the start of a line", LineAt(4, 4, 42),
     Found(Placing::kRetaken, 80, 80, 25, 12, 1), {12, 1, 12, false, 0, 0, false, 9}},
    {"take-over after the shell printed, inside a line: the next one", LineAt(4, 4, 42),
     Found(Placing::kRetaken, 80, 80, 25, 12, 7), {13, 1, 13, false, 0, 0, false, 9}},
    {"take-over inside the window's bottom line: the window scrolls now", LineAt(4, 4, 42),
     Found(Placing::kRetaken, 80, 80, 25, 24, 5), {24, 1, 24, false, 0, 0, true, 9}},
    {"take-over on the last row: that row is given up at the first output", LineAt(4, 4, 42),
     Found(Placing::kRetaken, 80, 80, 25, 25, 7), {24, 7, 24, true, 0, 0, false, 9}},
    {"a resize while a stream, back on the screen: as a take-over", LineAt(4, 4, 42),
     {Placing::kResized, false, true, 80, 80, 25, 12, 7}, {13, 1, 13, false, 0, 0, false, 9}},
    {"given up: the output becomes a stream at its first column", LineAt(4, 4, 42),
     Stream(Placing::kRetaken, true, false), {4, 42, 4, false, 0, 0, false, 1}},
    {"still a stream: its column stays", LineAt(4, 4, 42), Stream(Placing::kResized, false, false),
     {4, 42, 4, false, 0, 0, false, 9}},
    {"a span of one row, cropped to 40 columns", LineAt(8, 8, 42),
     Found(Placing::kResized, 80, 40, 25, 8, 40), {8, 40, 8, false, 8, 8, false, 9}},
    {"a span of one row, rewrapped onto two at 40 columns", LineAt(8, 8, 42),
     Found(Placing::kResized, 80, 40, 25, 9, 2), {9, 2, 8, false, 8, 9, false, 9}},
    {"a span of three rows, rewrapped onto two at 80 columns", LineAt(20, 22, 11),
     Found(Placing::kResized, 40, 80, 25, 21, 11), {21, 11, 20, false, 20, 21, false, 9}},
    {"a span of two rows after the window scrolled under it",
     {.row = 22, .column = 2, .named_row = 23, .row_shift = 2, .output_column = 9},
     Found(Placing::kResized, 40, 40, 25, 22, 2), {22, 2, 21, false, 21, 22, false, 9}},
    {"a window that shrank under a one-row line: onto the last row", LineAt(20, 20, 42),
     Found(Placing::kResized, 80, 80, 10, 10, 42), {9, 42, 9, true, 10, 10, false, 9}},
    {"a window that shrank under a two-row line: the window scrolls once", LineAt(19, 20, 2),
     Found(Placing::kResized, 40, 40, 10, 10, 2), {9, 2, 8, true, 9, 10, false, 9}},
    {"a cursor past the window's last column after a resize", LineAt(8, 8, 42),
     Found(Placing::kResized, 80, 40, 25, 8, 80), {8, 40, 8, false, 8, 8, false, 9}},
    {"a cursor below the window after a resize", LineAt(8, 8, 42),
     Found(Placing::kResized, 80, 80, 25, 30, 5), {24, 5, 24, true, 25, 25, false, 9}},
};

TEST(LineFollowing, PlacesTheOutputAfterAStartATakeOverOrAResize) {
  for (const Case& c : kCases) {
    Placement placed = PlaceOutput(c.before, c.found);
    const LineFollowing& line = placed.line;
    const Expected& e = c.expected;
    EXPECT_EQ(line.row, e.row) << c.what;
    EXPECT_EQ(line.column, e.column) << c.what;
    EXPECT_EQ(line.named_row - line.row_shift, e.line_row) << c.what;
    EXPECT_EQ(line.scroll_pending, e.scroll_pending) << c.what;
    EXPECT_EQ(placed.scroll_window, e.scroll_window) << c.what;
    EXPECT_EQ(line.output_column, e.output_column) << c.what;

    // The redraw that follows: a move to the named row lands on the line,
    // and the rows the placing left are blanked at that move only.
    LineFollowing next = line;
    int16_t from = 0, to = 0;
    bool cleared = TakeRowsToClear(next, from, to);
    EXPECT_EQ(cleared, e.clear_from != 0) << c.what;
    if (cleared) {
      EXPECT_EQ(from, e.clear_from) << c.what;
      EXPECT_EQ(to, e.clear_to) << c.what;
    }
    FollowMove(next, line.named_row, 1, c.found.rows, !c.found.is_screen);
    if (c.found.is_screen) {
      int16_t now = static_cast<int16_t>(e.line_row < 1 ? 1 : e.line_row > c.found.rows ? c.found.rows : e.line_row);
      EXPECT_EQ(next.row, now) << c.what;
    }
    EXPECT_FALSE(TakeRowsToClear(next, from, to)) << c.what << ": blanked again at the next move";
  }
}

// A line end at the window's bottom scrolls it, and the named line goes up
// with it; a row named with a pending wrap is the one the next character
// will use.
TEST(LineFollowing, LineEndsAndNamedRowsKeepTheRule) {
  struct Step {
    const char* what;
    int16_t row, column;
    int16_t named;    // what NameRow gives
    bool scrolls;     // the line end that follows
    int16_t line_row; // and then named_row - row_shift
  } const cases[] = {
      {"inside the window", 5, 10, 5, false, 5},
      {"the window's bottom row", 24, 10, 24, true, 23},
      {"a pending wrap inside the window", 5, 81, 6, false, 6},
      {"a pending wrap on the bottom row", 24, 81, 24, true, 23},
      {"the last row", 25, 10, 25, true, 24},
  };
  for (const Step& s : cases) {
    LineFollowing line;
    line.row = s.row;
    line.column = s.column;
    line.row_shift = 7;
    EXPECT_EQ(NameRow(line, 80, 25), s.named) << s.what;
    EXPECT_EQ(FollowLineEnd(line, 25), s.scrolls) << s.what;
    EXPECT_EQ(line.column, 1) << s.what;
    EXPECT_LE(line.row, 24) << s.what;
    EXPECT_EQ(line.named_row - line.row_shift, s.line_row) << s.what;
  }
}

}  // namespace
