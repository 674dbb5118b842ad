// The watched name as the user typed it. The program gets the name
// upper-cased (and on Windows through the ANSI code page); the platform
// finds the /F value of the command tail that it came from, to look the
// file up by the spelling that is really on disk. Pure, for every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ascii-case.h"
#include "platform/option-tokens.h"

inline bool NoLeadBytes(uint8_t) { return false; }

// The values of the /F options of a command tail, split as the option
// reader splits it (the first character of a token is not looked at, the
// letter in either case), in order.
template <typename Text>
std::vector<Text> FileOptionValues(const Text& tail) {
  std::vector<Text> values;
  for (const Text& token : OptionTokens(TailUpToItsEnd(tail)))
    if (token.size() >= 2 && UpperCaseAsciiLetter(token[1]) == 'F') values.push_back(token.substr(2));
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
