// The command tail on Windows, where a program gets its command line whole,
// as the shell wrote it. Pure, for every platform, so that its rules are
// tested everywhere.
#pragma once

#include <string>

// The tail after the program's name. The name ends, by the rule of the
// Windows command line, at a blank or tab outside quotes (each quote turns
// quoting on or off, so "C:\my dir"\tarvo.exe is one name); and, as the DOS
// command interpreter read it, at a / outside quotes, so tarvo/S5 has the
// tail /S5. The blanks and tabs after the name separate it from the tail and
// are not part of it.
template <typename Char>
std::basic_string<Char> CommandTailOf(const std::basic_string<Char>& line) {
  size_t at = 0;
  bool quoted = false;
  for (; at < line.size(); ++at) {
    Char c = line[at];
    if (c == Char('"')) {
      quoted = !quoted;
    } else if (!quoted && (c == Char(' ') || c == Char('\t') || c == Char('/'))) {
      break;
    }
  }
  while (at < line.size() && (line[at] == Char(' ') || line[at] == Char('\t'))) ++at;
  return line.substr(at);
}

// Text in UTF-8 as console cells, one cell per byte like every other code
// page: a well-formed character of the Basic Multilingual Plane is itself
// followed by a blank for each of its further bytes; control characters,
// characters beyond that plane and bytes that are not UTF-8 are shown as
// "?". So the console's cursor moves exactly as many cells as the text has
// bytes.
std::u16string Utf8Cells(const std::string& bytes);
