// Any command tail runs the program to one of its ends: the usage, the error
// line, a run-time error report, or a countdown that the end of the
// redirected input stops at its first poll. And the option reader and the
// platform's finder of the typed name split the tail alike: whenever the
// reader yields a watched name, a /F value of the tail as typed upper-cases
// to it, so the platform looks up the spelling the user gave.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/options.h"
#include "driver/program.h"
#include "platform/memory/platform-memory.h"
#include "platform/typed-name.h"
#include "services/console.h"

namespace {

void CheckTypedName(const std::string& raw_tail) {
  ResetMachine();
  MemoryMachine& m = Machine();
  m.tail = raw_tail;
  m.stdout_console = false;
  std::string name;
  try {
    ConsoleStart();
    std::string tail = CommandTail();
    tail.erase(tail.find_last_not_of(' ') + 1);
    int16_t seconds = 0, minutes = 0;
    ParseOptions(tail, name, seconds, minutes);
  } catch (const ProgramEnded&) {
    return;  // the error line or a report: no name is watched
  }
  if (name.empty()) return;
  std::string typed = TypedName(raw_tail, name, [](const std::string& value) { return value; });
  if (UpperCaseAscii(typed) != name) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw_tail(reinterpret_cast<const char*>(data), size);
  CheckTypedName(raw_tail);
  ResetMachine();
  MemoryMachine& m = Machine();
  m.tail = raw_tail;
  m.stdin_console = false;
  m.input_ended = true;
  m.stdout_console = (size % 2) == 0;  // both output modes
  try {
    RunProgram();
  } catch (const ProgramEnded& end) {
    if (end.code != 0) __builtin_trap();  // no key, no file: only the normal end
    return 0;
  }
  __builtin_trap();  // the program never returns
}
