#include "driver/countdown.h"

#include "driver/round.h"
#include "platform/error-and-exit-codes.h"
#include "services/console.h"
#include "services/system.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;

// The probe status of a pass that did not probe: neither 0 (the file exists)
// nor an answer of the probe, so the pass yields and the wait goes on.
constexpr int16_t kNotProbed = 18;

// The clock second: the reading rounded to the nearest whole second, halves
// to the even neighbour.
int32_t RoundToSecond(double reading) { return static_cast<int32_t>(RoundHalfEven(reading)); }

// The clock restarts at midnight; a reading below the first one of the wait
// belongs to the next day. A wait is shorter than a day, so one carry does.
int32_t DayCarry(float reading, float first_reading) {
  return reading < first_reading ? kSecondsPerDay : 0;
}

int32_t CarriedSecond(float reading, float first_reading) {
  return RoundToSecond(reading) + DayCarry(reading, first_reading);
}

// Rather than spin through passes, yield until the clock second `due` is
// reached or a key arrives. The clock reads in hundredths, and `due` is
// reached once the reading rounds to it: at the half second before it when
// due is even (the half rounds to even), a hundredth later when it is odd.
// That moment is handed to the platform, which aims at it from the clock
// that carries the time of day: one wake-up a second.
void YieldUntilSecond(int32_t due, float first_reading) {
  if (CarriedSecond(TimeOfDay(), first_reading) >= due) return;
  WaitForKeyOrTimeOfDay(due * 100 - (due % 2 == 0 ? 50 : 49));
}

void DrawStatusLine(int16_t row, const std::string& name, int16_t seconds_left) {
  MoveCursor(row, 1);
  PrintText(Blanks(78));
  MoveCursor(row, 1);
  PrintText("Press (Esc) or Create (");
  PrintText(name);
  PrintText(") in");
  PrintNumber(seconds_left);
  PrintText("Sec(s) ...");
}

}  // namespace

void RunCountdown(int16_t total, const std::string& name) {
  const int16_t row = CursorRow();
  const float first_reading = TimeOfDay();
  const int32_t start_second = RoundToSecond(first_reading);
  const float second_reading = TimeOfDay();
  const int32_t end_second =
      RoundToSecond(second_reading + static_cast<float>(total)) + DayCarry(second_reading, first_reading);
  const std::string probe_name = name + '\0';

  int32_t now_second = 0;
  // The count of redraws is shown as a 16-bit number, but compared in 32
  // bits: for totals of 32766 and 32767 it passes 32767, and a 16-bit
  // count would wrap to -32768 and redraw on every pass from then on.
  int32_t count = 0;
  int16_t probe_status;
  std::string last_key;
  for (;;) {
    probe_status = kNotProbed;
    if (start_second + count <= now_second) {
      DrawStatusLine(row, name, static_cast<int16_t>(total - static_cast<int16_t>(count)));
      count = count + 1;
      if (!name.empty()) probe_status = ProbeFile(probe_name);
    } else if (!name.empty() && LateAnswerWaiting()) {
      // A look-up that outlived its redraw has answered: taken at once, it
      // ends the wait as soon as the file is known to exist.
      probe_status = ProbeFile(probe_name);
    }
    // A found file ends this pass anyway: react at once.
    if (probe_status != 0) {
      int32_t next_due = start_second + count;
      YieldUntilSecond(next_due < end_second + 1 ? next_due : end_second + 1, first_reading);
    }
    now_second = CarriedSecond(TimeOfDay(), first_reading);
    last_key = PollKey();
    if (now_second > end_second || last_key == "\x1b" || probe_status == 0) break;
  }

  PrintLine("");
  PrintLine("");
  int16_t code = kExitTimeRanOut;
  if (probe_status == 0) {
    code = kExitFileExists;
  } else if (last_key == "\x1b") {
    code = kExitEscPressed;
  }
  ExitWithCode(code);
}
