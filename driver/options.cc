#include "driver/options.h"

#include "platform/ascii-case.h"
#include "platform/platform.h"
#include "services/console.h"

namespace {

// The separator-long piece of text at position, empty past the end.
std::string PieceAt(const std::string& text, int32_t position, size_t length) {
  if (position < 1 || static_cast<size_t>(position) > text.size()) return std::string();
  return text.substr(static_cast<size_t>(position - 1), length);
}

}  // namespace

std::string CommandTail() {
  std::string raw = PlatformCommandTail();
  size_t start = raw.find_first_not_of(' ');
  std::string tail;
  if (start == std::string::npos) return tail;
  for (size_t i = start; i < raw.size() && raw[i] != '\r' && raw[i] != '\0'; ++i) tail.push_back(raw[i]);
  UpperCaseAsciiLetters(tail, PlatformLeadByte);
  return tail;
}

void NextToken(const std::string& text, int32_t& position, int32_t length,
               const std::string& separator, std::string& token) {
  const size_t width = separator.size();
  while (PieceAt(text, position, width) == separator && position <= length) ++position;
  position += static_cast<int32_t>(width) - 1;
  while (PieceAt(text, position, width) != separator && position <= length) {
    if (static_cast<size_t>(position) <= text.size()) token.push_back(text[static_cast<size_t>(position - 1)]);
    ++position;
  }
}

void ParseOptions(std::string& tail, std::string& name, int16_t& seconds, int16_t& minutes) {
  UpperCaseAsciiLetters(tail, PlatformLeadByte);
  const int32_t length = static_cast<int32_t>(tail.size());
  const std::string separator = " ";
  std::string token;
  for (int32_t i = 1; i <= length; ++i) {
    token.clear();
    NextToken(tail, i, length, separator, token);
    char letter = token.size() >= 2 ? token[1] : '\0';
    std::string value = token.size() > 2 ? token.substr(2) : std::string();
    if (letter == 'F') {
      name = value;
    } else if (letter == 'S') {
      seconds = ToInteger(value);
    } else if (letter == 'M') {
      minutes = ToInteger(value);
    } else {
      PrintLine("Incorrect Command Structure!");
      PrintLine("");
      EndProgram();
    }
  }
}
