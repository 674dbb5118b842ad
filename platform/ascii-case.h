// Case of the ASCII letters a to z only. The command tail is upper-cased
// this way, whatever the locale: bytes past 127 are parts of names in the
// console's code page or in UTF-8 and stay as they are. The same rule serves
// every character type: the bytes of a name, and the wide characters of a
// Windows command line.
// In the double-byte code pages of Windows (932, 936, 949, 950) the second
// byte of a character may lie between 0x61 and 0x7A: it is part of that
// character, and stays too.
#pragma once

#include <cstdint>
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

// lead_byte(byte): does the byte begin a character of two bytes?
template <typename LeadByte>
void UpperCaseAsciiLetters(std::string& text, LeadByte lead_byte) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (lead_byte(static_cast<uint8_t>(text[i]))) {
      ++i;  // the character's second byte
      continue;
    }
    text[i] = UpperCaseAsciiLetter(text[i]);
  }
}
