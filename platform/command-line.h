// The command tail on Windows, where a program gets its command line whole,
// as the shell wrote it. Pure, for every platform, so that its rules are
// tested everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ascii-case.h"

// Is the text, quotes left out, the program's own file name (own_name, as
// the running module's file name gives it: "tarvo.exe") or that name
// without its extension, in any case?
template <typename Char>
bool IsOwnName(const std::basic_string<Char>& text, const std::basic_string<Char>& own_name) {
  std::basic_string<Char> bare;
  for (Char c : text)
    if (c != Char('"')) bare.push_back(UpperCaseAsciiLetter(c));
  std::basic_string<Char> full = own_name;
  UpperCaseAsciiLetters(full);
  if (bare.empty()) return false;
  if (bare == full) return true;
  size_t dot = full.rfind(Char('.'));
  return dot != std::basic_string<Char>::npos && bare == full.substr(0, dot);
}

// The tail after the program's name. The name ends, by the rule of the
// Windows command line, at a blank or tab outside quotes (each quote turns
// quoting on or off, so "C:\my dir"\tarvo.exe is one name). A / outside
// quotes ends it too, as the DOS command interpreter read it, but only right
// after the program's own name (tarvo/S5, C:\tools\tarvo.exe/S5) and only
// when no / came before it: in C:/tools/tarvo.exe, ..\bin/tarvo.exe or
// C:/tarvo/tarvo.exe, as programs and build tools write paths, the slashes
// belong to the path. The blanks and tabs after the name separate it from
// the tail and are not part of it.
template <typename Char>
std::basic_string<Char> CommandTailOf(const std::basic_string<Char>& line,
                                      const std::basic_string<Char>& own_name) {
  size_t at = 0;
  size_t component = 0;     // where the name's last path component begins
  bool slash_path = false;  // the name is a path written with / outside quotes
  bool quoted = false;
  for (; at < line.size(); ++at) {
    Char c = line[at];
    if (c == Char('"')) {
      quoted = !quoted;
    } else if (!quoted && (c == Char(' ') || c == Char('\t'))) {
      break;
    } else if (c == Char('\\') || c == Char(':')) {
      component = at + 1;
    } else if (c == Char('/')) {
      if (!quoted && !slash_path && IsOwnName(line.substr(component, at - component), own_name)) break;
      if (!quoted) slash_path = true;
      component = at + 1;
    }
  }
  while (at < line.size() && (line[at] == Char(' ') || line[at] == Char('\t'))) ++at;
  return line.substr(at);
}

// The flags for WideCharToMultiByte that keep every character that has no
// form of its own in the code page from becoming a look-alike (U+3000 a
// blank, U+FF0F a slash, U+FF02 a quote) that the option reader would take
// for a separator: WC_NO_BEST_FIT_CHARS (0x400), where the code page takes
// flags at all. UTF-8 and UTF-7, and the stateful and GB 18030 code pages,
// accept none; UTF-8 has a form for every character and needs none.
uint32_t NoBestFitFlags(uint32_t code_page);
