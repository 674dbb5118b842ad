// The stand-in for the DOS, video BIOS and keyboard BIOS services that the
// program is written against. One header, one implementation per platform,
// chosen at link time: platform-posix.cc (over the rooms in posix/) for the
// program on POSIX systems, win32/platform-win32.cc (over the rooms beside
// it) for the program on Windows, platform-memory.cc for the unit tests.
//
// Rows and columns are 1-based. The screen is a text screen of W by H
// character cells; everything is written light grey on black (attribute 07h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Hands over the process's arguments, from which the command tail is formed.
void PlatformSetArguments(int argc, char** argv);

// Called once, before anything else: records the console state found at
// start (terminal settings, cursor position and shape, geometry).
void PlatformStart();

// The command tail as the shell would hand it: the arguments after the
// program name joined by one blank each, without the closing carriage return.
std::string PlatformCommandTail();

// Device test: is the handle the console rather than a file, pipe or other
// device? Standard output counts as the console only while the program may
// draw on it.
bool PlatformStdinIsConsole();
bool PlatformStdoutIsConsole();

// The screen can change under the program while it runs: the terminal taken
// over again (after a stop, or on coming to the foreground) or given up (on
// leaving it), or the window resized. Each change is reported once; the
// output mode, the geometry and the cursor position are then read afresh.
// After kRetaken the cursor stands where the program's output is to go on;
// after kResized it stands where the program's last text ended.
enum class ScreenChange { kNone, kRetaken, kResized };
ScreenChange PlatformScreenChange();

// Break checking: when off, the keys that would interrupt the program reach
// it as ordinary keys and nothing is echoed.
bool PlatformBreakCheck();
void PlatformSetBreakCheck(bool on);

// Video: mode, geometry, cursor position and shape, window scrolling and
// writing characters.
uint8_t PlatformVideoMode();  // 3 for colour text, 7 for monochrome text
void PlatformScreenSize(int16_t& columns, int16_t& rows);
void PlatformCursorPosition(int16_t& row, int16_t& column);
void PlatformSetCursorPosition(int16_t row, int16_t column);
// Shape as scan lines; a start line with bit 20h set hides the cursor.
constexpr uint8_t kCursorHidden = 0x20;
void PlatformCursorShape(uint8_t& start_line, uint8_t& end_line);
void PlatformSetCursorShape(uint8_t start_line, uint8_t end_line);
// Scrolls rows top..bottom (all columns) up by one line; the line scrolled
// in is blank in attribute 07h.
void PlatformScrollUp(int16_t top, int16_t bottom);
// Stores count bytes at row, column onward; the caller keeps them within the
// row.
void PlatformWriteCells(int16_t row, int16_t column, const char* bytes, size_t count);

// Standard output through the operating system; failures are not reported.
void PlatformWriteStdout(const char* bytes, size_t count);

// Time of day as the operating system reports it.
void PlatformTimeOfDay(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredth);

// Keyboard, standard input being the console: one key, if one is waiting,
// as its text (one character, NUL and a scan code, or the bytes of one
// character typed as UTF-8). Never blocks for longer than it takes the rest
// of a key sequence to arrive. kEndOfInput: the terminal has gone away.
constexpr int kNoKey = 0;
constexpr int kKeyRead = 1;
constexpr int kEndOfInput = -2;
int PlatformReadKey(std::string& key);
// Blocks until one key has been read.
void PlatformWaitForKey();
// Throws away the keys already typed.
void PlatformDiscardKeys();

// Standard input redirected: the next byte, kNoInputYet, or kEndOfInput.
constexpr int kNoInputYet = -1;
int PlatformReadInputByte();

// Yields the processor until keyboard or standard input has something to
// read, or the given number of milliseconds have passed.
void PlatformAwaitInput(int32_t milliseconds);
// The same, until the time of day reaches the given hundredth of the day
// (0 to 8 639 999), aimed from the clock that carries the time of day.
void PlatformAwaitInputUntil(int32_t hundredth_of_day);
void PlatformSleep(int32_t milliseconds);

// File attributes. Returns 0 when the path exists as a file or directory,
// -1 when it does not or cannot be a path, and otherwise the run-time error
// number of the device error that the look-up met. A look-up that has not
// answered within kLookUpAnswerMs (a file server that is gone, a medium
// spinning up) goes on apart: the call returns -1, no other look-up is
// started while it is out, and the first call after its answer came takes
// that answer. POSIX: the call never waits (as if the limit were 0); an
// answer that the path exists, or a device error, wakes the waits for
// input when it comes. Windows: the call waits up to kLookUpAnswerMs; a
// later answer is taken by the next call.
constexpr int32_t kLookUpAnswerMs = 100;
int16_t PlatformFileAttributes(const std::string& path);
// Whether a look-up that outlived its call has answered since (with the
// file found or a device error; "not found" is not kept).
bool PlatformFileAnswerWaiting();

// Ends the process with the code, giving back the console state found at
// start.
[[noreturn]] void PlatformExit(uint8_t code);
