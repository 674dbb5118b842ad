// The countdown on the in-memory machine with a scripted clock: what is
// drawn, when it ends, and with which exit code.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/system.h"
#include "tests/support/expected.h"
#include "tests/support/machine.h"

namespace {

using texts::StatusText;

const std::string kStatus = texts::kStatusStart;

// The numbers the status line showed, redraw by redraw, with their times.
struct Redraw {
  int64_t at_ms;
  int left;
};

std::vector<Redraw> Redraws(const MemoryMachine& m) {
  std::vector<Redraw> redraws;
  for (size_t i = 0; i + 1 < m.writes.size(); ++i)
    if (m.writes[i].second == ") in") redraws.push_back({m.writes[i + 1].first, std::stoi(m.writes[i + 1].second)});
  return redraws;
}

std::vector<int> Numbers(const MemoryMachine& m) {
  std::vector<int> numbers;
  for (const Redraw& r : Redraws(m)) numbers.push_back(r.left);
  return numbers;
}

MemoryMachine& Countdown(const std::string& tail) {
  MemoryMachine& m = FreshMachine();
  m.tail = tail;
  m.wall_ms_of_day = 36000000;  // 10:00:00.00
  return m;
}

TEST(Countdown, OneSecondShowsOneThenZeroAndEndsInTime) {
  MemoryMachine& m = Countdown("/S1");
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(Numbers(m), (std::vector<int>{1, 0}));
  // Ends when the rounded clock reaches the start second + 2.
  EXPECT_GE(m.now_ms, 1500);
  EXPECT_LE(m.now_ms, 1520);
  // The status line stands on the row after the banner's empty line; two
  // line ends follow it.
  EXPECT_EQ(m.Row(4).substr(0, 41), StatusText("", 0) + " ");
  EXPECT_EQ(m.cursor_row, 6);
  EXPECT_EQ(m.cursor_column, 1);
  EXPECT_EQ(m.shape_start, 6);
  EXPECT_EQ(m.shape_end, 7);
  EXPECT_TRUE(m.break_check);
}

TEST(Countdown, TheFirstPassDrawsNothingAndRedrawsFollowTheClockSecond) {
  MemoryMachine& m = Countdown("/S3");
  m.wall_ms_of_day += 200;
  EXPECT_EQ(RunOnMachine(), 0);
  std::vector<Redraw> redraws = Redraws(m);
  ASSERT_EQ(redraws.size(), 4u);
  // The first redraw comes a moment after the start, each later one as the
  // rounded clock reaches its second, within the hundredth the clock reads.
  EXPECT_EQ(redraws[0].at_ms, 0);
  for (size_t i = 1; i < redraws.size(); ++i) {
    int64_t due = 1000 * static_cast<int64_t>(i) - 500 - 200;
    EXPECT_GE(redraws[i].at_ms, due) << i;
    EXPECT_LE(redraws[i].at_ms, due + 12) << i;
  }
  // Each yield is aimed at the next second: one wait a redraw, and the
  // last one to the end.
  EXPECT_LE(m.waits, static_cast<int>(redraws.size()) + 1);
}

TEST(Countdown, ReadingsThatStraddleAHalfSecondShowAFinalMinusOne) {
  MemoryMachine& m = Countdown("/S2");
  m.wall_ms_of_day += 480;
  m.clock_step_ms = 30;  // the second reading comes at .51
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(Numbers(m), (std::vector<int>{2, 1, 0, -1}));
}

// Both readings on the half of an odd second: the start rounds up to the
// even second and start + total, even when total is odd, rounds down. The
// wait still lasts its total, but 0 is never shown.
TEST(Countdown, AnOddTotalStartedOnTheHalfOfAnOddSecondNeverShowsZero) {
  MemoryMachine& m = Countdown("/S3");
  m.wall_ms_of_day += 1500;  // 10:00:01.50
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(Numbers(m), (std::vector<int>{3, 2, 1}));
  EXPECT_GE(m.now_ms, 3000);
  EXPECT_LE(m.now_ms, 3020);
}

TEST(Countdown, ANegativeTotalEndsAtOnceWithoutAStatusLine) {
  MemoryMachine& m = Countdown("/M600");
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_TRUE(Numbers(m).empty());
  EXPECT_LT(m.now_ms, 20);
  EXPECT_EQ(m.cursor_row, 6);  // two line ends after the banner's empty line
}

TEST(Countdown, OutcomesAndTheirExitCodes) {
  struct Case {
    const char* what;
    const char* tail;
    std::vector<MemoryEvent> events;
    int64_t step_ms;
    int code;
    std::vector<int> numbers;
  } const cases[] = {
      {"Esc before the first redraw", "/S5", {{0, MemoryEvent::kKey, "\x1b"}}, 0, 1, {}},
      {"Esc during the wait", "/S5", {{1700, MemoryEvent::kKey, "\x1b"}}, 0, 1, {5, 4, 3}},
      {"other keys are consumed", "/S1",
       {{100, MemoryEvent::kKey, "a"}, {200, MemoryEvent::kKey, std::string("\0H", 2)},
        {300, MemoryEvent::kKey, "\x03"}, {400, MemoryEvent::kKey, "\x1b\x1b"}},
       0, 0, {1, 0}},
      {"the file exists at the start", "/S5 /FREADY.FLG", {{0, MemoryEvent::kCreatePath, "READY.FLG"}},
       0, 2, {5}},
      {"the file appears during the wait", "/S10 /FREADY.FLG",
       {{2200, MemoryEvent::kCreatePath, "READY.FLG"}}, 0, 2, {10, 9, 8, 7}},
      // Pass two redraws and probes; the key arrives while it reads the clock.
      {"file and Esc in one pass", "/S5 /FREADY.FLG",
       {{0, MemoryEvent::kCreatePath, "READY.FLG"}, {41, MemoryEvent::kKey, "\x1b"}}, 10, 2, {5}},
      {"Esc as the time runs out", "/S1", {{1500, MemoryEvent::kKey, "\x1b"}}, 0, 1, {1, 0}},
  };
  for (const Case& c : cases) {
    MemoryMachine& m = Countdown(c.tail);
    m.events = c.events;
    m.clock_step_ms = c.step_ms;
    EXPECT_EQ(RunOnMachine(), c.code) << c.what;
    EXPECT_EQ(Numbers(m), c.numbers) << c.what;
    EXPECT_EQ(m.cursor_row, 6) << c.what;
    EXPECT_FALSE(m.CursorHidden()) << c.what;
  }
}

TEST(Countdown, AFilePresentAtTheStartEndsTheWaitRightAfterTheFirstRedraw) {
  MemoryMachine& m = Countdown("/S5 /FREADY.FLG");
  m.wall_ms_of_day += 200;  // the first redraw comes before the clock second is due
  m.paths["READY.FLG"] = 0;
  EXPECT_EQ(RunOnMachine(), 2);
  std::vector<Redraw> redraws = Redraws(m);
  ASSERT_EQ(redraws.size(), 1u);
  // No yield between the redraw that found it and the end.
  EXPECT_EQ(m.waits, 0);
  EXPECT_EQ(m.now_ms, redraws[0].at_ms);
}

TEST(Countdown, ALookUpThatBlocksHoldsNeitherTheCountNorEscNorTheEnd) {
  struct Case {
    const char* what;
    int64_t look_up_ms;
    std::vector<MemoryEvent> events;
    int code;
    int64_t ends_at_ms;  // -1: on time
    std::vector<int> numbers;
  } const cases[] = {
      {"never answers", 3'600'000, {}, 0, -1, {5, 4, 3, 2, 1, 0}},
      {"Esc while it is out", 3'600'000, {{1700, MemoryEvent::kKey, "\x1b"}}, 1, 1700, {5, 4, 3}},
      // Created while the look-up is out: its answer, when it comes, ends
      // the wait at once, between two redraws.
      {"answers late: found", 2200, {{1000, MemoryEvent::kCreatePath, "READY.FLG"}}, 2, 2200, {5, 4, 3}},
      {"answers late: not found", 2200, {}, 0, -1, {5, 4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    MemoryMachine& m = Countdown("/S5 /FREADY.FLG");
    m.look_up_ms = c.look_up_ms;
    m.events = c.events;
    EXPECT_EQ(RunOnMachine(), c.code) << c.what;
    EXPECT_EQ(Numbers(m), c.numbers) << c.what;
    if (c.ends_at_ms >= 0) {
      EXPECT_EQ(m.now_ms, c.ends_at_ms) << c.what;
    } else {
      EXPECT_GE(m.now_ms, 5000) << c.what;
      EXPECT_LE(m.now_ms, 5600) << c.what;
    }
    // While one look-up is out, no other is started.
    if (c.look_up_ms > 10000) {
      EXPECT_EQ(m.look_ups, 1) << c.what;
    }
  }
  // A device error that comes late is reported when it comes.
  MemoryMachine& m = Countdown("/S5 /FREADY.FLG");
  m.look_up_ms = 2200;
  m.events = {{1000, MemoryEvent::kCreatePath, "READY.FLG", 71}};
  EXPECT_EQ(RunOnMachine(), 0);
  int64_t reported_at = -1;
  for (const auto& write : m.writes)
    if (write.second.find(texts::kDiskNotReady) != std::string::npos) reported_at = write.first;
  EXPECT_EQ(reported_at, 2200);
}

TEST(Countdown, AnEmptyNameIsNeverProbedAndANameIsProbedOnEachRedraw) {
  MemoryMachine& m = Countdown("/S2 /F");
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_TRUE(m.probes.empty());
  EXPECT_EQ(m.Row(4).substr(0, 26), StatusText("", 2).substr(0, 26));

  MemoryMachine& n = Countdown("/S2 /Fx.flg");
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(n.probes, (std::vector<std::string>{"X.FLG", "X.FLG", "X.FLG"}));
}

TEST(Countdown, CatchesUpOneRedrawPerPassAfterTheClockJumpedAhead) {
  MemoryMachine& m = Countdown("/S10");
  m.events.push_back({2600, MemoryEvent::kTimeJump, "", 4000});
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(Numbers(m), (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  std::vector<Redraw> redraws = Redraws(m);
  // 7 was due at 2.5 s; 6, 5, 4 and 3 come straight after the jump.
  EXPECT_EQ(redraws[4].at_ms, redraws[7].at_ms);
  EXPECT_GE(redraws.back().at_ms, 9500);
  EXPECT_LE(redraws.back().at_ms, 9512);
}

TEST(Countdown, AChangeOfTheWallClockNeitherShortensNorStretchesTheWait) {
  for (int64_t step : {3600000, -3600000, 20000}) {
    MemoryMachine& m = Countdown("/S5");
    m.events.push_back({2000, MemoryEvent::kWallClockStep, "", step});
    EXPECT_EQ(RunOnMachine(), 0);
    EXPECT_EQ(Numbers(m), (std::vector<int>{5, 4, 3, 2, 1, 0}));
    EXPECT_GE(m.now_ms, 5500);
    EXPECT_LE(m.now_ms, 5512);
  }
}

TEST(Countdown, AWaitAcrossMidnightEndsOnTime) {
  MemoryMachine& m = Countdown("/S5");
  m.wall_ms_of_day = 86397000;  // 23:59:57
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(Numbers(m), (std::vector<int>{5, 4, 3, 2, 1, 0}));
  EXPECT_GE(m.now_ms, 5500);
  EXPECT_LE(m.now_ms, 5512);
}

TEST(Countdown, ADeviceErrorOfTheProbeIsARunTimeError) {
  MemoryMachine& m = Countdown("/S5 /FA:X");
  m.stdin_console = false;
  m.paths["A:X"] = 71;
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(ScreenText(m, 5, 6), texts::ReportLine(texts::kDiskNotReady, texts::kAtFileProbe) + "\n\n");
}

TEST(Countdown, RedirectedInputThatEndsEndsTheProgramWithoutFinalLineEnds) {
  MemoryMachine& m = Countdown("/S5");
  m.stdin_console = false;
  m.stdout_console = false;
  m.events.push_back({2100, MemoryEvent::kInputEnd, ""});
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(m.stdout_bytes.substr(m.stdout_bytes.size() - 3), "...");
  EXPECT_EQ(m.now_ms, 2100);
}

}  // namespace

namespace {

// Rows of the screen that hold a status line.
int StatusCopies(const MemoryMachine& m) {
  int copies = 0;
  for (int16_t row = 1; row <= m.rows; ++row)
    if (m.Row(row).find(kStatus) != std::string::npos) ++copies;
  return copies;
}

int StatusRow(const MemoryMachine& m) {
  for (int16_t row = 1; row <= m.rows; ++row)
    if (m.Row(row).find(kStatus) != std::string::npos) return row;
  return 0;
}

}  // namespace

TEST(Countdown, TheLongestTotalsCountDownToTheirEnd) {
  for (const char* tail : {"/S32766", "/S32767"}) {
    MemoryMachine& m = Countdown(tail);
    EXPECT_EQ(RunOnMachine(), 0) << tail;
    std::vector<int> numbers = Numbers(m);
    int total = std::stoi(tail + 2);
    ASSERT_GE(numbers.size(), static_cast<size_t>(total + 1)) << tail;
    EXPECT_LE(numbers.size(), static_cast<size_t>(total + 2)) << tail;
    EXPECT_EQ(numbers.front(), total) << tail;
    EXPECT_EQ(numbers[static_cast<size_t>(total)], 0) << tail;
  }
}

// A status line wider than the screen wraps; at the bottom of the window its
// first redraw scrolls to make room, and every later one overwrites the
// same rows.
TEST(Countdown, AStatusLineThatWrapsIsRedrawnInPlaceAtTheBottom) {
  struct Case {
    int16_t columns;
    std::string name;
  };
  for (const Case& c : {Case{40, ""}, Case{80, std::string(45, 'N')}}) {
    MemoryMachine& m = Countdown("/S20 /F" + c.name);
    m.columns = c.columns;
    m.start_row = 25;
    EXPECT_EQ(RunOnMachine(), 0) << c.columns;
    EXPECT_EQ(StatusCopies(m), 1) << ScreenText(m, 1, 25);
    // The banner is still in view: the window did not scroll each second.
    EXPECT_NE(ScreenText(m, 1, 25).find(texts::BannerStart()), std::string::npos) << c.columns;
    EXPECT_LT(m.scrolls, 12) << c.columns;
  }
}

// Stopped and taken over again after the shell printed: the status line
// goes on where the cursor now stands, on the next line if that one is
// taken; the old rows are left as they are.
TEST(Countdown, TakenOverAgainTheStatusLineMovesToTheCursor) {
  struct Case {
    int cursor_column;
    int16_t status_row;
  };
  for (const Case& c : {Case{1, 12}, Case{7, 13}}) {
    MemoryMachine& m = Countdown("/S5");
    m.events.push_back({2600, MemoryEvent::kShellOutput, "", 12 * 1000 + c.cursor_column});
    EXPECT_EQ(RunOnMachine(), 0);
    EXPECT_EQ(m.Row(4).substr(0, 27), kStatus + texts::kStatusIn) << c.cursor_column;
    EXPECT_EQ(m.Row(c.status_row).substr(0, 36), StatusText("", 0).substr(0, 36)) << c.cursor_column;
    EXPECT_EQ(m.cursor_row, c.status_row + 2) << c.cursor_column;
  }
}

// Resized during the wait: the status line stays inside the window, one
// copy, redrawn in place; the end lands below it.
TEST(Countdown, AResizeKeepsOneStatusLineInPlace) {
  struct Case {
    const char* what;
    std::vector<int> sizes;  // columns * 1000 + rows, one a second
  };
  for (const Case& c : {Case{"narrower, then wide again", {40025, 80025}},
                        Case{"fewer rows than the status row", {80005}},
                        Case{"narrower at the bottom", {30010}}}) {
    MemoryMachine& m = Countdown("/S6");
    m.start_row = 8;
    int64_t at = 2600;
    for (int size : c.sizes) {
      m.events.push_back({at, MemoryEvent::kResize, "", size});
      at += 1000;
    }
    EXPECT_EQ(RunOnMachine(), 0) << c.what;
    std::string screen = ScreenText(m, 1, m.rows);
    EXPECT_EQ(StatusCopies(m), 1) << c.what << "\n" << screen;
    size_t tail = screen.find("Sec(s)");
    EXPECT_NE(tail, std::string::npos) << c.what << "\n" << screen;
    EXPECT_EQ(screen.find("Sec(s)", tail + 1), std::string::npos) << c.what << "\n" << screen;
    int row = StatusRow(m);
    EXPECT_LT(row, m.rows) << c.what;
    EXPECT_GT(m.cursor_row, row) << c.what;
  }
}
