#include "driver/program.h"

#include <cstdint>

#include "driver/countdown.h"
#include "driver/options.h"
#include "services/console.h"

void ShowUsage() {
  PrintLine("Tarvo [options]");
  PrintLine("");
  PrintLine("/F[file]  Check for File Existance");
  PrintLine("/M[mins]  Minutes to Pause");
  PrintLine("/S[secs]  Seconds to Pause");
  EndProgram();
}

void RunProgram() {
  ConsoleStart();
  PrintLine("");
  PrintText("Tarvo V");
  PrintText(TARVO_VERSION);  // the project's version, handed over by the build
  PrintLine(kNotice);
  PrintLine("");

  std::string tail = CommandTail();
  tail.erase(tail.find_last_not_of(' ') + 1);  // npos + 1 == 0: all blanks
  std::string name;
  int16_t seconds = 0, minutes = 0;
  ParseOptions(tail, name, seconds, minutes);

  // Sixteen-bit arithmetic that wraps: 600 minutes give a negative total.
  auto total = static_cast<int16_t>(static_cast<uint16_t>(seconds) +
                                    static_cast<uint16_t>(60u * static_cast<uint16_t>(minutes)));
  if (total == 0) ShowUsage();
  RunCountdown(total, name);
}
