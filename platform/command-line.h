// The command tail on Windows, where a program gets its command line whole,
// as the shell wrote it. Pure, for every platform, so that its rules are
// tested everywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Is the token (the program's name as the command line gives it, quotes
// left out) a path to the running module itself, own_path as
// GetModuleFileNameW gives it: the same path, or its last components when
// the token is relative (tarvo/tarvo.exe, ./tarvo/tarvo.exe), with either
// slash, in any case, the extension left out or not? Such a token is the
// program's name whole, whatever folder on the way has the program's name.
template <typename Char>
bool IsOwnPath(const std::basic_string<Char>& token, const std::basic_string<Char>& own_path) {
  auto components = [](const std::basic_string<Char>& text) {
    std::vector<std::basic_string<Char>> parts(1);
    for (Char c : text) {
      if (c == Char('"')) continue;
      if (c == Char('/') || c == Char('\\')) {
        parts.emplace_back();
        continue;
      }
      parts.back().push_back(c >= Char('a') && c <= Char('z') ? Char(c - 32) : c);
    }
    std::vector<std::basic_string<Char>> kept;
    for (size_t i = 0; i < parts.size(); ++i)
      if (!(parts[i] == std::basic_string<Char>(1, Char('.')) && i + 1 < parts.size())) kept.push_back(parts[i]);
    return kept;
  };
  std::vector<std::basic_string<Char>> typed = components(token), own = components(own_path);
  if (typed.size() < 2 || typed.size() > own.size()) return false;
  size_t skip = own.size() - typed.size();
  // An absolute token (a drive, a share, the root) is the whole path.
  bool absolute = typed.front().empty() || typed.front().back() == Char(':');
  if (absolute && skip != 0) return false;
  for (size_t i = 0; i + 1 < typed.size(); ++i)
    if (typed[i] != own[skip + i]) return false;
  const std::basic_string<Char>& name = own.back();
  size_t dot = name.rfind(Char('.'));
  return typed.back() == name || (dot != std::basic_string<Char>::npos && typed.back() == name.substr(0, dot));
}

// How many quotes come before end: an odd count puts end inside quotes.
template <typename Char>
size_t QuotesBefore(const std::basic_string<Char>& line, size_t end) {
  size_t quotes = 0;
  for (size_t i = 0; i < end; ++i) quotes += line[i] == Char('"');
  return quotes;
}

// The tail after the program's name. The name ends, by the rule of the
// Windows command line, at a blank or tab outside quotes (each quote turns
// quoting on or off, so "C:\my dir"\tarvo.exe is one name). A / outside
// quotes ends it too, as the DOS command interpreter read it, but only right
// after the program's own name (tarvo/S5, C:\tools\tarvo.exe/S5) and only
// when no / came before it; and the longest part of the token that is a
// path to the program itself (tarvo/tarvo.exe, tarvo/tarvo.exe/S5) is its
// name. In C:/tools/tarvo.exe, ..\bin/tarvo.exe or C:/tarvo/tarvo.exe, as
// programs and build tools write paths, the slashes belong to the path. own_path is the running module's path (or
// only its file name). The blanks and tabs after the name separate it from
// the tail and are not part of it.
template <typename Char>
std::basic_string<Char> CommandTailOf(const std::basic_string<Char>& line,
                                      const std::basic_string<Char>& own_path) {
  size_t token_end = 0;
  for (bool quoted = false; token_end < line.size(); ++token_end) {
    Char c = line[token_end];
    if (c == Char('"')) quoted = !quoted;
    if (!quoted && (c == Char(' ') || c == Char('\t'))) break;
  }
  // The longest part of the token, up to a / outside quotes or its end,
  // that is a path to the program itself is its name.
  size_t own_path_end = std::basic_string<Char>::npos;
  for (size_t end = token_end + 1; end-- > 0;) {
    if (end < token_end && (line[end] != Char('/') || QuotesBefore(line, end) % 2 != 0)) continue;
    if (IsOwnPath(line.substr(0, end), own_path)) {
      own_path_end = end;
      break;
    }
  }
  size_t name_at = own_path.find_last_of(std::basic_string<Char>{Char('/'), Char('\\')});
  std::basic_string<Char> own_name = name_at == std::basic_string<Char>::npos ? own_path : own_path.substr(name_at + 1);
  size_t at = own_path_end == std::basic_string<Char>::npos ? 0 : own_path_end;
  size_t component = 0;     // where the name's last path component begins
  bool slash_path = false;  // the name is a path written with / outside quotes
  bool quoted = false;
  for (; own_path_end == std::basic_string<Char>::npos && at < line.size(); ++at) {
    Char c = line[at];
    if (c == Char('"')) {
      quoted = !quoted;
    } else if (!quoted && (c == Char(' ') || c == Char('\t'))) {
      break;
    } else if (c == Char('\\') || c == Char(':')) {
      component = at + 1;
    } else if (c == Char('/')) {
      if (!quoted && !slash_path && IsOwnName(line.substr(component, at - component), own_name))
        break;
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
