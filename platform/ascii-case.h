// Case of the ASCII letters a to z only. The command tail is upper-cased
// this way, whatever the locale: bytes past 127 are parts of names in the
// console's code page or in UTF-8 and stay as they are.
#pragma once

#include <string>

inline char UpperCaseAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void UpperCaseAsciiLetters(std::string& text) {
  for (char& c : text) c = UpperCaseAsciiLetter(c);
}
