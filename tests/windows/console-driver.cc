// Drives tarvo.exe in a console the way a real Windows console would show
// it: sets the console's input mode, buffer, window, view and cursor as a
// user or an earlier program left them, starts tarvo.exe in that console,
// injects key records, and afterwards checks the exit code, the input mode,
// the cursor and the whole buffer, scrollback included. Started in a
// console of its own (the test gives it one); never touches another.
//
// Usage: console-driver.exe path\to\tarvo.exe report.txt [case]
// (case: the name of the one case to run, such as CommandLines).
// Writes "ok:", "FAIL:" or "not shown here:" for each check to the report
// (the last for what the console in use, such as Wine's, cannot show);
// exits 1 on a FAIL. The console itself is left to the program under test.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/support/expected.h"

namespace {

HANDLE g_in, g_out;
std::wstring g_tarvo;
int g_passed = 0, g_failed = 0, g_not_shown = 0;
FILE* g_report = nullptr;
const wchar_t* g_only = nullptr;  // the one case to run, or all

bool Wanted(const wchar_t* name) { return g_only == nullptr || std::wcscmp(g_only, name) == 0; }

void Check(const char* what, bool ok) {
  std::fprintf(g_report, "%s %s\n", ok ? "ok:" : "FAIL:", what);
  std::fflush(g_report);
  ok ? ++g_passed : ++g_failed;
}

void NotShown(const char* what) {
  std::fprintf(g_report, "not shown here: %s\n", what);
  std::fflush(g_report);
  ++g_not_shown;
}

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

CONSOLE_SCREEN_BUFFER_INFO Info() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  GetConsoleScreenBufferInfo(g_out, &info);
  return info;
}

std::wstring Row(SHORT y) {
  CONSOLE_SCREEN_BUFFER_INFO info = Info();
  std::wstring text(static_cast<size_t>(info.dwSize.X), L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(g_out, text.data(), static_cast<DWORD>(text.size()), COORD{0, y}, &read);
  text.resize(read);
  text.erase(text.find_last_not_of(L' ') + 1);
  return text;
}

std::wstring Buffer() {
  std::wstring text;
  for (SHORT y = 0; y < Info().dwSize.Y; ++y) text += Row(y) + L"\n";
  return text;
}

// The expected texts are ASCII: each byte is one wide character.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

bool BufferShows(const std::wstring& text) { return Buffer().find(text) != std::wstring::npos; }

// The console as a test wants it: a clean buffer of the given size, the
// window `window` rows from row `top` and `window_width` columns from the
// left (the whole width when 0), rows 0 to filled - 1 written "line N"
// (and "right N" at column 100 where the buffer is that wide), the cursor
// on the given row. False when the console does not take that shape.
struct Shape {
  SHORT height = 25, window = 25, top = -1;  // top -1: the window is the buffer's last rows
  SHORT cursor_row = 0;
  SHORT filled = -1;  // -1: every row
  SHORT width = 80, window_width = 0;
};

bool SetUpShape(const Shape& shape) {
  SHORT width = shape.width;
  SHORT window_width = shape.window_width == 0 ? width : shape.window_width;
  SHORT top = shape.top < 0 ? static_cast<SHORT>(shape.height - shape.window) : shape.top;
  // Shrink the window first: the buffer may not be smaller than it.
  SMALL_RECT small = {0, 0, 0, 0};
  SetConsoleWindowInfo(g_out, TRUE, &small);
  SetConsoleScreenBufferSize(g_out, COORD{width, shape.height});
  SMALL_RECT view = {0, top, static_cast<SHORT>(window_width - 1), static_cast<SHORT>(top + shape.window - 1)};
  SetConsoleWindowInfo(g_out, TRUE, &view);
  DWORD done;
  FillConsoleOutputCharacterW(g_out, L' ', static_cast<DWORD>(width * shape.height), COORD{0, 0}, &done);
  FillConsoleOutputAttribute(g_out, 0x07, static_cast<DWORD>(width * shape.height), COORD{0, 0}, &done);
  SHORT filled = shape.filled < 0 ? shape.height : shape.filled;
  for (SHORT y = 0; y < filled; ++y) {
    std::wstring line = L"line " + std::to_wstring(y);
    WriteConsoleOutputCharacterW(g_out, line.data(), static_cast<DWORD>(line.size()), COORD{0, y}, &done);
    std::wstring right = L"right " + std::to_wstring(y);
    if (width > 110)
      WriteConsoleOutputCharacterW(g_out, right.data(), static_cast<DWORD>(right.size()), COORD{100, y}, &done);
  }
  SetConsoleCursorPosition(g_out, COORD{0, shape.cursor_row});
  CONSOLE_CURSOR_INFO cursor = {25, TRUE};
  SetConsoleCursorInfo(g_out, &cursor);
  FlushConsoleInputBuffer(g_in);
  CONSOLE_SCREEN_BUFFER_INFO info = Info();
  return info.dwSize.Y == shape.height && info.dwSize.X == width && info.srWindow.Top == top &&
         info.srWindow.Bottom == top + shape.window - 1 && info.srWindow.Right - info.srWindow.Left + 1 == window_width;
}

// A clean buffer of the given height, the window its last `window` rows,
// every row written "line N", the cursor on the given row.
bool SetUp(SHORT height, SHORT window, SHORT cursor_row, bool fill = true) {
  Shape shape;
  shape.height = height;
  shape.window = window;
  shape.cursor_row = cursor_row;
  shape.filled = fill ? -1 : 0;
  return SetUpShape(shape);
}

// Are "line first" to "line last" all in the buffer, in order?
bool LinesInOrder(const std::wstring& buffer, int first, int last) {
  size_t at = 0;
  for (int n = first; n <= last; ++n) {
    size_t next = buffer.find(L"line " + std::to_wstring(n) + L"\n");
    if (next == std::wstring::npos || next < at) return false;
    at = next;
  }
  return true;
}

struct Run {
  HANDLE process = nullptr;
  DWORD started = 0;
};

Run Start(const std::wstring& arguments, DWORD flags = 0, bool no_handles = false,
          HANDLE output = nullptr, const std::wstring& command_line = L"", HANDLE input = nullptr,
          const std::wstring& program = L"") {
  std::wstring line = command_line.empty() ? L"\"" + g_tarvo + L"\" " + arguments : command_line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (no_handles || output != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = no_handles ? nullptr : input != nullptr ? input : g_in;
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION info = {};
  Run run;
  run.started = GetTickCount();
  const std::wstring& module = program.empty() ? g_tarvo : program;
  if (CreateProcessW(module.c_str(), line.data(), nullptr, nullptr, output != nullptr, flags, nullptr, nullptr,
                     &startup, &info)) {
    CloseHandle(info.hThread);
    run.process = info.hProcess;
  }
  return run;
}

// The exit code, or -1 if it has not ended within the limit.
long Finish(Run& run, DWORD limit_ms = 20000) {
  if (run.process == nullptr) return -2;
  if (WaitForSingleObject(run.process, limit_ms) != WAIT_OBJECT_0) {
    TerminateProcess(run.process, 99);
    WaitForSingleObject(run.process, 5000);
    CloseHandle(run.process);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(run.process, &code);
  CloseHandle(run.process);
  return static_cast<long>(code);
}

bool Running(const Run& run) { return WaitForSingleObject(run.process, 0) == WAIT_TIMEOUT; }

bool WaitForText(const std::wstring& text, DWORD limit_ms = 15000) {
  for (DWORD waited = 0; waited < limit_ms; waited += 100) {
    if (BufferShows(text)) return true;
    Sleep(100);
  }
  return false;
}

void Key(WORD virtual_key, WORD scan, wchar_t character, DWORD control = 0, bool down = true) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
  record.Event.KeyEvent.wVirtualScanCode = scan;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  record.Event.KeyEvent.dwControlKeyState = control;
  DWORD written;
  WriteConsoleInputW(g_in, &record, 1, &written);
}

void Esc() { Key(VK_ESCAPE, 0x01, 27); }

void KeysThatAreNotEsc() {
  Key('C', 0x2e, 3, LEFT_CTRL_PRESSED);                 // Ctrl+C: an ordinary key
  Key(VK_ESCAPE, 0x01, 27, 0, false);                    // Esc let go: not a press
  Key('X', 0x2d, L'x', LEFT_ALT_PRESSED);                // Alt+X
  Key(VK_UP, 0x48, 0, ENHANCED_KEY);                     // an arrow
  Key(VK_F5, 0x3f, 0);
}

void KeysEndTheWait() {
  SetUp(25, 25, 0, false);
  Run run = Start(L"/S8");
  Check("keys: the wait starts", WaitForText(L"Sec(s)"));
  KeysThatAreNotEsc();
  Sleep(700);
  Check("keys: Ctrl+C, a key-up, Alt+X, an arrow and F5 leave the wait running", Running(run));
  Esc();
  Check("keys: Esc ends with 1", Finish(run, 5000) == 1);
}

void VirtualTerminalInput() {
  SetUp(25, 25, 0, false);
  DWORD found = 0;
  GetConsoleMode(g_in, &found);
  DWORD left_on = found | ENABLE_VIRTUAL_TERMINAL_INPUT;
  if (!SetConsoleMode(g_in, left_on)) {
    NotShown("virtual terminal input (the console does not take the mode)");
    return;
  }
  GetConsoleMode(g_in, &left_on);
  Run run = Start(L"/S3");
  Check("vt input: the wait starts", WaitForText(L"Sec(s)"));
  DWORD during = 0;
  GetConsoleMode(g_in, &during);
  Check("vt input: off while the program runs", (during & ENABLE_VIRTUAL_TERMINAL_INPUT) == 0);
  Check("vt input: line input, echo and Ctrl+C processing off too",
        (during & (ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT)) == 0);
  Key(VK_UP, 0x48, 0, ENHANCED_KEY);
  Key(VK_RIGHT, 0x4d, 0, ENHANCED_KEY);
  Check("vt input: an arrow does not end the wait as Esc", Finish(run) == 0);
  DWORD after = 0;
  GetConsoleMode(g_in, &after);
  Check("vt input: the input mode given back as found", after == left_on);
  if (UnderWine()) NotShown("vt input: an arrow sent as ESC [ A (Wine delivers key records either way)");
  SetConsoleMode(g_in, found);
}

void HiddenCursorAtStart() {
  SetUp(25, 25, 0, false);
  CONSOLE_CURSOR_INFO hidden = {25, FALSE};
  SetConsoleCursorInfo(g_out, &hidden);
  Run run = Start(L"/S1");
  Check("hidden cursor: the countdown ends with 0", Finish(run) == 0);
  CONSOLE_CURSOR_INFO after = {};
  GetConsoleCursorInfo(g_out, &after);
  Check("hidden cursor: the exit with a code shows the fixed underline", after.bVisible && after.dwSize == 25);

  SetConsoleCursorInfo(g_out, &hidden);
  Run usage = Start(L"");
  Check("hidden cursor: the usage ends with 0", Finish(usage) == 0);
  GetConsoleCursorInfo(g_out, &after);
  Check("hidden cursor: the normal end gives the cursor back as found", !after.bVisible);
}

// The cursor on the window's last row: the window scrolls once at the first
// output, the banner stays in view and the last row is left as it was.
void StartOnTheLastRow() {
  SetUp(25, 25, 24);
  Run run = Start(L"");
  Check("last row: the usage ends with 0", Finish(run) == 0);
  Check("last row: the banner is in view", BufferShows(Wide(texts::BannerStart())));
  Check("last row: the usage is in view", BufferShows(Wide(texts::kUsageSeconds)));
  Check("last row: the last row untouched", Row(24) == L"line 24");
}

// A buffer taller than its window: the lines the window scrolls away move
// into the scrollback; only the oldest line of the buffer is dropped.
void ScrollingKeepsHistory() {
  if (!SetUp(60, 25, 59)) {
    NotShown("history: a buffer taller than its window (the console keeps them one size)");
    return;
  }
  Run run = Start(L"");
  Check("history: the usage ends with 0", Finish(run) == 0);
  std::wstring buffer = Buffer();
  Check("history: the window's top line went into the scrollback", buffer.find(L"line 35\n") != std::wstring::npos);
  Check("history: the lines above the window are kept", buffer.find(L"line 20\n") != std::wstring::npos);
  bool in_order = true;
  size_t at = 0;
  for (int n = 20; n <= 58 && in_order; ++n) {
    size_t next = buffer.find(L"line " + std::to_wstring(n) + L"\n");
    in_order = next != std::wstring::npos && next >= at;
    at = next;
  }
  Check("history: every line from the scrollback on, in order", in_order);
  Check("history: the last row untouched", Row(59) == L"line 59");
}

// The window in the middle of a tall buffer (a fresh console: 9001 rows, the
// window following the cursor): it moves down over the free rows below, and
// no line of the buffer is dropped.
void ScrollingOverFreeRows() {
  Shape shape;
  shape.height = 100;
  shape.top = 10;
  shape.cursor_row = 34;  // the window's last row
  shape.filled = 35;
  if (!SetUpShape(shape)) {
    NotShown("free rows: a window in the middle of a tall buffer");
    return;
  }
  Run run = Start(L"");
  Check("free rows: the usage ends with 0", Finish(run) == 0);
  std::wstring buffer = Buffer();
  CONSOLE_SCREEN_BUFFER_INFO info = Info();
  Check("free rows: no line dropped, every one in order", LinesInOrder(buffer, 0, 33));
  Check("free rows: the window moved down", info.srWindow.Top > 10);
  Check("free rows: the last row went down with the window", Row(info.srWindow.Bottom) == L"line 34");
  Check("free rows: the usage in view", BufferShows(Wide(texts::kUsageSeconds)));
}

// The buffer is the window and its last row blank, as under a pseudo
// console: the scroll is a line feed on the last row.
void ScrollingAtTheBufferEnd() {
  Shape shape;
  shape.cursor_row = 23;
  shape.filled = 24;
  if (!SetUpShape(shape)) {
    NotShown("buffer end: a 25-row buffer");
    return;
  }
  Run run = Start(L"");
  Check("buffer end: the usage ends with 0", Finish(run) == 0);
  std::wstring buffer = Buffer();
  Check("buffer end: the banner in view", BufferShows(Wide(texts::BannerStart())));
  Check("buffer end: the lines left in order", LinesInOrder(buffer, 15, 23));
  Check("buffer end: the last row blank", Row(24).empty());
  if (UnderWine()) NotShown("buffer end: the lines leaving the top in the terminal's own scrollback (a pseudo console)");
}

// A buffer wider than its window (mode con cols=, no rewrap): the text right
// of the window scrolls with its row.
void ScrollingAWideBuffer() {
  Shape shape;
  shape.width = 120;
  shape.window_width = 80;
  shape.cursor_row = 24;
  if (!SetUpShape(shape)) {
    NotShown("wide buffer: a buffer wider than its window");
    SetUp(25, 25, 0, false);
    return;
  }
  Run run = Start(L"");
  Check("wide buffer: the usage ends with 0", Finish(run) == 0);
  bool together = true, moved = false;
  for (SHORT y = 0; y < 25; ++y) {
    std::wstring row = Row(y);
    if (row.rfind(L"line ", 0) != 0) {
      together = together && row.find(L"right") == std::wstring::npos;
      continue;
    }
    std::wstring n = row.substr(5, row.find(L' ', 5) - 5);
    together = together && row.size() > 100 && row.substr(100) == L"right " + n;
    moved = moved || (n != std::to_wstring(y));
  }
  Check("wide buffer: the rows scrolled", moved);
  Check("wide buffer: each row's text right of the window went with it", together);
  shape.width = 80;
  shape.window_width = 0;
  SetUpShape(shape);
}

// The buffer narrowed from 80 to 30 columns during the wait: the geometry is
// read again, the status line redrawn in place in the new width, and the
// end leaves one empty line after it.
void ResizeDuringTheWait() {
  SetUp(25, 25, 0, false);
  Run run = Start(L"/S20");
  Check("resize: the wait starts", WaitForText(L"Sec(s)"));
  SMALL_RECT small = {0, 0, 29, 24};
  SetConsoleWindowInfo(g_out, TRUE, &small);
  bool narrowed = SetConsoleScreenBufferSize(g_out, COORD{30, 25}) && Info().dwSize.X == 30;
  // The status line in the new width: its text whole over its rows.
  const std::wstring press = L"Press (Esc)";
  SHORT status = -1;
  auto redrawn_whole = [&] {
    status = -1;
    for (SHORT y = 0; y < 25 && status < 0; ++y)
      if (Row(y).compare(0, press.size(), press) == 0) status = y;
    std::wstring joined;
    if (status >= 0) joined = Row(status) + Row(static_cast<SHORT>(status + 1));
    return joined.find(Wide(texts::kStatusStart + std::string(texts::kStatusIn))) == 0 &&
           joined.find(Wide(texts::kStatusEnd)) != std::wstring::npos;
  };
  // Generous, for a loaded machine: a redraw comes each second.
  for (int waited = 0; waited < 10000 && !redrawn_whole(); waited += 100) Sleep(100);
  Sleep(1100);  // and one more redraw in the new width
  bool whole = redrawn_whole();
  std::wstring buffer = Buffer();
  size_t first = buffer.find(press);
  Esc();
  Check("resize: Esc ends with 1", Finish(run) == 1);
  if (!narrowed) {
    NotShown("resize: a buffer narrowed under the program");
    SetUp(25, 25, 0, false);
    return;
  }
  Check("resize: one status line", first != std::wstring::npos && buffer.find(press, first + 1) == std::wstring::npos);
  Check("resize: the status line whole in 30 columns", whole);
  Check("resize: the banner intact", Row(1).rfind(Wide(texts::BannerStart()), 0) == 0);
  // Two line ends after the status line's last row: one empty line.
  Check("resize: the end leaves one empty line after the status line",
        status >= 0 && Info().dwCursorPosition.Y == status + 3 && Row(static_cast<SHORT>(status + 2)).empty());
  if (UnderWine()) NotShown("resize: the console's own rewrap of its lines (Wine cuts them)");
  Shape back;
  back.filled = 0;
  SetUpShape(back);
}

// The seconds the status line shows, its text joined over the rows it
// takes from the first row that starts it; -1000 while none is whole.
int ShownSeconds() {
  const std::wstring press = L"Press (Esc)";
  for (SHORT y = 0; y < 25; ++y) {
    if (Row(y).compare(0, press.size(), press) != 0) continue;
    std::wstring joined = Row(y) + Row(static_cast<SHORT>(y + 1));
    size_t in = joined.find(Wide(texts::kStatusIn));
    size_t end = joined.find(Wide(texts::kStatusEnd));
    if (in == std::wstring::npos || end == std::wstring::npos) return -1000;
    return static_cast<int>(std::wcstol(joined.c_str() + in + Wide(texts::kStatusIn).size(), nullptr, 10));
  }
  return -1000;
}

// Until the status line shows at most `seconds`: the program's first
// passes, which read the console's size anyway, are over.
bool WaitForShown(int seconds) {
  for (int waited = 0; waited < 15000; waited += 100) {
    int shown = ShownSeconds();
    if (shown != -1000 && shown <= seconds) return true;
    Sleep(100);
  }
  return false;
}

// The buffer narrowed by another program during the wait, as "mode con"
// does: the program follows it at its next redraws, not only when it looks
// at the window now and then. With the console as input, which reports the
// resize, and with a quiet pipe, where the program looks at every redraw.
// Counted in redraws (the seconds shown), which a loaded machine delays
// but does not skip.
void BufferResizeFollowedAtOnce() {
  for (bool console_input : {true, false}) {
    std::string what = console_input ? "buffer resize, console input: " : "buffer resize, a quiet pipe as input: ";
    SetUp(25, 25, 0, false);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, screen = nullptr;
    if (!console_input && CreatePipe(&in_read, &in_write, &inherit, 0)) {
      SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
      screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
    }
    if (!console_input && (in_read == nullptr || screen == INVALID_HANDLE_VALUE)) {
      NotShown((what + "a pipe beside the console").c_str());
      continue;
    }
    Run run = console_input ? Start(L"/S40") : Start(L"/S40", 0, false, screen, L"", in_read);
    Check((what + "the wait under way").c_str(), WaitForShown(37));
    int before = ShownSeconds();
    SMALL_RECT small = {0, 0, 29, 24};
    SetConsoleWindowInfo(g_out, TRUE, &small);
    bool narrowed = SetConsoleScreenBufferSize(g_out, COORD{30, 25}) && Info().dwSize.X == 30;
    int after = -1000;
    for (int waited = 0; waited < 15000 && after == -1000; waited += 50) {
      after = ShownSeconds();
      if (after == -1000) Sleep(50);
    }
    DWORD written;
    if (console_input) {
      Esc();
    } else {
      WriteFile(in_write, "\x1b", 1, &written, nullptr);
    }
    Check((what + "Esc ends with 1").c_str(), Finish(run) == 1);
    for (HANDLE handle : {in_read, in_write, screen})
      if (handle != nullptr) CloseHandle(handle);
    if (!narrowed) {
      NotShown((what + "a buffer narrowed under the program").c_str());
    } else {
      std::fprintf(g_report, "  %s%d shown before, %d in the new width\n", what.c_str(), before, after);
      Check((what + "redrawn whole in the new width within three redraws").c_str(),
            before > 0 && after != -1000 && before - after <= 3);
    }
    Shape back;
    back.filled = 0;
    SetUpShape(back);
  }
}

// The window alone moved down a tall buffer and made shorter: the console
// reports no such change, and the status line is out of view. The program
// takes the window at a later redraw and brings the view back to its line.
void WindowAloneFollowedLater() {
  if (!SetUp(60, 25, 0, false)) {
    NotShown("window alone: a buffer taller than its window");
    return;
  }
  Run run = Start(L"/S40");
  Check("window alone: the wait under way", WaitForShown(37));
  SMALL_RECT away = {0, 30, static_cast<SHORT>(Info().dwSize.X - 1), 49};
  bool moved = SetConsoleWindowInfo(g_out, TRUE, &away) && Info().srWindow.Top == 30;
  auto in_view = [] {
    CONSOLE_SCREEN_BUFFER_INFO info = Info();
    return info.srWindow.Top <= 3 && info.srWindow.Bottom >= 3;
  };
  bool back = false;
  for (int waited = 0; waited < 20000 && !back; waited += 100) {
    back = in_view();
    if (!back) Sleep(100);
  }
  CONSOLE_SCREEN_BUFFER_INFO info = Info();
  std::wstring buffer = Buffer();
  size_t first = buffer.find(L"Press (Esc)");
  Esc();
  Check("window alone: Esc ends with 1", Finish(run) == 1);
  if (!moved) {
    NotShown("window alone: a window moved away from the cursor");
  } else {
    Check("window alone: the view brought back to the status line", back);
    Check("window alone: the window's new height kept", info.srWindow.Bottom - info.srWindow.Top + 1 == 20);
    Check("window alone: one status line, in place", Row(3).rfind(L"Press (Esc)", 0) == 0 &&
                                                         buffer.find(L"Press (Esc)", first + 1) == std::wstring::npos);
  }
  SetUp(25, 25, 0, false);
}

// Records of a buffer resize in the input, as the console puts them there
// while its resizes are reported: no key, the wait goes on, and an Esc
// behind one is read.
void ResizeRecordsAreNoKeys() {
  SetUp(25, 25, 0, false);
  auto resize_record = [] {
    INPUT_RECORD record = {};
    record.EventType = WINDOW_BUFFER_SIZE_EVENT;
    record.Event.WindowBufferSizeEvent.dwSize = Info().dwSize;
    DWORD written;
    WriteConsoleInputW(g_in, &record, 1, &written);
  };
  Run run = Start(L"/S20");
  Check("resize records: the wait starts", WaitForText(L"Sec(s)"));
  for (int n = 0; n < 3; ++n) resize_record();
  Sleep(1500);
  Check("resize records: no key, the wait goes on", Running(run));
  resize_record();
  Esc();
  Check("resize records: an Esc behind one ends with 1", Finish(run, 5000) == 1);
}

// The user scrolled the view up: the program writes where the cursor is,
// and the view comes there; the lines in the old view are not overwritten.
void ScrolledView() {
  if (!SetUp(60, 25, 59)) {
    NotShown("scrolled view: a buffer taller than its window");
    return;
  }
  SMALL_RECT up = {0, 0, static_cast<SHORT>(Info().dwSize.X - 1), 24};
  SetConsoleWindowInfo(g_out, TRUE, &up);
  if (Info().srWindow.Top != 0) {
    NotShown("scrolled view: a view away from the cursor");
    return;
  }
  Run run = Start(L"");
  Check("scrolled view: the usage ends with 0", Finish(run) == 0);
  CONSOLE_SCREEN_BUFFER_INFO info = Info();
  Check("scrolled view: the view brought to the cursor",
        info.dwCursorPosition.Y >= info.srWindow.Top && info.dwCursorPosition.Y <= info.srWindow.Bottom);
  bool kept = true;
  for (int n = 10; n <= 24; ++n) kept = kept && BufferShows(L"line " + std::to_wstring(n) + L"\n");
  Check("scrolled view: the lines in the old view kept", kept);
}

void TwoRowWindow() {
  if (!SetUp(25, 2, 24)) {
    NotShown("two-row window");
    return;
  }
  Run run = Start(L"/S1");
  Check("two rows: the countdown ends with 0", Finish(run) == 0);
  Check("two rows: the last row untouched", Row(24) == L"line 24");
}

// Under chcp 65001 a wide character takes two cells: the name "\u4e2d.FLG"
// (seven bytes) takes the character, one blank and ".FLG", and the text
// after it starts where the program counted, the name's last letter kept.
void WideCharacterName() {
  SetUp(25, 25, 0, false);
  Run run = Start(L"/S1 /F\u4e2d.flg");
  Check("wide character: ends with 0", Finish(run) == 0);
  CHAR_INFO cells[80];
  SMALL_RECT from = {0, 3, 79, 3};
  ReadConsoleOutputW(g_out, cells, COORD{80, 1}, COORD{0, 0}, &from);
  bool two_cells = false;
  for (const CHAR_INFO& cell : cells) two_cells = two_cells || (cell.Attributes & COMMON_LVB_LEADING_BYTE) != 0;
  if (!two_cells) {
    NotShown("wide character: a character in two cells (the console draws it in one)");
    return;
  }
  // "Press (Esc) or Create (" is 23 cells; the name counts 7.
  Check("wide character: the name's last letter kept, the text after it where counted",
        cells[29].Char.UnicodeChar == L'G' && cells[30].Char.UnicodeChar == L')');
}

void UnicodeName() {
  SetUp(25, 25, 0, false);
  Run run = Start(L"/S1 /Fk\u00e4se.flg");
  Check("unicode: ends with 0", Finish(run) == 0);
  Check("unicode: the name shown as typed, upper-cased", BufferShows(L"Create (K\u00c4SE.FLG) in") ||
                                                         BufferShows(L"Create (K\u00e4SE.FLG) in"));
  UINT code_page = GetConsoleOutputCP();
  if (!SetConsoleOutputCP(CP_UTF8) || GetConsoleOutputCP() != CP_UTF8) {
    NotShown("unicode: the UTF-8 code page");
    return;
  }
  SetUp(25, 25, 0, false);
  Run utf8 = Start(L"/S1 /Fk\u00e4se.flg");
  Check("utf-8: ends with 0", Finish(utf8) == 0);
  // One cell per byte: the character, then a blank for its second byte,
  // and the rest of the line where the program counted it.
  std::wstring row = Row(3);
  Check("utf-8: the name one cell per byte", row.find(L"Create (K\u00e4 SE.FLG) in") != std::wstring::npos);
  // 23 + 9 + 4 + 3 + 10 cells ("-1" has one more).
  Check("utf-8: the line ends where the program counted", row.size() == 49 || row.size() == 50);
  WideCharacterName();
  SetConsoleOutputCP(code_page);
}

// The status row is drawn over whatever the row held: its 78 columns end
// as the text and blanks in attribute 07h, and the two cells right of them
// keep their characters and colours. In the console's code page and in
// UTF-8 (a name of two-byte characters), whose rows go in differently.
void StatusRowOverColouredCells() {
  const WORD colour = FOREGROUND_RED | FOREGROUND_GREEN | BACKGROUND_BLUE;
  auto run_over_colour = [&](const char* label, const std::wstring& arguments, const std::wstring& text) {
    SetUp(25, 25, 0, false);
    DWORD done;
    FillConsoleOutputCharacterW(g_out, L'#', 80, COORD{0, 3}, &done);
    FillConsoleOutputAttribute(g_out, colour, 80, COORD{0, 3}, &done);
    WriteConsoleOutputCharacterW(g_out, L"XY", 2, COORD{78, 3}, &done);
    Run run = Start(arguments);
    std::string what = std::string(label) + ": ends with 0";
    Check(what.c_str(), Finish(run) == 0);
    CHAR_INFO cells[80];
    SMALL_RECT from = {0, 3, 79, 3};
    ReadConsoleOutputW(g_out, cells, COORD{80, 1}, COORD{0, 0}, &from);
    std::wstring shown;
    bool plain = true;
    for (int x = 0; x < 78; ++x) {
      shown.push_back(cells[x].Char.UnicodeChar);
      plain = plain && (cells[x].Attributes & 0xff) == 0x07;
    }
    what = std::string(label) + ": the text, then blanks to column 78";
    Check(what.c_str(), shown.rfind(text, 0) == 0 && shown.find_first_not_of(L' ', text.size() + 13) == std::wstring::npos);
    what = std::string(label) + ": the 78 columns in attribute 07h";
    Check(what.c_str(), plain);
    what = std::string(label) + ": the cells right of them as they were";
    Check(what.c_str(), cells[78].Char.UnicodeChar == L'X' && cells[79].Char.UnicodeChar == L'Y' &&
                            (cells[78].Attributes & 0xff) == colour && (cells[79].Attributes & 0xff) == colour);
  };
  run_over_colour("coloured row", L"/S1 /FCOLOURED.FLG", L"Press (Esc) or Create (COLOURED.FLG) in");
  UINT code_page = GetConsoleOutputCP();
  if (!SetConsoleOutputCP(CP_UTF8) || GetConsoleOutputCP() != CP_UTF8) {
    NotShown("coloured row: the UTF-8 code page");
    return;
  }
  run_over_colour("coloured row, utf-8", L"/S1 /F\u00e4\u00e4.flg", L"Press (Esc) or Create (\u00e4 \u00e4 .FLG) in");
  SetConsoleOutputCP(code_page);
}

void NoStandardHandles() {
  Run run = Start(L"/S2", DETACHED_PROCESS, true);
  long code = Finish(run);
  DWORD took = GetTickCount() - run.started;
  Check("no handles: the wait runs to its end with 0", code == 0);
  Check("no handles: it waited", took >= 1500);
}

// Standard output a pipe that nobody reads for 8 s (a script that starts
// the program and only reads its output when it ends), its 4 KiB filled by
// the second redraw of a 2 000-character name: the countdown and the probe
// go on meanwhile, the file made 1.5 s after the first redraw ends the
// wait with 2 at a later redraw, and every byte comes in order once the
// reader reads.
void OutputNobodyReads() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 4096) || !CreatePipe(&in_read, &in_write, &inherit, 0)) {
    NotShown("output nobody reads: pipes");
    return;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  DeleteFileW(L"FULL.FLG");
  std::wstring name;
  for (int i = 0; i < 1000; ++i) name += L".\\";
  name += L"full.flg";
  Run run = Start(L"/S3 /F" + name, 0, false, out_write, L"", in_read);
  CloseHandle(out_write);
  DWORD waiting = 0;
  bool drawn = false;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 15000 && !drawn; Sleep(5))
    drawn = PeekNamedPipe(out_read, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 2000;
  Sleep(1500);
  HANDLE file = CreateFileW(L"FULL.FLG", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  Sleep(6500);
  bool running = Running(run);
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(out_read, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  long code = Finish(run, 10000);
  for (HANDLE handle : {out_read, in_read, in_write}) CloseHandle(handle);
  DeleteFileW(L"FULL.FLG");
  std::string joined;
  for (char c : bytes)
    if (c != '\r' && c != '\n') joined.push_back(c);
  auto shown = [&](int left) {
    std::string count = ") in " + std::to_string(left) + " Sec(s)";
    size_t first = joined.find(count);
    return first == std::string::npos ? 0 : joined.find(count, first + 1) == std::string::npos ? 1 : 2;
  };
  std::string counts;
  for (size_t at = joined.find(") in "); at != std::string::npos; at = joined.find(") in ", at + 1)) {
    size_t end = joined.find(' ', at + 5);
    counts.push_back(' ');
    counts.append(joined, at + 5, end == std::string::npos ? 0 : end - at - 5);
  }
  std::fprintf(g_report, "  output nobody reads: %zu bytes, the counts shown:%s\n", bytes.size(), counts.c_str());
  Check("output nobody reads: the first redraw came", drawn);
  Check("output nobody reads: still writing while nobody reads", running);
  Check("output nobody reads: the file ends the wait with 2", code == 2);
  // The file is found at the redraw that shows 1, or at the 0 on a slow
  // machine; a program held by the full pipe shows no more than 3 and 2.
  Check("output nobody reads: 3, 2 and 1 each shown once, in the bytes that came",
        shown(3) == 1 && shown(2) == 1 && shown(1) == 1 && shown(0) <= 1 && shown(-1) == 0);
  Check("output nobody reads: in order",
        joined.find(") in 3 ") < joined.find(") in 2 ") && joined.find(") in 2 ") < joined.find(") in 1 "));
}

// Ctrl+Break sent by a program (GenerateConsoleCtrlEvent, as a CI cancel
// or Python's send_signal(CTRL_BREAK_EVENT) sends it) is dropped: the wait
// goes on, and Esc still ends it.
void CtrlBreakIsDropped() {
  SetUp(25, 25, 0, false);
  Run run = Start(L"/S20", CREATE_NEW_PROCESS_GROUP);
  Check("ctrl+break: the wait starts", WaitForText(L"Sec(s)"));
  // To the program's own process group; Wine sends none from the console
  // a host terminal gave (ERROR_INVALID_HANDLE).
  bool sent = run.process != nullptr && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(run.process));
  DWORD why = sent ? 0 : GetLastError();
  Sleep(1500);
  bool running = Running(run);
  Esc();
  long code = Finish(run, 5000);
  if (!sent) {
    std::string what = "ctrl+break: sent by a program (the console takes no control event, error " +
                       std::to_string(why) + ")";
    NotShown(what.c_str());
    return;
  }
  Check("ctrl+break: the wait goes on", running);
  Check("ctrl+break: Esc still ends it with 1", code == 1);
}

bool SeeRedraw(HANDLE out, const std::string& text, DWORD limit_ms);

// Standard input a pipe whose writer goes away during the wait: the broken
// pipe is the end of input, and the wait ends at once with 0.
void WriterOfTheInputGoes() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&in_read, &in_write, &inherit, 0)) {
    NotShown("writer goes: pipes");
    return;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  Run run = Start(L"/S20", 0, false, out_write, L"", in_read);
  CloseHandle(out_write);
  CloseHandle(in_read);
  bool counting = SeeRedraw(out_read, texts::StatusText("", 19), 15000);
  CloseHandle(in_write);
  DWORD gone = GetTickCount();
  long code = Finish(run, 10000);
  DWORD took = GetTickCount() - gone;
  CloseHandle(out_read);
  Check("writer goes: the wait was under way", counting);
  Check("writer goes: the end of input ends the wait with 0", code == 0);
  std::fprintf(g_report, "  writer goes: ended %lu ms after the writer went\n", static_cast<unsigned long>(took));
  Check("writer goes: at once (under 1000 ms)", took < 1000);
}

// A console nobody sees has no keyboard: a run-time report (here "Type
// mismatch") ends at once rather than wait for a key nobody can press. The
// console of CREATE_NO_WINDOW has no window; a window station made here
// is not interactive, as a service's or a scheduled task's is.
void NoKeyboardWhereNobodySees() {
  HWINSTA own = GetProcessWindowStation();
  HWINSTA hidden = CreateWindowStationW(L"tarvo-driver-hidden", 0, WINSTA_ALL_ACCESS, nullptr);
  HDESK desktop = nullptr;
  if (hidden != nullptr && SetProcessWindowStation(hidden)) {
    desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    SetProcessWindowStation(own);
  }
  struct Case {
    const char* what;
    DWORD flags;
    const wchar_t* desktop;
  };
  const Case cases[] = {{"CREATE_NO_WINDOW", CREATE_NO_WINDOW, nullptr},
                        {"a window station that is not interactive", CREATE_NEW_CONSOLE,
                         L"tarvo-driver-hidden\\Default"}};
  for (const Case& c : cases) {
    std::string what = std::string("nobody sees it, ") + c.what;
    if (c.desktop != nullptr && desktop == nullptr) {
      NotShown((what + " (no window station made)").c_str());
      continue;
    }
    std::wstring line = L"\"" + g_tarvo + L"\" /S1.5%";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.lpDesktop = const_cast<wchar_t*>(c.desktop);
    PROCESS_INFORMATION info = {};
    Run run;
    run.started = GetTickCount();
    if (CreateProcessW(g_tarvo.c_str(), line.data(), nullptr, nullptr, FALSE, c.flags, nullptr, nullptr, &startup,
                       &info)) {
      CloseHandle(info.hThread);
      run.process = info.hProcess;
    }
    if (run.process == nullptr) {
      NotShown((what + " (not started)").c_str());
      continue;
    }
    long code = Finish(run, 10000);
    Check((what + ": the report does not wait for a key, and ends with 0").c_str(), code == 0);
  }
  if (desktop != nullptr) CloseDesktop(desktop);
  if (hidden != nullptr) CloseWindowStation(hidden);
}

std::string ReadFileText(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (file != INVALID_HANDLE_VALUE && ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return text;
}

// Runs tarvo.exe with the command line exactly as given, standard output
// into a file; returns the exit code, and the output in text.
long RunWithLine(const std::wstring& line, std::string& text, const std::wstring& program = L"") {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring out_path = std::wstring(folder) + L"tarvo-driver-out.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  Run run = Start(L"", 0, false, out, line, nullptr, program);
  long code = Finish(run);
  CloseHandle(out);
  text = ReadFileText(out_path);
  DeleteFileW(out_path.c_str());
  return code;
}

// Output redirected while input is the console (<nul set /p "=Waiting... "
// then tarvo /S2 >out, a script capturing the output): nothing is drawn on
// the console, so its cursor stays where the prompt left it and visible,
// and no row moves, even from the window's last row.
void RedirectedOutputLeavesTheConsoleAlone() {
  SetUp(25, 25, 24);
  const std::wstring prompt = L"Waiting for the build... ";
  DWORD done;
  WriteConsoleOutputCharacterW(g_out, prompt.data(), static_cast<DWORD>(prompt.size()), COORD{0, 24}, &done);
  COORD at = {static_cast<SHORT>(prompt.size()), 24};
  SetConsoleCursorPosition(g_out, at);
  std::wstring before = Buffer();
  SHORT top = Info().srWindow.Top;
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring out_path = std::wstring(folder) + L"tarvo-driver-alone.txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  Run run = Start(L"/S2", 0, false, out);
  bool counting = false;
  for (DWORD waited = 0; waited < 15000 && !counting; waited += 50, Sleep(50))
    counting = ReadFileText(out_path).find("Sec(s)") != std::string::npos;
  CONSOLE_CURSOR_INFO during = {};
  GetConsoleCursorInfo(g_out, &during);
  COORD during_at = Info().dwCursorPosition;
  long code = Finish(run);
  CloseHandle(out);
  DeleteFileW(out_path.c_str());
  CONSOLE_SCREEN_BUFFER_INFO after = Info();
  Check("console alone: the wait counts down into the file, and ends with 0", counting && code == 0);
  Check("console alone: the cursor visible during the wait", during.bVisible != FALSE);
  Check("console alone: the cursor not moved during the wait", during_at.X == at.X && during_at.Y == at.Y);
  Check("console alone: the cursor where the prompt left it",
        after.dwCursorPosition.X == at.X && after.dwCursorPosition.Y == at.Y);
  Check("console alone: the window not scrolled", after.srWindow.Top == top);
  Check("console alone: every row as it was", Buffer() == before);
}

// Command lines a batch file, an old launcher or another program writes,
// passed exactly: the program's name ends where Windows ends it, and no
// character of the line turns into a separator on its way to the code page.
void CommandLines() {
  struct Case {
    const char* what;
    std::wstring line;
    std::string shown;
  };
  std::wstring dir = g_tarvo.substr(0, g_tarvo.find_last_of(L"\\/"));
  std::wstring slashed = g_tarvo;
  for (wchar_t& c : slashed)
    if (c == L'\\') c = L'/';
  const Case cases[] = {
      {"no blank after the name: tarvo/S1", L"tarvo/S1", texts::StatusText("", 1)},
      {"no blank after the name, another case: TARVO.EXE/S1", L"TARVO.EXE/S1", texts::StatusText("", 1)},
      {"a tab after the name", L"tarvo.exe\t/S1", texts::StatusText("", 1)},
      {"the folder quoted, the name after it", L"\"" + dir + L"\"\\tarvo.exe /S1", texts::StatusText("", 1)},
      {"a full path with forward slashes", slashed + L" /S1", texts::StatusText("", 1)},
      {"a relative path: ./tarvo.exe", L"./tarvo.exe /S1", texts::StatusText("", 1)},
      {"a relative path with both slashes: ..\\run/tarvo.exe", L"..\\run/tarvo.exe /S1", texts::StatusText("", 1)},
      {"an ideographic space in a name", L"tarvo.exe /S1 /FA\u3000B", texts::StatusText("A?B", 1)},
      {"a fullwidth solidus in a name", L"tarvo.exe /S1 /FA\uff0fB", texts::StatusText("A?B", 1)},
      {"a division slash in a name", L"tarvo.exe /S1 /FA\u2215B", texts::StatusText("A?B", 1)},
      {"a fullwidth quote in a name", L"tarvo.exe /S1 /FA\uff02B", texts::StatusText("A?B", 1)},
  };
  for (const Case& c : cases) {
    std::string text;
    long code = RunWithLine(c.line, text);
    std::string what = std::string(c.what) + ": counts down, no error line";
    Check(what.c_str(), code == 0 && text.find(c.shown) != std::string::npos &&
                            text.find(texts::kBadOption) == std::string::npos);
  }
  // A folder on the way named like the program, as subprocess.run,
  // Node's spawn and Go's exec pass the path they were given.
  std::wstring folder = dir + L"\\tarvo";
  std::wstring inside = folder + L"\\tarvo.exe";
  CreateDirectoryW(folder.c_str(), nullptr);
  if (!CopyFileW(g_tarvo.c_str(), inside.c_str(), FALSE)) {
    NotShown("a folder named like the program (no copy made)");
    return;
  }
  const Case in_folder[] = {
      {"a folder named like the program: tarvo/tarvo.exe", L"tarvo/tarvo.exe /S1", texts::StatusText("", 1)},
      {"a folder named like the program: ./tarvo/tarvo.exe", L"./tarvo/tarvo.exe /S1", texts::StatusText("", 1)},
      {"a folder named like the program: tarvo\\tarvo.exe", L"tarvo\\tarvo.exe /S1", texts::StatusText("", 1)},
      {"a folder named like the program, then a slash: tarvo/tarvo.exe/S1", L"tarvo/tarvo.exe/S1",
       texts::StatusText("", 1)},
      {"a folder named like the program: tarvo/S1 still splits", L"tarvo/S1", texts::StatusText("", 1)},
  };
  for (const Case& c : in_folder) {
    std::string text;
    long code = RunWithLine(c.line, text, inside);
    std::string what = std::string(c.what) + ": counts down, no error line";
    Check(what.c_str(), code == 0 && text.find(c.shown) != std::string::npos &&
                            text.find(texts::kBadOption) == std::string::npos);
  }
  DeleteFileW(inside.c_str());
  RemoveDirectoryW(folder.c_str());
}

// Standard input a pipe that the next program goes on reading: the program
// takes the one byte its key poll reads (here Esc, which ends the wait at
// the first poll), and leaves the rest in the pipe. A message-mode pipe
// holding the three bytes as one message fails the read of one byte with
// ERROR_MORE_DATA: more data, not the end of input.
void PipeLeftForTheNextProgram() {
  for (bool message_mode : {false, true}) {
    const char* kind = message_mode ? "message-mode pipe" : "pipe";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = INVALID_HANDLE_VALUE, write_end = INVALID_HANDLE_VALUE;
    if (message_mode) {
      const wchar_t* name = L"\\\\.\\pipe\\tarvo-driver-message";
      write_end = CreateNamedPipeW(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   1, 4096, 4096, 0, nullptr);
      if (write_end != INVALID_HANDLE_VALUE)
        read_end = CreateFileW(name, GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, &inherit, OPEN_EXISTING, 0, nullptr);
      DWORD mode = PIPE_READMODE_MESSAGE;
      if (read_end != INVALID_HANDLE_VALUE) SetNamedPipeHandleState(read_end, &mode, nullptr, nullptr);
    } else if (CreatePipe(&read_end, &write_end, &inherit, 0)) {
      SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    }
    if (read_end == INVALID_HANDLE_VALUE || write_end == INVALID_HANDLE_VALUE) {
      NotShown((std::string(kind) + ": made").c_str());
      if (write_end != INVALID_HANDLE_VALUE) CloseHandle(write_end);
      continue;
    }
    DWORD written;
    WriteFile(write_end, "\x1bYZ", 3, &written, nullptr);
    // The anonymous pipe's writer goes; the named pipe's stays, so that its
    // message is read whole.
    if (!message_mode) CloseHandle(write_end);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    Run run = Start(L"", 0, false, nul, L"tarvo.exe /S5", read_end);
    long code = Finish(run);
    CloseHandle(nul);
    if (message_mode) CloseHandle(write_end);
    char left[8] = {};
    DWORD read = 0;
    std::string rest;
    for (;;) {
      bool ok = ReadFile(read_end, left, sizeof left, &read, nullptr);
      if (!ok && GetLastError() != ERROR_MORE_DATA) break;
      if (read == 0) break;
      rest.append(left, read);
    }
    CloseHandle(read_end);
    Check((std::string(kind) + ": Esc from the pipe ends with 1").c_str(), code == 1);
    Check((std::string(kind) + ": the bytes not taken are left for the next program").c_str(), rest == "YZ");
  }
}

// A launcher's NUL input ends the wait at once; start "" /wait gives the
// program a console of its own, with a keyboard, and waits for it.
void StartWaitGivesAConsole() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
  std::wstring line = L"cmd /c start \"\" /wait \"" + g_tarvo + L"\" /S3";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION info = {};
  DWORD started = GetTickCount();
  bool ran = CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  if (ran) {
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
  }
  DWORD took = GetTickCount() - started;
  CloseHandle(nul);
  if (UnderWine() && took < 2500) {
    NotShown("start \"\" /wait: a console of its own with a keyboard (Wine's new console has none)");
    return;
  }
  Check("start \"\" /wait with NUL input: the wait runs its time", ran && took >= 2500);
}

// The error mode the caller hands down (here SEM_NOGPFAULTERRORBOX, as test
// harnesses set it) is kept; the program adds its own.
void ErrorModeHandedDown() {
  using QueryProcess = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<QueryProcess>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  constexpr ULONG kProcessDefaultHardErrorMode = 12;
  UINT found = GetErrorMode();
  SetErrorMode(found | SEM_NOGPFAULTERRORBOX);
  SetUp(25, 25, 0, false);
  Run run = Start(L"/S3");
  Check("error mode: the wait starts", WaitForText(L"Sec(s)"));
  ULONG mode = 0;
  bool read = query != nullptr && query(run.process, kProcessDefaultHardErrorMode, &mode, sizeof mode, nullptr) == 0;
  // Windows keeps the first flag the other way round ("hard errors on") and
  // GetErrorMode turns it back: the driver's own mode tells which way.
  ULONG own = 0;
  if (read && query(GetCurrentProcess(), kProcessDefaultHardErrorMode, &own, sizeof own, nullptr) == 0)
    mode ^= (own ^ GetErrorMode()) & SEM_FAILCRITICALERRORS;
  SetErrorMode(found);
  Esc();
  Finish(run);
  if (!read || UnderWine()) {
    NotShown("error mode: another process's error mode (Wine answers with the caller's own)");
    return;
  }
  Check("error mode: the caller's SEM_NOGPFAULTERRORBOX kept", (mode & SEM_NOGPFAULTERRORBOX) != 0);
  Check("error mode: no question on a drive without a disk",
        (mode & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) == (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
}

// Whether the redraw that shows text has come within the limit, looked for
// every few milliseconds: in the console's buffer, or (out not nullptr) in
// what the program has written into the pipe out.
bool SeeRedraw(HANDLE out, const std::string& text, DWORD limit_ms) {
  std::string seen;
  for (DWORD start = GetTickCount(); GetTickCount() - start < limit_ms; Sleep(5)) {
    if (out == nullptr) {
      if (BufferShows(Wide(text))) return true;
      continue;
    }
    DWORD waiting = 0;
    while (PeekNamedPipe(out, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
      char buffer[512];
      DWORD read = 0;
      if (!ReadFile(out, buffer, sizeof buffer, &read, nullptr) || read == 0) break;
      seen.append(buffer, read);
    }
    if (seen.find(text) != std::string::npos) return true;
  }
  return false;
}

// A look-up that outlives its redraw (a share whose server is gone) and
// then answers that the file exists ends the wait as soon as it answers,
// not at the next redraw, whatever the program waits on: the console, a
// pipe it looks into, or no input at all. The test preloads into Wine a
// holder of tarvo.exe's look-ups of LATE.FLG until the file named by
// TARVO_HOLD_RELEASE (a path of the host) exists. The file is created
// before a redraw, and released just after it: the next one is nearly a
// second away.
void LateAnswerTakenAtOnce() {
  wchar_t host_path[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"TARVO_HOLD_RELEASE", host_path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    NotShown("late answer: a look-up held (no holder preloaded)");
    return;
  }
  std::wstring release = std::wstring(L"Z:") + host_path;  // Wine's drive of the host's root
  struct Case {
    const char* what;
    bool console;
    bool no_input;
  };
  const Case cases[] = {{"the console", true, false}, {"a pipe looked into", false, false},
                        {"no input at all", false, true}};
  auto counted = [](int left) { return texts::StatusText("LATE.FLG", left); };
  for (const Case& c : cases) {
    DeleteFileW(L"LATE.FLG");
    DeleteFileW(release.c_str());
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
    if (!c.console && CreatePipe(&out_read, &out_write, &inherit, 0))
      SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    // A pipe that stays open and quiet: the wait goes on.
    if (!c.console && !c.no_input && CreatePipe(&in_read, &in_write, &inherit, 0))
      SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    if (c.console) SetUp(25, 25, 0, false);
    Run run = c.console ? Start(L"/S20 /FLATE.FLG")
                        : Start(L"/S20 /FLATE.FLG", c.no_input ? DETACHED_PROCESS : 0, c.no_input, out_write, L"",
                                in_read);
    bool redrawn = SeeRedraw(out_read, counted(18), 15000);
    HANDLE file = CreateFileW(L"LATE.FLG", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // A redraw with the file there, and the wait goes on: the look-up is held.
    bool held = SeeRedraw(out_read, counted(17), 3000) && Running(run);
    file = CreateFileW(release.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DWORD released = GetTickCount();
    long code = Finish(run, 5000);
    DWORD took = GetTickCount() - released;
    for (HANDLE handle : {out_read, out_write, in_read, in_write})
      if (handle != nullptr) CloseHandle(handle);
    std::string what = std::string("late answer, ") + c.what + ": ";
    Check((what + "the wait is under way").c_str(), redrawn);
    Check((what + "the look-up is held past a redraw").c_str(), held);
    Check((what + "found: exit code 2").c_str(), code == 2);
    std::fprintf(g_report, "  late answer, %s: ended %lu ms after the release\n", c.what,
                 static_cast<unsigned long>(took));
    Check((what + "ended well before the next redraw (under 600 ms)").c_str(), took < 600);
  }
  DeleteFileW(L"LATE.FLG");
  DeleteFileW(release.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::printf("usage: console-driver tarvo.exe report.txt [case]\n");
    return 2;
  }
  if (argc > 3) g_only = argv[3];
  g_report = _wfopen(argv[2], L"w");
  if (g_report == nullptr) return 2;
  wchar_t full[MAX_PATH];
  GetFullPathNameW(argv[1], MAX_PATH, full, nullptr);
  g_tarvo = full;
  g_in = GetStdHandle(STD_INPUT_HANDLE);
  g_out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
  DWORD mode;
  if (!GetConsoleMode(g_in, &mode) || g_out == INVALID_HANDLE_VALUE) {
    std::fprintf(g_report, "SKIPPED: no console\n");
    return 77;
  }
  CONSOLE_SCREEN_BUFFER_INFO found = Info();
  if (Wanted(L"KeysEndTheWait")) KeysEndTheWait();
  if (Wanted(L"VirtualTerminalInput")) VirtualTerminalInput();
  if (Wanted(L"HiddenCursorAtStart")) HiddenCursorAtStart();
  if (Wanted(L"StartOnTheLastRow")) StartOnTheLastRow();
  if (Wanted(L"ScrollingKeepsHistory")) ScrollingKeepsHistory();
  if (Wanted(L"ScrollingOverFreeRows")) ScrollingOverFreeRows();
  if (Wanted(L"ScrollingAtTheBufferEnd")) ScrollingAtTheBufferEnd();
  if (Wanted(L"ScrollingAWideBuffer")) ScrollingAWideBuffer();
  if (Wanted(L"ResizeDuringTheWait")) ResizeDuringTheWait();
  if (Wanted(L"BufferResizeFollowedAtOnce")) BufferResizeFollowedAtOnce();
  if (Wanted(L"WindowAloneFollowedLater")) WindowAloneFollowedLater();
  if (Wanted(L"ResizeRecordsAreNoKeys")) ResizeRecordsAreNoKeys();
  if (Wanted(L"ScrolledView")) ScrolledView();
  if (Wanted(L"TwoRowWindow")) TwoRowWindow();
  if (Wanted(L"UnicodeName")) UnicodeName();
  if (Wanted(L"StatusRowOverColouredCells")) StatusRowOverColouredCells();
  if (Wanted(L"NoStandardHandles")) NoStandardHandles();
  if (Wanted(L"RedirectedOutputLeavesTheConsoleAlone")) RedirectedOutputLeavesTheConsoleAlone();
  if (Wanted(L"NoKeyboardWhereNobodySees")) NoKeyboardWhereNobodySees();
  if (Wanted(L"OutputNobodyReads")) OutputNobodyReads();
  if (Wanted(L"CtrlBreakIsDropped")) CtrlBreakIsDropped();
  if (Wanted(L"WriterOfTheInputGoes")) WriterOfTheInputGoes();
  if (Wanted(L"CommandLines")) CommandLines();
  if (Wanted(L"ErrorModeHandedDown")) ErrorModeHandedDown();
  if (Wanted(L"PipeLeftForTheNextProgram")) PipeLeftForTheNextProgram();
  if (Wanted(L"StartWaitGivesAConsole")) StartWaitGivesAConsole();
  if (Wanted(L"LateAnswerTakenAtOnce")) LateAnswerTakenAtOnce();
  // The console as the driver found it.
  SetUp(found.dwSize.Y, static_cast<SHORT>(found.srWindow.Bottom - found.srWindow.Top + 1), 0, false);
  SetConsoleMode(g_in, mode);
  std::fprintf(g_report, "driver: %d passed, %d failed, %d not shown here\n", g_passed, g_failed, g_not_shown);
  std::fclose(g_report);
  return g_failed == 0 ? 0 : 1;
}
