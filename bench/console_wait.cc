// A plain console wait, the floor a waiting tarvo.exe is held against: it
// waits on the console's input and an event, a second at a time, and ends
// after the seconds given or on Esc. With "draw" it also writes one row of
// the console each second in one call, as the least a countdown can do.
//   console_wait SECONDS [draw]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  bool draw = argc > 2 && std::strcmp(argv[2], "draw") == 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  GetConsoleScreenBufferInfo(out, &info);
  HANDLE handles[2] = {in, event};
  for (int left = seconds; left > 0; --left) {
    if (draw) {
      CHAR_INFO cells[78];
      char text[79];
      std::snprintf(text, sizeof text, "%-78d", left);
      for (int i = 0; i < 78; ++i) {
        cells[i].Char.UnicodeChar = static_cast<unsigned char>(text[i]);
        cells[i].Attributes = 7;
      }
      SMALL_RECT row = {0, info.dwCursorPosition.Y, 77, info.dwCursorPosition.Y};
      WriteConsoleOutputW(out, cells, COORD{78, 1}, COORD{0, 0}, &row);
    }
    DWORD ended = WaitForMultipleObjects(2, handles, FALSE, 1000);
    if (ended == WAIT_OBJECT_0) {
      INPUT_RECORD record;
      DWORD read = 0;
      if (!ReadConsoleInputW(in, &record, 1, &read)) return 2;
      if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          record.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE)
        return 1;
      ++left;  // a key other than Esc: the second goes on
    }
  }
  return 0;
}
