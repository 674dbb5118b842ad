// The screen room: the program's drawing turned into the terminal's
// controls, handed to the output room. Where the row the cursor
// stands on is not known, the moves are relative to it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace posix {

// Reads from the environment whether the text is UTF-8.
void StartScreen();

// Whether something was drawn since the terminal was taken (the give-back
// then restores the rendition), and whether the program's cursor is
// hidden (the give-back shows it).
bool DrawnSinceTakeOver();
bool CursorHidden();
// The terminal is no longer ours: what was drawn on it is not ours either.
void ForgetDrawing();

void SetCursor(int16_t row, int16_t column);
void CursorShape(uint8_t& start_line, uint8_t& end_line);
void SetCursorShape(uint8_t start_line, uint8_t end_line);
void ScrollUp(int16_t top, int16_t bottom);
void WriteCells(int16_t row, int16_t column, const char* bytes, size_t count);

}  // namespace posix
