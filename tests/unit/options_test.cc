// The option reader and the number reader, as tables of cases.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "driver/options.h"
#include "platform/option-tokens.h"
#include "tests/support/expected.h"
#include "tests/support/machine.h"

namespace {

// Reads text with ToInteger on a machine whose output is redirected, so a
// run-time error shows as its report in the output bytes.
struct Reading {
  int16_t value = 0;
  std::string error;  // the report's message, or empty
};

Reading Read(const std::string& text) {
  MemoryMachine& m = FreshMachine();
  m.stdout_console = false;
  m.stdin_console = false;
  Reading reading;
  if (RunPiece([&] { reading.value = ToInteger(text); }) >= 0) {
    std::string bytes = m.stdout_bytes;
    reading.error = bytes.substr(2, bytes.find(texts::kReportPlace) - 2);
  }
  return reading;
}

TEST(ToInteger, ReadsValues) {
  struct Case {
    std::string text;
    int16_t value;
  } const cases[] = {
      // The examples of the value syntax.
      {"10", 10}, {"1E2", 100}, {"1D1", 10}, {"2.5", 2}, {"3.5", 4}, {"-5", -5}, {"5X", 5},
      {"1.2.3", 1}, {"2.5.9", 2}, {"&H1E", 30}, {"&17", 15}, {"10%", 10}, {"", 0}, {"ABC", 0},
      // Rounding half to even, and the ends of the range.
      {"-0.5", 0}, {"0.5", 0}, {"1.5", 2}, {"-2.5", -2}, {"32767.49", 32767}, {"-32768.5", -32768},
      {"32767", 32767}, {"-32768", -32768}, {"-0", 0}, {"-", 0}, {"+7", 7}, {".5", 0}, {"5.", 5},
      // Blanks, tabs, LF and CR are skipped before and ignored inside.
      {" \t\n\r42", 42}, {"1 2", 12}, {"- 1\t2", -12}, {"1 E 2", 100}, {"5\t/M1", 5},
      // Exponents: either case, signs, a letter without digits.
      {"1e2", 100}, {"1d-1", 0}, {"25E-1", 2}, {"1E", 1}, {"1E+", 1}, {"E5", 0}, {"1E-400", 0},
      {"0.000000000000000000000000000000012345E34", 123},
      // Only the first 18 significant digits count; the rest are dropped.
      {"1234567890123456789E-15", 1235}, {"000000000000000000000012", 12},
      {"3.49999999999999978", 4}, {"3.499999999999999778", 3},  // 17 or 19 digits would swap them
      {"1000000000000000000000000000000000000000000000000E-45", 1000},
      // Other bases: signed 16-bit patterns, 32-bit ones, no digits.
      {"&HFFFF", -1}, {"&H8000", -32768}, {"&HFFFFFFFF", -1}, {"&hff", 255}, {"&O17", 15},
      {"&H", 0}, {"&", 0}, {"&9", 0}, {"&H1G", 1}, {"&H-5", 0}, {" &H10", 16},
      // Type marks that are accepted, and characters that merely end the number.
      {"10#", 10}, {"1.5!", 2}, {"10&", 10}, {"1E2#", 100}, {"&HFFFF%", -1}, {"7 %", 7}, {"7$", 7},
      // The ends of the "%" range are in it.
      {"32767%", 32767}, {"-32768%", -32768},
      // "&" needs no digit before it: an empty number is 0, within 32 bits.
      {"-&", 0}, {"+&", 0}, {"&H&", 0}, {"&O&", 0}, {"&&", 0},
      // A tab ends a base number and is not a blank: the mark behind it is not read.
      {"&H\t%", 0}, {"&H7\t%", 7}, {"&H7 %", 7}, {"7\t%", 7},
  };
  for (const auto& c : cases) {
    Reading reading = Read(c.text);
    EXPECT_EQ(reading.error, "") << '"' << c.text << '"';
    EXPECT_EQ(reading.value, c.value) << '"' << c.text << '"';
  }
}

TEST(ToInteger, RaisesOverflowAndTypeMismatch) {
  const char* overflow = texts::kOverflow;
  const char* mismatch = texts::kTypeMismatch;
  struct Case {
    std::string text;
    const char* error;
  } const cases[] = {
      {"40000", overflow}, {"32767.5", overflow}, {"-32768.6", overflow}, {"1E5", overflow},
      {"1E400", overflow}, {"-1E309", overflow}, {std::string(400, '9'), overflow},
      {"1E99999999999999999999", overflow}, {"&H10000", overflow}, {"&H100000000", overflow},
      {"99999&", overflow},
      {"1.5%", mismatch}, {"%", mismatch}, {"-%", mismatch},
      {"1E2%", mismatch}, {"40000%", mismatch}, {"1.0&", mismatch},
      {"3000000000&", mismatch}, {"&H10000%", mismatch}, {"&H%", mismatch},
      {"32768%", mismatch}, {"-32769%", mismatch},
      {"&H %", mismatch}, {"&HFFFFF %", mismatch}, {"&HFFFFF\t%", overflow}, {"\t%", mismatch},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.text).error, c.error) << '"' << c.text << '"';
}

struct Options {
  std::string name;
  int16_t seconds = 0, minutes = 0;
  bool error_line = false;
};

Options Parse(const std::string& raw_tail) {
  MemoryMachine& m = FreshMachine();
  m.stdout_console = false;
  m.stdin_console = false;
  m.tail = raw_tail;
  Options options;
  int ended = RunPiece([&] {
    std::string tail = CommandTail();
    tail.erase(tail.find_last_not_of(' ') + 1);
    ParseOptions(tail, options.name, options.seconds, options.minutes);
  });
  if (ended >= 0) {
    EXPECT_EQ(m.stdout_bytes, texts::kBadOption + std::string("\r\n\r\n")) << raw_tail;
    options.error_line = true;
  }
  return options;
}

TEST(ParseOptions, ReadsTheTail) {
  struct Case {
    std::string tail;
    std::string name;
    int16_t seconds, minutes;
    bool error_line;
  } const cases[] = {
      {"", "", 0, 0, false},
      {"/S10", "", 10, 0, false},
      {"/s10", "", 10, 0, false},
      {"-S10 XM2", "", 10, 2, false},  // the first character is not looked at
      {"/M1 /S30", "", 30, 1, false},
      {"/S5 /S7", "", 7, 0, false},
      {"/S5 /FA /FB", "B", 5, 0, false},  // a later option replaces an earlier one
      {"/M1 /S2 /M3", "", 2, 3, false},
      {"   /S5     /M1   ", "", 5, 1, false},
      {"/S", "", 0, 0, false},
      {"/S&H", "", 0, 0, false},
      {"/S-& /M&O&", "", 0, 0, false},
      {"/S&H\t% /M&H3\t%", "", 0, 3, false},
      {"/fready.flg /S3", "READY.FLG", 3, 0, false},
      {"/F", "", 0, 0, false},
      {"/FA\tB", "A\tB", 0, 0, false},  // a tab belongs to the token
      {"/S5\t/M1", "", 5, 0, false},
      {"/S5\r/M1", "", 5, 0, false},   // the tail ends at a carriage return
      {"S10", "", 0, 0, true},          // its letter is "1"
      {"/", "", 0, 0, true},
      {"/FA B", "A", 0, 0, true},
      {"/S10 /X", "", 10, 0, true},     // applied, then the error line
      {"\t/S10", "", 0, 0, true},       // a tab is not a blank: the letter is "/"
  };
  for (const auto& c : cases) {
    Options options = Parse(c.tail);
    EXPECT_EQ(options.error_line, c.error_line) << '"' << c.tail << '"';
    EXPECT_EQ(options.name, c.name) << '"' << c.tail << '"';
    EXPECT_EQ(options.seconds, c.seconds) << '"' << c.tail << '"';
    EXPECT_EQ(options.minutes, c.minutes) << '"' << c.tail << '"';
  }
}

TEST(ParseOptions, ATailOfTensOfThousandsOfCharactersIsReadWhole) {
  std::string tail = "/S5" + std::string(40000, ' ') + "/M1 /F" + std::string(30000, 'x');
  Options options = Parse(tail);
  EXPECT_FALSE(options.error_line);
  EXPECT_EQ(options.seconds, 5);
  EXPECT_EQ(options.minutes, 1);
  EXPECT_EQ(options.name, std::string(30000, 'X'));
  EXPECT_TRUE(Parse(std::string(70000, ' ') + "/X").error_line);
}

TEST(NextToken, LeavesThePositionOnTheSeparator) {
  std::string text = "AB  CD";
  int32_t position = 1;
  std::string token;
  NextToken(text, position, 6, " ", token);
  EXPECT_EQ(token, "AB");
  EXPECT_EQ(position, 3);
  NextToken(text, position, 6, " ", token);  // appends
  EXPECT_EQ(token, "ABCD");
  EXPECT_EQ(position, 7);
}

}  // namespace
