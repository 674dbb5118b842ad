// The platform on Windows. The console is the direct descendant of the DOS
// text screen: cells with attributes, a cursor with a size, window
// scrolling, and key events that carry their own scan codes.
//
// Each call is a thin one over the rooms in this folder, which own their
// state: start (the order of start-up, and the console given back once),
// output, input and pipe (standard input), clock, screen, cursor, text
// (code page and command line) and probe. Redirected output is written
// when the program next waits, reads, probes or ends.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/clock.h"
#include "platform/win32/cursor.h"
#include "platform/win32/input.h"
#include "platform/win32/output.h"
#include "platform/win32/probe.h"
#include "platform/win32/screen.h"
#include "platform/win32/start.h"
#include "platform/win32/text.h"

using namespace win32;

void PlatformSetArguments(int, char**) {}

void PlatformStart() { StartRooms(); }

std::string PlatformCommandTail() { return CodePageCommandTail(); }

bool PlatformLeadByte(uint8_t byte) { return TextLeadByte(byte); }

bool PlatformStdinIsConsole() { return InputIsConsole(); }
bool PlatformStdoutIsConsole() { return OutputIsConsole(); }
// A console program is never stopped; but the window and the buffer may be
// resized under it. The geometry is then read again, and the cursor where
// the console has carried the end of the program's text.
ScreenChange PlatformScreenChange() {
  // Redirected output keeps the width it started with, and its bytes.
  if (!OutputIsConsole() || !TakeResize()) return ScreenChange::kNone;
  return ScreenChange::kResized;
}
bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) { SetBreakCheck(on); }

uint8_t PlatformVideoMode() { return 3; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) { ScreenSize(columns, rows); }
void PlatformCursorPosition(int16_t& row, int16_t& column) { CursorPosition(row, column); }
void PlatformSetCursorPosition(int16_t row, int16_t column) { SetCursorPosition(row, column); }
void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) { CursorShape(start_line, end_line); }
void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) { SetCursorShape(start_line, end_line); }

void PlatformScrollUp(int16_t top, int16_t bottom) { ScrollUp(top, bottom); }

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  WriteCells(row, column, bytes, count);
}

// Redirected output is gathered and written when the program next waits,
// reads or probes: one write a redraw.
void PlatformWriteStdout(const char* bytes, size_t count) { AppendOutput(bytes, count); }

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  ReadTimeOfDay(hour, minute, second, hundredth);
}

int PlatformReadKey(std::string& key) {
  FlushOutput();
  return ReadKey(key);
}

bool PlatformAwaitKey() {
  PlatformAwaitInput(1000);
  return true;
}

void PlatformDiscardKeys() { DiscardKeys(); }

int PlatformReadInputByte() {
  FlushOutput();
  return ReadInputByte();
}

void PlatformAwaitInput(int32_t milliseconds) {
  SettleScreen();
  FlushOutput();
  AwaitInput(milliseconds);
}

void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  PlatformAwaitInput(MsUntilTimeOfDay(hundredth_of_day));
}

void PlatformSleep(int32_t milliseconds) {
  SettleScreen();
  FlushOutput();
  Sleep(static_cast<DWORD>(milliseconds));
}

int16_t PlatformFileAttributes(const std::string& path) {
  SettleScreen();
  FlushOutput();
  return ProbeFileAttributes(path);
}

bool PlatformLateAnswerWaiting() { return LateAnswerWaiting(); }

// The console is given back at once; the last bytes are written after
// that, waiting for the reader as any program's output does.
void PlatformExit(uint8_t code) {
  SettleScreen();
  GiveBackAtExit();
  ProbeLetGo();
  OutputDrain();
  ExitProcess(code);
}
