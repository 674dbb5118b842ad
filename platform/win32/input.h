// The input room: standard input, the console's keys and its input mode.
// Input redirected from a pipe is the pipe room's; a file or device is read
// directly.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

// Takes the standard input handle, what it is, and the console's input mode
// as found.
void StartInput();
bool InputIsConsole();
// Break checking off: Ctrl-C is a key, no line editing, no echo, and the
// buffer's resizes reported in the input. On: the input mode as found.
void SetBreakCheck(bool on);
// Does the console put a record in the input at each resize of its buffer?
// Only while the program's own input mode is in force.
bool InputAnnouncesResizes();
// Has the key poll read such a record (or the input been thrown away)
// since the last call?
bool TakeResizeRecord();
// The input mode as found, once, if the program changed it. Safe on the
// console control handler's thread.
void GiveBackInputMode();
// One key waiting on the console, as for PlatformReadKey.
int ReadKey(std::string& key);
void DiscardKeys();
// The next byte of redirected input, as for PlatformReadInputByte.
int ReadInputByte();
// Waits until there is something to read, the time has passed, or
// WakeInputWait is called.
void AwaitInput(int32_t milliseconds);
// Ends the wait for input running now, or else the next one: a look-up's
// late answer is to be taken. Safe on any thread.
void WakeInputWait();

}  // namespace win32
