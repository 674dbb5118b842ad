#include "services/system.h"

#include "platform/platform.h"
#include "services/console.h"

float TimeOfDay() {
  uint8_t hour, minute, second, hundredth;
  PlatformTimeOfDay(hour, minute, second, hundredth);
  int32_t hundredths = ((60 * hour + minute) * 60 + second) * 100 + hundredth;
  // The quotient in double precision is within far less than half a float
  // step of the exact one, so this rounds the exact value to nearest even.
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

std::string PollKey() {
  std::string key;
  if (PlatformStdinIsConsole()) {
    int result = PlatformReadKey(key);
    if (result == kEndOfInput) EndProgram();
    if (result == kNoKey) key.clear();
    return key;
  }
  int byte = PlatformReadInputByte();
  if (byte == kEndOfInput) EndProgram();
  if (byte == kNoInputYet) return key;
  key.push_back(static_cast<char>(byte));
  return key;
}

void WaitForKeyOrTimeOfDay(int32_t hundredth) {
  constexpr int32_t kHundredthsPerDay = 8640000;
  PlatformAwaitInputUntil(((hundredth % kHundredthsPerDay) + kHundredthsPerDay) % kHundredthsPerDay);
}

int16_t ProbeFile(const std::string& name) {
  std::string path = name.substr(0, name.find('\0'));
  if (path.empty()) return -1;
  int16_t result = PlatformFileAttributes(path);
  if (result > 0) ReportRunTimeError(result, ErrorPlace::kFileProbe);
  return result;
}

bool LateAnswerWaiting() { return PlatformLateAnswerWaiting(); }

void ExitWithCode(int16_t code) {
  uint8_t mode = PlatformVideoMode();
  PlaceVisibleCursor();
  // A fixed underline, whatever shape the cursor had.
  if (mode == 7) {
    PlatformSetCursorShape(kMonochromeUnderlineStart, kMonochromeUnderlineEnd);
  } else {
    PlatformSetCursorShape(kUnderlineStart, kUnderlineEnd);
  }
  GiveBackBreakCheck();
  PlatformExit(static_cast<uint8_t>(code & 0xff));
}
