// The start room: the order in which the other rooms take the console at
// start, and the console given back once at the end, by the program's exit
// or by the closing of its window, whichever comes first.
#pragma once

namespace win32 {

// Sets the error mode and starts the rooms: output, input, clock, screen,
// cursor and code page; then installs the console control handler.
void StartRooms();
// The console's input mode as found, unless the control handler has given
// the console back already.
void GiveBackAtExit();

}  // namespace win32
