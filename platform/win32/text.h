// The text room: the code page the program's texts are in (the console's
// output code page), the conversions to and from UTF-16, and the command
// line, which Windows hands over in UTF-16.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace win32 {

// Takes the console's output code page for the program's texts; without a
// console they stay in the ANSI code page.
void TakeConsoleCodePage();
UINT TextCodePage();
// Does the byte begin a character of two bytes in that code page?
bool TextLeadByte(uint8_t byte);
// Is the texts' code page one of more than one byte a character (a code
// page that cannot be read counts as such)?
bool TextDoubleByte();

std::wstring Wide(const std::u16string& text);
std::wstring FromCodePage(const std::string& text);
// A character without a form of its own in the code page becomes "?".
std::string ToCodePage(const std::u16string& text);

// The command line in UTF-16, less the program's name; and the same in the
// code page, as the program reads it. Each taken once.
std::u16string WideCommandTail();
std::string CodePageCommandTail();

}  // namespace win32
