#include "platform/win32/start.h"

#include <windows.h>

#include <atomic>

#include "platform/windows-probe.h"
#include "platform/win32/clock.h"
#include "platform/win32/cursor.h"
#include "platform/win32/input.h"
#include "platform/win32/output.h"
#include "platform/win32/screen.h"
#include "platform/win32/text.h"

namespace win32 {
namespace {

// The console control handler runs on a thread of its own: what it reads is
// either written before it is installed or atomic.
struct Start {
  std::atomic_flag given_back = ATOMIC_FLAG_INIT;  // the console has been given back, by either end
};
Start g_start;

// Ctrl-Break (and Ctrl-C, when processed input is on anywhere) does not
// interrupt the program; closing the window gives the console back first.
BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      if (!g_start.given_back.test_and_set()) {
        GiveBackInputMode();
        GiveBackCursor();
      }
      return FALSE;
  }
}

}  // namespace

void StartRooms() {
  // No question on a drive without a disk: added to the mode the caller
  // handed down (a test harness's SEM_NOGPFAULTERRORBOX, say), not in its
  // place.
  static_assert(SEM_FAILCRITICALERRORS == 0x0001 && SEM_NOOPENFILEERRORBOX == 0x8000);
  SetErrorMode(ProbeErrorMode(GetErrorMode()));
  StartOutput();
  StartInput();
  StartClock();
  // Output that is not the console leaves its cursor alone: no cursor room
  // on it, and the screen room only reads its geometry.
  if (HANDLE screen = StartScreen(OutputIsConsole()); screen != INVALID_HANDLE_VALUE) {
    if (OutputIsConsole()) StartCursor(screen);
    TakeConsoleCodePage();
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void GiveBackAtExit() {
  if (!g_start.given_back.test_and_set()) GiveBackInputMode();
}

}  // namespace win32
