#include "services/console.h"

#include <algorithm>
#include <cstdio>

#include "platform/error-and-exit-codes.h"
#include "platform/platform.h"
#include "services/line-following.h"

namespace {

struct Console {
  int16_t columns = 80, rows = 25;
  LineFollowing line;  // the logical cursor and the line it follows
  bool redirected = false;
  bool screen_touched = false;  // written to or cursor moved
  // Where the text drawn before the last MoveCursor ended (row 0: nothing
  // to clear). Blanks printed after the move clear the screen through
  // there, so that nothing of a longer text drawn there before stays when a
  // shorter one follows (a status line that loses a digit or a row).
  int16_t drawn_end_row = 0, drawn_end_column = 1;
  uint8_t shape_start = kUnderlineStart, shape_end = kUnderlineEnd;
  bool break_check = true;
};
Console g_console;

// The screen's size. A line is drawn at most 32 766 columns wide, so that
// the column after its last one (where a pending wrap stands) is still a
// 16-bit column: on a wider window the last column stays unused.
constexpr int16_t kWidestLine = 32766;
void ReadScreenSize() {
  Console& c = g_console;
  PlatformScreenSize(c.columns, c.rows);
  c.columns = std::min(c.columns, kWidestLine);
}

// The cursor is hidden from the first write or move on; a start on the
// last row gives up that row by scrolling the window once.
void TouchScreen() {
  Console& c = g_console;
  if (!c.screen_touched) {
    c.screen_touched = true;
    PlatformSetCursorShape(static_cast<uint8_t>(c.shape_start | kCursorHidden), c.shape_end);
  }
  if (TakePendingScroll(c.line)) PlatformScrollUp(1, static_cast<int16_t>(c.rows - 1));
}

// The last row is never scrolled and a line end never moves onto it.
void ScreenLineEnd() {
  Console& c = g_console;
  if (FollowLineEnd(c.line, c.rows)) {
    PlatformScrollUp(1, static_cast<int16_t>(c.rows - 1));
    if (c.drawn_end_row > 0) --c.drawn_end_row;
  }
}

bool DoesNotFit(size_t length, int16_t column) {
  return column != 1 && static_cast<int64_t>(length) > g_console.columns - (column - 1);
}

void PrintToOutput(const std::string& text, bool line_end) {
  Console& c = g_console;
  std::string bytes;
  bytes.reserve(text.size() + 4);  // one allocation, not one each time it fills
  if (DoesNotFit(text.size(), c.line.output_column)) {
    bytes += "\r\n";
    c.line.output_column = 1;
  }
  for (char character : text) {
    if (c.line.output_column > c.columns) {
      bytes += "\r\n";
      c.line.output_column = 1;
    }
    bytes.push_back(character);
    ++c.line.output_column;
  }
  if (line_end) {
    bytes += "\r\n";
    c.line.output_column = 1;
  }
  PlatformWriteStdout(bytes.data(), bytes.size());
}

// Blanks the screen from the cursor to where the text drawn before the
// last move ended; the cursor stays.
void ClearThroughDrawnEnd() {
  Console& c = g_console;
  int16_t end_row = std::min(c.drawn_end_row, c.rows);
  int16_t row = c.line.row, column = c.line.column;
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
  LineFollowing& line = c.line;
  if (DoesNotFit(text.size(), line.column)) ScreenLineEnd();
  size_t done = 0;
  while (done < text.size()) {
    if (line.column > c.columns) ScreenLineEnd();
    size_t room = static_cast<size_t>(c.columns - line.column + 1);
    size_t run = std::min(room, text.size() - done);
    PlatformWriteCells(line.row, line.column, text.data() + done, run);
    done += run;
    line.column = static_cast<int16_t>(line.column + static_cast<int16_t>(run));  // W + 1 at most
  }
  if (c.drawn_end_row > 0 && !text.empty() && text.find_first_not_of(' ') == std::string::npos)
    ClearThroughDrawnEnd();
  if (line_end) ScreenLineEnd();
}

// Follows a change of the screen under the program: the output goes on
// where PlaceOutput puts it.
void FollowScreen() {
  Console& c = g_console;
  ScreenChange change = PlatformScreenChange();
  if (change == ScreenChange::kNone) return;
  c.drawn_end_row = 0;
  ScreenFound found{};
  found.why = change == ScreenChange::kResized ? Placing::kResized : Placing::kRetaken;
  found.was_screen = !c.redirected;
  found.columns_before = c.columns;
  c.redirected = !PlatformStdoutIsConsole();
  found.is_screen = !c.redirected;
  ReadScreenSize();
  found.columns = c.columns;
  found.rows = c.rows;
  if (found.is_screen) PlatformCursorPosition(found.cursor_row, found.cursor_column);
  Placement placed = PlaceOutput(c.line, found);
  c.line = placed.line;
  if (placed.scroll_window) PlatformScrollUp(1, static_cast<int16_t>(c.rows - 1));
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
    {kPrinterOutOfPaper, "Out of paper"},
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
  ReadScreenSize();
  ScreenFound found{};
  found.why = Placing::kStart;
  found.columns_before = found.columns = c.columns;
  found.rows = c.rows;
  PlatformCursorPosition(found.cursor_row, found.cursor_column);
  c.line = PlaceOutput(c.line, found).line;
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
  return NameRow(c.line, c.columns, c.rows);
}

void MoveCursor(int16_t row, int16_t column) {
  FollowScreen();
  Console& c = g_console;
  // A row read before the window scrolled or was resized may lie past its
  // present bottom: it is mapped into the window below.
  if (row < 1 || (row > c.rows && c.line.row_shift == 0) || column < 1 || column > c.columns)
    ReportRunTimeError(kIllegalFunctionCall, ErrorPlace::kMoveCursor);
  int16_t clear_from, clear_to;
  if (TakeRowsToClear(c.line, clear_from, clear_to)) {
    std::string blank_row = std::string(static_cast<size_t>(c.columns), ' ');
    for (int16_t r = clear_from; r <= clear_to; ++r)
      PlatformWriteCells(r, 1, blank_row.data(), blank_row.size());
  }
  TouchScreen();
  if (!c.redirected) {
    c.drawn_end_row = c.line.row;
    c.drawn_end_column = c.line.column;
  }
  FollowMove(c.line, row, column, c.rows, c.redirected);
}

std::string Blanks(int16_t n) {
  if (n < 0) ReportRunTimeError(kIllegalFunctionCall, ErrorPlace::kBlanks);
  return std::string(static_cast<size_t>(n), ' ');
}

void PlaceVisibleCursor() {
  const Console& c = g_console;
  if (!c.screen_touched) return;
  int16_t column = c.line.column > c.columns ? c.columns : c.line.column;
  PlatformSetCursorPosition(c.line.row, column);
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
