/*
 * Runs the program, or a piece of it, on the one shared in-memory machine and turns the
 * ProgramEnded exception into a return code.
 */
#include "tests/support/machine.h"

#include "driver/program.h"
#include "services/console.h"

MemoryMachine& FreshMachine() {
  ResetMachine();
  return Machine();
}

int RunOnMachine() {
  try {
    RunProgram();
  } catch (const ProgramEnded& end) {
    return end.code;
  }
}

int RunPiece(const std::function<void()>& body) {
  try {
    ConsoleStart();
    body();
  } catch (const ProgramEnded& end) {
    return end.code;
  }
  return -1;
}

std::string ScreenText(const MemoryMachine& m, int first, int last) {
  std::string text;
  for (int row = first; row <= last; ++row) {
    std::string line = m.Row(static_cast<int16_t>(row));
    // For a blank row npos + 1 is 0, so everything is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}
