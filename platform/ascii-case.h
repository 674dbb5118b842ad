// Case of the ASCII letters a to z only. The command tail is upper-cased
// this way, whatever the locale: bytes past 127 are parts of names in the
// console's code page or in UTF-8 and stay as they are. The same rule serves
// every character type: the bytes of a name, and the wide characters of a
// Windows command line.
#pragma once

#include <string>

template <typename Char>
constexpr Char UpperCaseAsciiLetter(Char c) {
  return (c >= Char('a') && c <= Char('z')) ? static_cast<Char>(c - Char('a') + Char('A')) : c;
}

template <typename Text>
void UpperCaseAsciiLetters(Text& text) {
  for (auto& c : text) c = UpperCaseAsciiLetter(c);
}

inline std::string UpperCaseAscii(std::string text) {
  UpperCaseAsciiLetters(text);
  return text;
}
