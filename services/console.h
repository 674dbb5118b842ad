// Console text output and the normal end: everything the program shows goes
// through here, to the screen or, when standard output is redirected, to
// standard output with its own column counter and CR LF line ends.
#pragma once

#include <cstdint>
#include <string>

// Where a run-time error was raised; each place has its own address in the
// report.
enum class ErrorPlace : uint16_t {
  kNumberTooLarge = 0x0142,   // a decimal value past double precision
  kBaseNumberTooLarge = 0x0187,
  kIntegerRange = 0x01c6,     // a value outside the 16-bit range
  kTypeMark = 0x0211,
  kMoveCursor = 0x0a3e,
  kBlanks = 0x0a95,
  kFileProbe = 0x0c52,
};

// Records the console state and switches break checking off. Called once at
// start.
void ConsoleStart();

void PrintText(const std::string& text);
void PrintLine(const std::string& text);
void PrintNumber(int16_t n);
int16_t CursorRow();
void MoveCursor(int16_t row, int16_t column);
std::string Blanks(int16_t n);

// The number text: sign (blank or "-"), digits, one trailing blank.
std::string NumberText(int16_t n);

[[noreturn]] void EndProgram();
[[noreturn]] void ReportRunTimeError(int16_t number, ErrorPlace place);

// Shared by both ends and the exit with a code: puts the visible cursor
// where the output stands, and gives break checking back as found at start.
void PlaceVisibleCursor();
void GiveBackBreakCheck();
