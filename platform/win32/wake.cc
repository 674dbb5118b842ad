#include "platform/win32/wake.h"

namespace win32 {
namespace {

struct Wake {
  // Made at start, before the look-up worker that sets it. nullptr when it
  // could not be made: the waits then end on their input and their time
  // alone, and a late answer is taken at the next redraw.
  HANDLE event = nullptr;
};
Wake g_wake;

}  // namespace

void MakeWakeEvent() { g_wake.event = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void SendWakeUp() {
  if (g_wake.event != nullptr) SetEvent(g_wake.event);
}

bool AwaitInputOrWakeUp(HANDLE input, DWORD milliseconds) {
  HANDLE handles[2];
  DWORD count = 0;
  if (input != nullptr) handles[count++] = input;
  if (g_wake.event != nullptr) handles[count++] = g_wake.event;
  if (count == 0) {
    Sleep(milliseconds);
    return false;
  }
  // Both signalled: the input is named first and the wake-up stays set, to
  // end the next wait at once.
  DWORD ended = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
  return g_wake.event != nullptr && ended == WAIT_OBJECT_0 + count - 1;
}

}  // namespace win32
