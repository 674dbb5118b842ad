/*
 * Takes the command tail and sorts its tokens by their second character, writing straight into the
 * caller's variables, so a later token overwrites an earlier one.
 */
#include "driver/options.h"

#include "platform/ascii-case.h"
#include "platform/option-tokens.h"
#include "platform/platform.h"
#include "services/console.h"

std::string CommandTail() {
  std::string tail = TailUpToItsEnd(PlatformCommandTail());
  tail.erase(0, tail.find_first_not_of(' '));  // npos: all blanks
  UpperCaseAsciiLetters(tail, PlatformLeadByte);
  return tail;
}

void ParseOptions(std::string& tail, std::string& name, int16_t& seconds, int16_t& minutes) {
  UpperCaseAsciiLetters(tail, PlatformLeadByte);
  for (const std::string& token : OptionTokens(tail)) {
    // A one-character token gets NUL, which matches no option and lands in the error branch.
    char letter = token.size() >= 2 ? token[1] : '\0';
    std::string value = token.size() > 2 ? token.substr(2) : std::string();
    if (letter == 'F') {
      name = value;
    } else if (letter == 'S') {
      // "/S90" passes "90"; a bare "/S" passes an empty text, which ToInteger reads as 0.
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
