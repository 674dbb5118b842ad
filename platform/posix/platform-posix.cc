// The platform on POSIX systems, over the rooms in platform/posix/. The
// screen is the terminal on standard output, or else the one on standard
// input, driven with the controls in terminal-codes through a description
// of its own. The keyboard is the terminal on standard input, read in raw
// mode. A terminal is used only while it is ours, and everything the run
// changed on it is given back on every way out.
#include <unistd.h>
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <string>

#include "platform/day-clock.h"
#include "platform/platform.h"
#include "platform/posix/clock.h"
#include "platform/posix/keys.h"
#include "platform/posix/output.h"
#include "platform/posix/probe.h"
#include "platform/posix/screen.h"
#include "platform/posix/signals.h"
#include "platform/posix/streams.h"
#include "platform/posix/terminal.h"
#include "platform/posix/waits.h"

using namespace posix;

namespace {

struct Arguments {
  int argc = 0;            // as main had them
  char** argv = nullptr;
};
Arguments g_arguments;

}  // namespace

void PlatformSetArguments(int argc, char** argv) {
  g_arguments.argc = argc;
  g_arguments.argv = argv;
}

void PlatformStart() {
  StartScreen();
  CheckStandardDescriptors();
#ifdef PR_SET_TIMERSLACK
  // Each wait is aimed at the moment a second is due. The kernel lets it
  // run late by its slack: a thousandth of its length, and at least the
  // default 50 microseconds (more in some containers), which this lowers.
  prctl(PR_SET_TIMERSLACK, 1UL);
#endif
  StartClock();
  InstallSignalHandlers();
  StartTerminal(!NoKeyboard());
}

std::string PlatformCommandTail() {
  std::string tail;
  for (int i = 1; i < g_arguments.argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += g_arguments.argv[i];
  }
  return tail;
}

bool PlatformLeadByte(uint8_t) { return false; }

bool PlatformStdinIsConsole() { return TheTerminal().stdin_tty; }

// Output goes to the screen only while the terminal on standard output is
// ours and takes controls; otherwise it is a stream of lines, as into a
// file.
bool PlatformStdoutIsConsole() {
  const Terminal& t = TheTerminal();
  return t.stdout_tty && t.owned && t.capable;
}

ScreenChange PlatformScreenChange() {
  RecheckSize();
  return TakeScreenChange();
}

bool PlatformBreakCheck() { return true; }

void PlatformSetBreakCheck(bool on) {
  const Terminal& t = TheTerminal();
  if (!t.owned) return;
  if (on) {
    GiveBackTerminal(false);
  } else if (!t.raw) {
    EnterRawMode();
  }
}

// A terminal is always a text screen in colour text mode.
uint8_t PlatformVideoMode() { return 3; }

void PlatformScreenSize(int16_t& columns, int16_t& rows) {
  columns = TheTerminal().columns;
  rows = TheTerminal().rows;
}

void PlatformCursorPosition(int16_t& row, int16_t& column) {
  row = TheCursor().cursor_row;
  column = TheCursor().cursor_column;
}

void PlatformSetCursorPosition(int16_t row, int16_t column) { SetCursor(row, column); }

void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line) { CursorShape(start_line, end_line); }

void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line) { SetCursorShape(start_line, end_line); }

void PlatformScrollUp(int16_t top, int16_t bottom) { ScrollUp(top, bottom); }

void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count) {
  WriteCells(row, column, bytes, count);
}

void PlatformWriteStdout(const char* bytes, size_t count) { WriteStdout(bytes, count); }

void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth) {
  DayClockTime(TheDayClock(), ClockNs() / 1000000, hour, minute, second, hundredth);
}

int PlatformReadKey(std::string& key) { return ReadKey(key); }

bool PlatformAwaitKey() {
  if (TheTerminal().keys_fd < 0 || TheTerminal().gone) return false;  // no keyboard to wait for
  PlatformAwaitInput(1000);
  return true;
}

void PlatformDiscardKeys() { DiscardKeys(); }

int PlatformReadInputByte() { return ReadInputByte(); }

void PlatformAwaitInput(int32_t milliseconds) { AwaitInput(milliseconds * int64_t{1000000}); }

// Aimed to the nanosecond: the steady clock here counts them.
void PlatformAwaitInputUntil(int32_t hundredth_of_day) {
  int64_t ns = DayClockNsUntil(TheDayClock(), ClockNs(), hundredth_of_day);
  // The kernel lets a wait's timeout run late by a thousandth of its
  // length: aimed that much early, it ends at the moment (or, where the
  // processor wakes for another timer first, a little before it, and the
  // next wait takes the rest).
  if (ns > 0) AwaitInput(ns - ns / 1001);
}

void PlatformSleep(int32_t milliseconds) { Sleep(milliseconds); }

int16_t PlatformFileAttributes(const std::string& path) {
  // The redraw reaches the screen first: a slow look-up must not hold it.
  FlushScreen();
  return ProbeFileAttributes(path);
}

bool PlatformLateAnswerWaiting() { return LateAnswerWaiting(); }

void PlatformExit(uint8_t code) {
  FlushScreen();
  RestoreTerminal(false);
  // The terminal is the user's again; a reader that is slow to take the
  // last of the output holds only this process, as any program's output.
  WriteOutputWaiting();
  _exit(code);
}
