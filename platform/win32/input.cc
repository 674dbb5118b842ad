#include "platform/win32/input.h"

#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "platform/win32/console-handle.h"
#include "platform/win32/pipe.h"
#include "platform/win32/wake.h"

namespace win32 {
namespace {

// The console control handler reads in and saved_mode, set before it is
// installed, and changed_mode, which is atomic.
struct Input {
  HANDLE in = INVALID_HANDLE_VALUE;        // standard input
  bool console = false;                    // it is the console: keys come as key records
  bool none = false;                       // no standard input at all (a detached process, a service)
  bool pipe = false;                       // a pipe, read through the pipe room
  DWORD saved_mode = 0;                    // the console's input mode as found
  std::atomic<bool> changed_mode{false};   // the mode is the program's, to be given back
  // The program's mode asks the console for a record at each resize of
  // its buffer (window input), and one has come, or records were thrown
  // away that may have held one, since the screen room last asked.
  bool window_input = false;
  bool resize_record = false;
};
Input g_input;

// Virtual keys without a character code that the key poll returns, as NUL
// and their scan code; all others are dropped.
bool KnownExtendedKey(WORD virtual_key) {
  switch (virtual_key) {
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_INSERT: case VK_DELETE:
      return true;
    default:
      return virtual_key >= VK_F1 && virtual_key <= VK_F12;
  }
}

// A console that nobody sees has no keyboard: one on a window station that
// is not interactive (a service, a task run whether the user is logged on
// or not), or one without a window (a launcher's CREATE_NO_WINDOW). No key
// can come, and a report must not wait for one.
bool ConsoleNobodySees() {
  USEROBJECTFLAGS flags = {};
  HWINSTA station = GetProcessWindowStation();
  if (station != nullptr && GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr) &&
      (flags.dwFlags & WSF_VISIBLE) == 0)
    return true;
  return GetConsoleWindow() == nullptr;
}

}  // namespace

void StartInput() {
  MakeWakeEvent();
  HANDLE in = g_input.in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  g_input.console = IsConsoleHandle(in, mode);
  if (g_input.console && ConsoleNobodySees()) {
    g_input.console = false;
    g_input.none = true;  // the wait runs to its end; the input mode is left alone
    return;
  }
  if (g_input.console) g_input.saved_mode = mode;
  // Started without standard handles: no keyboard at all, so the wait runs
  // to its end instead of reading the missing input as ended.
  DWORD input_type = in == nullptr || in == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(in);
  g_input.none = input_type == FILE_TYPE_UNKNOWN;
  g_input.pipe = !g_input.console && input_type == FILE_TYPE_PIPE;
  if (g_input.pipe) StartPipe(in);
}

bool InputIsConsole() { return g_input.console; }

void SetBreakCheck(bool on) {
  if (!g_input.console) return;
  if (on) {
    GiveBackInputMode();
    return;
  }
  // Ctrl-C is a key; no line editing, no echo; and keys come as key
  // records, not as the escape sequences of virtual terminal input (which a
  // shell may have left on), where an arrow would begin with Esc.
  // Window input on as well: the console then tells of each resize of its
  // buffer in the input the key poll reads anyway, and the screen room
  // need not ask for the size at every redraw. A console that refuses it
  // is asked as before.
  DWORD raw = g_input.saved_mode &
              ~(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  g_input.window_input = SetConsoleMode(g_input.in, raw | ENABLE_WINDOW_INPUT);
  if (g_input.window_input || SetConsoleMode(g_input.in, raw)) g_input.changed_mode = true;
}

bool InputAnnouncesResizes() { return g_input.window_input && g_input.changed_mode; }

bool TakeResizeRecord() {
  bool seen = g_input.resize_record;
  g_input.resize_record = false;
  return seen;
}

void GiveBackInputMode() {
  if (g_input.changed_mode.exchange(false)) SetConsoleMode(g_input.in, g_input.saved_mode);
}

int ReadKey(std::string& key) {
  if (!g_input.console) return kNoKey;
  // The input handle is signalled while events wait: asked first, it spares
  // a round trip to the console's host in the usual pass, where none wait.
  if (WaitForSingleObject(g_input.in, 0) == WAIT_TIMEOUT) return kNoKey;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(g_input.in, &waiting)) return kEndOfInput;
    if (waiting == 0) return kNoKey;
    INPUT_RECORD record;
    DWORD read = 0;
    if (!ReadConsoleInputA(g_input.in, &record, 1, &read) || read == 0) return kEndOfInput;
    // A resize of the buffer is no key: it is noted for the screen room,
    // and the records behind it are read on.
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) g_input.resize_record = true;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    char character = event.uChar.AsciiChar;
    if (character != 0) {
      key.assign(1, character);
      return kKeyRead;
    }
    if (KnownExtendedKey(event.wVirtualKeyCode)) {
      key.assign(1, '\0');
      key.push_back(static_cast<char>(event.wVirtualScanCode));
      return kKeyRead;
    }
  }
}

// The records thrown away may have told of a resize.
void DiscardKeys() {
  if (!g_input.console) return;
  FlushConsoleInputBuffer(g_input.in);
  g_input.resize_record = true;
}

int ReadInputByte() {
  if (g_input.none) return kNoInputYet;
  if (g_input.pipe) return TakePipeByte();
  unsigned char byte;
  return ReadOnePipeByte(g_input.in, byte) ? byte : kEndOfInput;
}

void AwaitInput(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  if (g_input.console) {
    AwaitInputOrWakeUp(g_input.in, static_cast<DWORD>(milliseconds));
    return;
  }
  if (g_input.none) {
    AwaitInputOrWakeUp(nullptr, static_cast<DWORD>(milliseconds));
    return;
  }
  if (g_input.pipe) AwaitPipe(milliseconds);  // a file or device is always ready
}

void WakeInputWait() {
  // A reader thread's wait ends under the pipe's own lock.
  if (g_input.pipe && WakePipeWait()) return;
  SendWakeUp();
}

}  // namespace win32
