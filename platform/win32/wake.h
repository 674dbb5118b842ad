// The wake room: the one wake-up that a look-up's late answer sends into
// the program's waits for input, so that the answer is taken as soon as it
// comes rather than at the next redraw. An auto-reset event: set while no
// wait runs, it ends the next wait at once; the wait it ends takes it, so a
// wake-up is never missed and never ends more than one wait.
#pragma once

#include <windows.h>

namespace win32 {

// Makes the event; before any thread that may set it is started.
void MakeWakeEvent();
// Ends the wait running now, or else the next one. Safe on any thread.
void SendWakeUp();
// Waits up to the milliseconds for the handle (none: nullptr) to be
// signalled, or for the wake-up; true when the wake-up ended the wait.
bool AwaitInputOrWakeUp(HANDLE input, DWORD milliseconds);

}  // namespace win32
