#include "platform/win32/cursor.h"

#include <atomic>

#include "platform/platform.h"

namespace win32 {
namespace {

// The console control handler reads screen and saved, set before it is
// installed, and changed, which is atomic.
struct Cursor {
  HANDLE screen = INVALID_HANDLE_VALUE;     // the console's screen buffer, or none
  CONSOLE_CURSOR_INFO saved = {25, TRUE};   // the console's cursor as found
  uint8_t start_line = kUnderlineStart, end_line = kUnderlineEnd;  // the shape the program last set
  // The shape the cursor found at start reads as: setting it gives back
  // the console's own cursor exactly.
  uint8_t found_start_line = kUnderlineStart, found_end_line = kUnderlineEnd;
  std::atomic<bool> changed{false};         // the cursor is no longer as found
};
Cursor g_cursor;

// The scan lines of a DOS cursor shape as the console's cursor size, out of
// a cell of 8 lines; the shape found at start gives back the console's own
// cursor exactly.
void ApplyCursorShape() {
  Cursor& c = g_cursor;
  if (c.screen == INVALID_HANDLE_VALUE) return;
  if (c.start_line == c.found_start_line && c.end_line == c.found_end_line) {
    SetConsoleCursorInfo(c.screen, &c.saved);
    return;
  }
  CONSOLE_CURSOR_INFO info;
  bool hidden = (c.start_line & kCursorHidden) != 0;
  int lines = (c.end_line & 0x1f) - (c.start_line & 0x1f) + 1;
  if (lines < 1) lines = 1;
  info.dwSize = static_cast<DWORD>(lines * 100 / 8 < 1 ? 1 : (lines * 100 / 8 > 100 ? 100 : lines * 100 / 8));
  info.bVisible = hidden ? FALSE : TRUE;
  SetConsoleCursorInfo(c.screen, &info);
  c.changed = true;
}

}  // namespace

void StartCursor(HANDLE screen) {
  Cursor& c = g_cursor;
  c.screen = screen;
  GetConsoleCursorInfo(screen, &c.saved);
  int lines = static_cast<int>((c.saved.dwSize * 8 + 50) / 100);
  if (lines < 1) lines = 1;
  if (lines > 8) lines = 8;
  c.start_line = c.found_start_line = static_cast<uint8_t>(8 - lines);
  c.end_line = c.found_end_line = 7;
  // A cursor hidden at start (by a run that was killed, say) is part of
  // the shape found: the normal end gives it back hidden, the exit with a
  // code sets its own visible shape.
  if (!c.saved.bVisible) c.start_line = c.found_start_line |= kCursorHidden;
}

void CursorShape(uint8_t& start_line, uint8_t& end_line) {
  start_line = g_cursor.start_line;
  end_line = g_cursor.end_line;
}

void SetCursorShape(uint8_t start_line, uint8_t end_line) {
  g_cursor.start_line = start_line;
  g_cursor.end_line = end_line;
  ApplyCursorShape();
}

void GiveBackCursor() {
  if (g_cursor.changed) SetConsoleCursorInfo(g_cursor.screen, &g_cursor.saved);
}

}  // namespace win32
