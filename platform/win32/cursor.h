// The cursor room: the console cursor's shape, as the DOS scan lines the
// program sets, and the console's own cursor as found, to be given back.
#pragma once

#include <windows.h>

#include <cstdint>

namespace win32 {

// Reads the console's cursor on the screen buffer, and the shape it is.
void StartCursor(HANDLE screen);
void CursorShape(uint8_t& start_line, uint8_t& end_line);
// Records the shape and shows it on the screen buffer, if there is one.
void SetCursorShape(uint8_t start_line, uint8_t end_line);
// The console's cursor as found, if the program changed it. Safe on the
// console control handler's thread.
void GiveBackCursor();

}  // namespace win32
