// The main sequence end to end on the in-memory machine: banner, usage,
// error line and run-time error reports, on the screen and redirected.
#include <gtest/gtest.h>

#include "platform/ascii-case.h"
#include "tests/support/expected.h"
#include "tests/support/machine.h"

namespace {

using texts::kBanner;
using texts::ReportLine;

TEST(Program, BareCallShowsBannerAndUsageOnTheScreen) {
  MemoryMachine& m = FreshMachine();
  m.start_row = 3;
  EXPECT_EQ(RunOnMachine(), 0);
  EXPECT_EQ(ScreenText(m, 3, 12),
            std::string("\n") + kBanner + "\n\n" + texts::UsageLines("\n") + "\n\n");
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
  const std::string usage = texts::UsageLines("\r\n");
  const std::string bad_option = head + texts::kBadOption + "\r\n\r\n";
  const std::string blanks(78, ' ');
  const Case cases[] = {
      {"", head + usage},
      {"/FNAME", head + usage},
      {"/FNAME   ", head + usage},  // trailing blanks go before the options are read
      {"/S0 /M0", head + usage},
      {"/S60 /M-1", head + usage},
      {"/S1  ", head + blanks + "\r\n" + texts::StatusText("", 1) + "\r\n" + blanks + "\r\n" +
                    texts::StatusText("", 0) + "\r\n\r\n"},  // waits
      {"/S10 /X", bad_option},
      {"/", bad_option},
      {"/FA B", bad_option},
      {"/S40000", head + "\r\n" + ReportLine(texts::kOverflow, texts::kAtIntegerRange) + "\r\n"},
      {"/S1.5%", head + "\r\n" + ReportLine(texts::kTypeMismatch, texts::kAtTypeMark) + "\r\n"},
      {"/S%", head + "\r\n" + ReportLine(texts::kTypeMismatch, texts::kAtTypeMark) + "\r\n"},
      {"/S1E400", head + "\r\n" + ReportLine(texts::kOverflow, texts::kAtNumberTooLarge) + "\r\n"},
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
            std::string("\n") + kBanner + "\n\n\n" + ReportLine(texts::kOverflow, texts::kAtIntegerRange) + "\n\n" +
                texts::kHitAnyKey + "\n\n");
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
  EXPECT_EQ(ScreenText(m, 4, 6), std::string("\n") + ReportLine(texts::kTypeMismatch, texts::kAtTypeMark) + "\n\n");
}

TEST(Program, LowerCaseOptionsAreUpperCased) {
  MemoryMachine& m = FreshMachine();
  m.tail = "/s1 /fready.flg";
  m.stdin_console = false;
  m.input_ended = false;
  m.events.push_back({200, MemoryEvent::kInput, "\x1b"});
  EXPECT_EQ(RunOnMachine(), 1);
  EXPECT_EQ(m.Row(4).substr(0, 45), texts::StatusText("READY.FLG", 1).substr(0, 45));
}

// In a double-byte code page (932 here: "\x83\x65\x83\x58\x83\x67" is
// katakana te, su, to) a second byte between 0x61 and 0x7A is part of its
// character: only the single-byte letters are upper-cased.
TEST(Program, TheSecondByteOfADoubleByteCharacterStaysAsItIs) {
  MemoryMachine& m = FreshMachine();
  m.lead_bytes = "\x83";
  const std::string name = "\x83\x65\x83\x58\x83\x67.flg";
  m.tail = "/s1 /f" + name;
  EXPECT_EQ(RunOnMachine(), 0);
  ASSERT_FALSE(m.probes.empty());
  EXPECT_EQ(m.probes[0], "\x83\x65\x83\x58\x83\x67.FLG");
  EXPECT_EQ(m.Row(4).substr(0, 37), texts::StatusText("\x83\x65\x83\x58\x83\x67.FLG", 1).substr(0, 37));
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
  std::string upper = UpperCaseAscii(name);
  EXPECT_EQ(RunOnMachine(), 0);
  ASSERT_FALSE(m.probes.empty());
  EXPECT_EQ(m.probes[0], upper);
  // The name does not fit after the first text: it starts on the next row.
  EXPECT_EQ(m.Row(4), texts::kStatusStart + std::string(57, ' '));
  std::string shown = m.Row(5) + m.Row(6) + m.Row(7) + m.Row(8);
  EXPECT_EQ(shown.substr(0, upper.size() + 4), upper + texts::kStatusIn);
  EXPECT_EQ(m.cursor_row, 10);
}

}  // namespace
