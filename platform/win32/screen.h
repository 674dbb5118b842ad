// The screen room: the console's window as the program's text screen, its
// geometry, scrolling, cells and cursor position. The console's own cursor
// is kept at the end of the program's last text, so that a resize that
// wraps the buffer's lines again tells where the text went.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace win32 {

// Opens the console's screen buffer and takes its geometry; returns it, or
// INVALID_HANDLE_VALUE without a console. Not drawn (standard output is not
// the console): its view, cursor and cells are never touched.
HANDLE StartScreen(bool drawn);
// Has the window or the buffer been resized? If so, the geometry is taken
// again. Where the console reports its buffer's resizes in the input, the
// size is read only after such a report and now and then (see screen.cc).
bool TakeResize();
void ScreenSize(int16_t& columns, int16_t& rows);
void CursorPosition(int16_t& row, int16_t& column);
void SetCursorPosition(int16_t row, int16_t column);
void ScrollUp(int16_t top, int16_t bottom);
// Cells next to each other on a row are gathered and written as one, when
// the program next waits, probes, scrolls, places the cursor or ends.
void WriteCells(int16_t row, int16_t column, const char* bytes, size_t count);
// The program is about to wait: the cells gathered are written, the
// console's cursor follows the text, and the next pass looks for a resize.
void SettleScreen();

}  // namespace win32
