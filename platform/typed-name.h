// The watched name as the user typed it. The program gets the name
// upper-cased (and on Windows through the ANSI code page); the platform
// finds the /F value of the command tail that it came from, to look the
// file up by the spelling that is really on disk. Pure, for every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ascii-case.h"

inline std::string UpperCaseAscii(std::string text) {
  UpperCaseAsciiLetters(text);
  return text;
}

inline bool NoLeadBytes(uint8_t) { return false; }

// The values of the /F options of a command tail (blank-separated tokens;
// the first character of a token is not looked at, the letter in either
// case), in order. As for the option reader, the tail ends at its first CR
// or NUL.
template <typename Text>
std::vector<Text> FileOptionValues(const Text& tail) {
  std::vector<Text> values;
  size_t stop = 0;
  while (stop < tail.size() && tail[stop] != '\r' && tail[stop] != '\0') ++stop;
  size_t start = 0;
  while (start <= stop) {
    size_t end = tail.find(' ', start);
    if (end == Text::npos || end > stop) end = stop;
    if (end - start >= 2 && (tail[start + 1] == 'F' || tail[start + 1] == 'f'))
      values.push_back(tail.substr(start + 2, end - start - 2));
    start = end + 1;
  }
  return values;
}

// The last /F value of tail whose bytes (as to_bytes gives them), upper-cased
// as the command tail is (lead_byte as for UpperCaseAsciiLetters), are name;
// none when no value is.
template <typename Text, typename ToBytes, typename LeadByte = bool (*)(uint8_t)>
Text TypedName(const Text& tail, const std::string& name, ToBytes to_bytes, Text none = Text(),
               LeadByte lead_byte = NoLeadBytes) {
  for (const Text& value : FileOptionValues(tail)) {
    std::string bytes = to_bytes(value);
    UpperCaseAsciiLetters(bytes, lead_byte);
    if (bytes == name) none = value;
  }
  return none;
}
