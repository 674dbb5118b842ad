// Any command tail runs the program to one of its ends: the usage, the error
// line, a run-time error report, or a countdown that the end of the
// redirected input stops at its first poll.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/program.h"
#include "platform/platform-memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetMachine();
  MemoryMachine& m = Machine();
  m.tail.assign(reinterpret_cast<const char*>(data), size);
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
