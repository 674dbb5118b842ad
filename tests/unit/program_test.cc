// The main sequence end to end on the in-memory machine: banner, usage,
// error line and run-time error reports, on the screen and redirected.
#include <gtest/gtest.h>

#include "tests/support/machine.h"

namespace {

const char kBanner[] = "Tarvo V1.1 Freeware, (c) 2026 Tarvo team";

TEST(Program, BareCallShowsBannerAndUsageOnTheScreen) {
  MemoryMachine& m = FreshMachine();
  m.start_row = 3;
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(ScreenText(m, 3, 12),
            std::string("\n") + kBanner + "\n\nTarvo [options]\n\n"
            "/F[file]  Check for File Existance\n/M[mins]  Minutes to Pause\n"
            "/S[secs]  Seconds to Pause\n\n\n");
  EXPECT_EQ(m.cursor_row, 11);
  EXPECT_EQ(m.cursor_column, 1);
  // The normal end gives the cursor back its shape found at start.
  EXPECT_EQ(m.shape_start, 6);
  EXPECT_EQ(m.shape_end, 7);
  EXPECT_TRUE(m.break_check);
  EXPECT_TRUE(m.stdout_bytes.empty());
}

TEST(Program, RedirectedOutputIsByteExact) {
  struct Case {
    const char* tail;
    std::string bytes;
  };
  const std::string head = std::string("\r\n") + kBanner + "\r\n\r\n";
  const std::string usage =
      "Tarvo [options]\r\n\r\n/F[file]  Check for File Existance\r\n"
      "/M[mins]  Minutes to Pause\r\n/S[secs]  Seconds to Pause\r\n";
  const std::string blanks(78, ' ');
  const Case cases[] = {
      {"", head + usage},
      {"/FNAME", head + usage},
      {"/FNAME   ", head + usage},  // trailing blanks go before the options are read
      {"/S0 /M0", head + usage},
      {"/S60 /M-1", head + usage},
      {"/S1  ", head + blanks + "\r\nPress (Esc) or Create () in 1 Sec(s) ...\r\n" + blanks +
                    "\r\nPress (Esc) or Create () in 0 Sec(s) ...\r\n\r\n"},  // waits
      {"/S10 /X", head + "Incorrect Command Structure!\r\n\r\n"},
      {"/", head + "Incorrect Command Structure!\r\n\r\n"},
      {"/FA B", head + "Incorrect Command Structure!\r\n\r\n"},
      {"/S40000", head + "\r\nOverflow in module TARVO10  at address 1A3C:01C6\r\n"},
      {"/S1.5%", head + "\r\nType mismatch in module TARVO10  at address 1A3C:0211\r\n"},
      {"/S%", head + "\r\nType mismatch in module TARVO10  at address 1A3C:0211\r\n"},
      {"/S1E400", head + "\r\nOverflow in module TARVO10  at address 1A3C:0142\r\n"},
  };
  for (const Case& c : cases) {
    MemoryMachine& m = FreshMachine();
    m.tail = c.tail;
    m.stdout_console = false;
    EXPECT_EQ(RunOnMachine(), 0) << c.tail;
    EXPECT_EQ(m.stdout_bytes, c.bytes) << c.tail;
    EXPECT_EQ(m.key_waits, 0) << c.tail;
  }
}

TEST(Program, RunTimeErrorOnTheConsoleWaitsForAKey) {
  MemoryMachine& m = FreshMachine();
  m.tail = "/S40000";
  m.events.push_back({100, MemoryEvent::kKey, "x"});  // typed before the pause: discarded
  m.events.push_back({5000, MemoryEvent::kKey, "y"});
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(ScreenText(m, 1, 8),
            std::string("\n") + kBanner + "\n\n\nOverflow in module TARVO10  at address 1A3C:01C6\n"
            "\nHit any key to return to system\n\n");
  EXPECT_EQ(m.key_waits, 1);
  EXPECT_GE(m.now_ms, 5000);
  EXPECT_EQ(m.cursor_row, 8);
}

TEST(Program, NoPauseWhenInputIsRedirected) {
  MemoryMachine& m = FreshMachine();
  m.tail = "/S1.5%";
  m.stdin_console = false;
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(m.key_waits, 0);
  EXPECT_EQ(ScreenText(m, 4, 6), "\nType mismatch in module TARVO10  at address 1A3C:0211\n\n");
}

TEST(Program, LowerCaseOptionsAreUpperCased) {
  MemoryMachine& m = FreshMachine();
  m.tail = "/s1 /fready.flg";
  m.stdin_console = false;
  m.input_ended = false;
  m.events.push_back({200, MemoryEvent::kInput, "\x1b"});
  EXPECT_EQ(RunOnMachine(), 1);
  EXPECT_EQ(m.Row(4).substr(0, 45), "Press (Esc) or Create (READY.FLG) in 1 Sec(s)");
}


// Every byte a command line can carry, but the blank that ends a token and
// the carriage return that ends the tail.
std::string EveryNameByte() {
  std::string name;
  for (int b = 1; b < 256; ++b)
    if (b != ' ' && b != '\r') name.push_back(static_cast<char>(b));
  return name;
}

TEST(Program, EveryByteValueInANameReachesTheStatusLineAndTheProbe) {
  MemoryMachine& m = FreshMachine();
  std::string name = EveryNameByte();
  m.tail = "/S1 /F" + name;
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  EXPECT_EQ(RunOnMachine(), 0);
  ASSERT_FALSE(m.probes.empty());
  EXPECT_EQ(m.probes[0], upper);
  // The name does not fit after the first text: it starts on the next row.
  EXPECT_EQ(m.Row(4), "Press (Esc) or Create (" + std::string(57, ' '));
  std::string shown = m.Row(5) + m.Row(6) + m.Row(7) + m.Row(8);
  EXPECT_EQ(shown.substr(0, upper.size() + 4), upper + ") in");
  EXPECT_EQ(m.cursor_row, 10);
}

}  // namespace
