#include "services/console.h"

#include <algorithm>
#include <cstdio>

#include "platform/error-and-exit-codes.h"
#include "platform/platform.h"

namespace {

struct Console {
  int16_t columns = 80, rows = 25;
  int16_t row = 1, column = 1;  // the logical cursor on the screen
  int16_t output_column = 1;    // redirected output's own column counter
  bool redirected = false;
  bool scroll_pending = false;  // started (or taken over again) on the last row
  bool screen_touched = false;  // written to or cursor moved
  // A row read with CursorRow names a line of text: when the window scrolls
  // afterwards, MoveCursor to that row follows the line, which now stands
  // row_shift rows higher. So a status line that wraps at the bottom of the
  // window is redrawn in place instead of scrolling the window each time.
  // When the screen is taken over again or resized, the row last named (by
  // CursorRow or MoveCursor) is mapped to where its line goes on.
  int32_t row_shift = 0;
  int16_t named_row = 1;
  bool clear_pending = false;   // blank rows clear_from to clear_to first
  int16_t clear_from = 1, clear_to = 1;
  // Where the text drawn before the last MoveCursor ended (row 0: nothing
  // to clear). Blanks printed after the move clear the screen through
  // there, so that nothing of a longer text drawn there before stays when a
  // shorter one follows (a status line that loses a digit or a row).
  int16_t drawn_end_row = 0, drawn_end_column = 1;
  uint8_t shape_start = 6, shape_end = 7;
  bool break_check = true;
};
Console g_console;

// The cursor is hidden from the first write or move on; a start on the
// last row gives up that row by scrolling the window once.
void TouchScreen() {
  Console& c = g_console;
  if (!c.screen_touched) {
    c.screen_touched = true;
    PlatformSetCursorShape(static_cast<uint8_t>(c.shape_start | kCursorHidden), c.shape_end);
  }
  if (c.scroll_pending) {
    c.scroll_pending = false;
    PlatformScrollUp(1, static_cast<int16_t>(c.rows - 1));
  }
}

// The last row is never scrolled and a line end never moves onto it.
void ScreenLineEnd() {
  Console& c = g_console;
  c.column = 1;
  if (c.row >= c.rows) c.row = static_cast<int16_t>(c.rows - 1);
  if (c.row == c.rows - 1) {
    PlatformScrollUp(1, static_cast<int16_t>(c.rows - 1));
    ++c.row_shift;
    if (c.drawn_end_row > 0) --c.drawn_end_row;
  } else {
    c.row = static_cast<int16_t>(c.row + 1);
  }
}

bool DoesNotFit(size_t length, int16_t column) {
  return column != 1 && static_cast<int64_t>(length) > g_console.columns - (column - 1);
}

void PrintToOutput(const std::string& text, bool line_end) {
  Console& c = g_console;
  std::string bytes;
  if (DoesNotFit(text.size(), c.output_column)) {
    bytes += "\r\n";
    c.output_column = 1;
  }
  for (char character : text) {
    if (c.output_column > c.columns) {
      bytes += "\r\n";
      c.output_column = 1;
    }
    bytes.push_back(character);
    ++c.output_column;
  }
  if (line_end) {
    bytes += "\r\n";
    c.output_column = 1;
  }
  PlatformWriteStdout(bytes.data(), bytes.size());
}

// Blanks the screen from the cursor to where the text drawn before the
// last move ended; the cursor stays.
void ClearThroughDrawnEnd() {
  Console& c = g_console;
  int16_t end_row = std::min(c.drawn_end_row, c.rows);
  int16_t row = c.row, column = c.column;
  c.drawn_end_row = 0;
  for (; row <= end_row; ++row, column = 1) {
    int16_t to = row < end_row ? c.columns : std::min<int16_t>(static_cast<int16_t>(c.drawn_end_column - 1), c.columns);
    if (column > to) continue;
    std::string blanks(static_cast<size_t>(to - column + 1), ' ');
    PlatformWriteCells(row, column, blanks.data(), blanks.size());
  }
}

void PrintToScreen(const std::string& text, bool line_end) {
  Console& c = g_console;
  TouchScreen();
  if (DoesNotFit(text.size(), c.column)) ScreenLineEnd();
  size_t done = 0;
  while (done < text.size()) {
    if (c.column > c.columns) ScreenLineEnd();
    size_t room = static_cast<size_t>(c.columns - c.column + 1);
    size_t run = std::min(room, text.size() - done);
    PlatformWriteCells(c.row, c.column, text.data() + done, run);
    done += run;
    c.column = static_cast<int16_t>(c.column + static_cast<int16_t>(run));  // W + 1 at most
  }
  if (c.drawn_end_row > 0 && !text.empty() && text.find_first_not_of(' ') == std::string::npos)
    ClearThroughDrawnEnd();
  if (line_end) ScreenLineEnd();
}

// The cursor position at start, or when the screen is taken over again: a
// start on the last row gives that row up at the first output.
void TakeCursorPosition() {
  Console& c = g_console;
  PlatformCursorPosition(c.row, c.column);
  if (c.column > c.columns) c.column = c.columns;
  if (c.row >= c.rows) {
    c.row = static_cast<int16_t>(c.rows - 1);
    c.scroll_pending = true;
  }
}

// Follows a change of the screen under the program. Taken over again, the
// output goes on where the cursor now stands (on the next line if that one
// is taken); resized, the status line's rows are found again from where the
// text ended and blanked, so that no stale copy stays below. Given up, the
// output becomes a stream of lines, as into a file.
void FollowScreen() {
  Console& c = g_console;
  ScreenChange change = PlatformScreenChange();
  if (change == ScreenChange::kNone) return;
  c.drawn_end_row = 0;
  bool was_screen = !c.redirected;
  // The rows of the last status line, less one, and the cells from its
  // start to where its text ended.
  int32_t span = c.row - (c.named_row - c.row_shift);
  int32_t cells = span * c.columns + (c.column - 1);
  c.redirected = !PlatformStdoutIsConsole();
  PlatformScreenSize(c.columns, c.rows);
  if (c.redirected) {
    if (was_screen) c.output_column = 1;  // the give-back ended the line
    return;
  }
  c.scroll_pending = false;
  if (change == ScreenChange::kResized && was_screen) {
    int16_t row, column;
    PlatformCursorPosition(row, column);
    row = std::clamp<int16_t>(row, 1, c.rows);
    // A terminal that rewraps its lines keeps the cursor after the text's
    // last cell, which now stands cells from its start at the new width:
    // the text took that many rows. One that crops them leaves the rows.
    if (span >= 0 && cells >= 0 && (column - 1) == cells % c.columns) span = (cells - (column - 1)) / c.columns;
    int16_t first = static_cast<int16_t>(std::max<int32_t>(1, row - std::max<int32_t>(span, 0)));
    c.clear_from = first;
    c.clear_to = row;
    c.clear_pending = true;
    TakeCursorPosition();
    // On the last row: the window scrolls once to free the row above it.
    if (c.scroll_pending && first > 1) --first;
    c.row_shift = c.named_row - std::min<int16_t>(first, static_cast<int16_t>(c.rows - 1));
  } else {
    TakeCursorPosition();
    if (c.column > 1 && !c.scroll_pending) ScreenLineEnd();
    c.row_shift = c.named_row - c.row;
  }
}

void Print(const std::string& text, bool line_end) {
  FollowScreen();
  if (g_console.redirected) {
    PrintToOutput(text, line_end);
  } else {
    PrintToScreen(text, line_end);
  }
}

struct ErrorMessageEntry {
  RunTimeError number;
  const char* message;
};

constexpr ErrorMessageEntry kErrorMessages[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kTypeMismatch, "Type mismatch"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kDeviceIoError, "Device I/O error"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
};

const char* ErrorMessage(int16_t number) {
  for (const ErrorMessageEntry& entry : kErrorMessages) {
    if (entry.number == number) return entry.message;
  }
  return "Unprintable error";
}

// The program's code segment, as the report gives it; each raising place
// is an offset in it.
constexpr unsigned kCodeSegment = 0x1a3c;
constexpr int32_t kPauseBeforeKeyMs = 500;

}  // namespace

void ConsoleStart() {
  Console& c = g_console;
  c = Console();
  PlatformStart();
  c.break_check = PlatformBreakCheck();
  PlatformSetBreakCheck(false);
  PlatformCursorShape(c.shape_start, c.shape_end);
  PlatformScreenSize(c.columns, c.rows);
  TakeCursorPosition();
  c.redirected = !PlatformStdoutIsConsole();
}

void PrintText(const std::string& text) { Print(text, false); }
void PrintLine(const std::string& text) { Print(text, true); }
void PrintNumber(int16_t n) { PrintText(NumberText(n)); }

std::string NumberText(int16_t n) {
  int32_t value = n;  // -32768 has no 16-bit magnitude
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(value < 0 ? -value : value);
  text.push_back(' ');
  return text;
}

int16_t CursorRow() {
  FollowScreen();
  Console& c = g_console;
  c.row_shift = 0;
  // A pending wrap: the row that the next character will use.
  if (c.column <= c.columns) {
    c.named_row = c.row;
  } else {
    c.named_row = c.row >= c.rows - 1 ? static_cast<int16_t>(c.rows - 1) : static_cast<int16_t>(c.row + 1);
  }
  return c.named_row;
}

void MoveCursor(int16_t row, int16_t column) {
  FollowScreen();
  Console& c = g_console;
  // A row read before the window scrolled or was resized may lie past its
  // present bottom: it is mapped into the window below.
  if (row < 1 || (row > c.rows && c.row_shift == 0) || column < 1 || column > c.columns)
    ReportRunTimeError(kIllegalFunctionCall, ErrorPlace::kMoveCursor);
  if (c.clear_pending) {
    c.clear_pending = false;
    std::string blank_row = std::string(static_cast<size_t>(c.columns), ' ');
    for (int16_t r = c.clear_from; r <= c.clear_to; ++r)
      PlatformWriteCells(r, 1, blank_row.data(), blank_row.size());
  }
  TouchScreen();
  c.named_row = row;
  if (c.redirected) {
    c.row = std::min(row, c.rows);
    c.column = column;
    return;
  }
  c.drawn_end_row = c.row;
  c.drawn_end_column = c.column;
  c.row = static_cast<int16_t>(std::clamp<int32_t>(row - c.row_shift, 1, c.rows));
  c.column = column;
}

std::string Blanks(int16_t n) {
  if (n < 0) ReportRunTimeError(kIllegalFunctionCall, ErrorPlace::kBlanks);
  return std::string(static_cast<size_t>(n), ' ');
}

void PlaceVisibleCursor() {
  const Console& c = g_console;
  if (!c.screen_touched) return;
  int16_t column = c.column > c.columns ? c.columns : c.column;
  PlatformSetCursorPosition(c.row, column);
}

void GiveBackBreakCheck() { PlatformSetBreakCheck(g_console.break_check); }

void EndProgram() {
  const Console& c = g_console;
  PlaceVisibleCursor();
  if (c.screen_touched) PlatformSetCursorShape(c.shape_start, c.shape_end);
  GiveBackBreakCheck();
  PlatformExit(kExitTimeRanOut);
}

void ReportRunTimeError(int16_t number, ErrorPlace place) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", kCodeSegment, static_cast<unsigned>(place));
  std::string line = std::string(ErrorMessage(number)) + " in " + "module " + "TARVO10 " +
                     " at address " + address;
  if (g_console.redirected) {
    std::string bytes = "\r\n" + line + "\r\n";
    PlatformWriteStdout(bytes.data(), bytes.size());
  } else {
    // On the screen the report goes through the screen writer, so that the
    // cursor left at the end is the one the report leaves.
    PrintLine("");
    PrintLine(line);
  }
  if (PlatformStdinIsConsole() && PlatformStdoutIsConsole()) {
    PrintLine("");
    PrintText("Hit any key to return to system");
    PlatformSleep(kPauseBeforeKeyMs);
    PlatformDiscardKeys();
    PlatformWaitForKey();
    PrintLine("");
  }
  EndProgram();
}
