// The console layer: the number text, the fit rule, wrapping with the
// pending wrap, line ends in the scrolling window, the last row, and
// redirected output with its own column counter.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "services/console.h"
#include "tests/support/expected.h"
#include "tests/support/machine.h"

namespace {

TEST(Console, NumberText) {
  struct Case {
    int16_t n;
    const char* text;
  } const cases[] = {{0, " 0 "}, {60, " 60 "}, {-5, "-5 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.n), c.text);
}

TEST(Console, FitRuleMovesATextThatDoesNotFitToTheNextLine) {
  MemoryMachine& m = FreshMachine();
  m.columns = 20;
  m.rows = 5;
  RunPiece([] {
    PrintText("0123456789012345");  // column 17: four columns left
    PrintText("abcd");              // fits exactly, leaving a pending wrap
    EXPECT_EQ(CursorRow(), 2);      // the row the next character will use
    PrintNumber(-123);              // "-123 " does not fit: next line
    PrintText(std::string(25, 'x'));  // longer than a line: from column 1, wrapped
  });
  EXPECT_EQ(ScreenText(m, 1, 4),
            "0123456789012345abcd\n-123\nxxxxxxxxxxxxxxxxxxxx\nxxxxx\n");
}

// The fit rule and the wrap, on the screen and in redirected output, on a
// 20-column screen.
TEST(Console, FitAndWrapOnTheScreenAndRedirected) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;  // written with PrintText, in order
    std::string screen;              // rows 1 to 3
    std::string bytes;
  } const cases[] = {
      {"longer than the width, at column 1: starts on the current row", {std::string(25, 'x')},
       std::string(20, 'x') + "\nxxxxx\n\n", std::string(20, 'x') + "\r\nxxxxx"},
      {"longer than the width, past column 1: a new line, then the wrap", {"ab", std::string(22, 'y')},
       "ab\n" + std::string(20, 'y') + "\nyy\n", "ab\r\n" + std::string(20, 'y') + "\r\nyy"},
      {"fits exactly in the rest of the line", {"0123456789012345", "abcd", "z"},
       "0123456789012345abcd\nz\n\n", "0123456789012345abcd\r\nz"},
  };
  for (const Case& c : cases) {
    for (bool redirected : {false, true}) {
      MemoryMachine& m = FreshMachine();
      m.columns = 20;
      m.rows = 5;
      m.stdout_console = !redirected;
      RunPiece([&] {
        for (const std::string& text : c.texts) PrintText(text);
      });
      if (redirected) {
        EXPECT_EQ(m.stdout_bytes, c.bytes) << c.what;
      } else {
        EXPECT_EQ(ScreenText(m, 1, 3), c.screen) << c.what;
      }
    }
  }
}

TEST(Console, PendingWrapThenLineEndAdvancesExactlyOneLine) {
  MemoryMachine& m = FreshMachine();
  m.columns = 10;
  m.rows = 5;
  RunPiece([] {
    PrintText("0123456789");
    PrintLine("");
    PrintText("next");
  });
  EXPECT_EQ(ScreenText(m, 1, 3), "0123456789\nnext\n\n");
}

TEST(Console, LineEndsScrollTheWindowButNeverTheLastRow) {
  MemoryMachine& m = FreshMachine();
  m.columns = 10;
  m.rows = 4;
  m.start_row = 2;
  RunPiece([&] {
    m.cells[3 * 10] = MemoryCell{'L', 0x07};  // something on the last row
    PrintLine("one");
    PrintLine("two");
    PrintLine("three");
    PrintText("four");
  });
  EXPECT_EQ(ScreenText(m, 1, 4), "two\nthree\nfour\nL\n");
  EXPECT_EQ(m.scrolls, 2);
}

TEST(Console, StartOnTheLastRowScrollsOnceAtTheFirstWrite) {
  MemoryMachine& m = FreshMachine();
  m.columns = 10;
  m.rows = 4;
  m.start_row = 4;
  m.start_column = 1;
  RunPiece([&] {
    m.cells[0] = MemoryCell{'a', 0x07};
    m.cells[10] = MemoryCell{'b', 0x07};
    m.cells[20] = MemoryCell{'c', 0x07};
    m.cells[30] = MemoryCell{'L', 0x07};
    EXPECT_EQ(m.scrolls, 0);
    EXPECT_EQ(CursorRow(), 3);
    PrintText("x");
  });
  EXPECT_EQ(ScreenText(m, 1, 4), "b\nc\nx\nL\n");
  EXPECT_EQ(m.scrolls, 1);
}

TEST(Console, CursorIsHiddenFromTheFirstWriteAndComesBackAtTheEnd) {
  MemoryMachine& m = FreshMachine();
  m.start_shape_start = 0x0d;
  m.start_shape_end = 0x0e;
  int code = RunPiece([&] {
    EXPECT_FALSE(m.CursorHidden());
    EXPECT_FALSE(m.break_check);
    MoveCursor(3, 5);
    EXPECT_TRUE(m.CursorHidden());
    EndProgram();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.shape_start, 0x0d);
  EXPECT_EQ(m.shape_end, 0x0e);
  EXPECT_EQ(m.cursor_row, 3);
  EXPECT_EQ(m.cursor_column, 5);
  EXPECT_TRUE(m.break_check);
}

TEST(Console, IllegalFunctionCalls) {
  struct Case {
    const char* what;
    std::function<void()> call;
  } const cases[] = {
      {"row 0", [] { MoveCursor(0, 1); }},
      {"row past the screen", [] { MoveCursor(26, 1); }},
      {"column 0", [] { MoveCursor(1, 0); }},
      {"column past the screen", [] { MoveCursor(1, 81); }},
      {"negative blanks", [] { Blanks(-1); }},
  };
  for (const auto& c : cases) {
    MemoryMachine& m = FreshMachine();
    m.stdout_console = false;
    m.stdin_console = false;
    EXPECT_EQ(RunPiece(c.call), 0) << c.what;
    const std::string report = std::string("\r\n") + texts::ReportLine(texts::kIllegalFunctionCall, "");
    EXPECT_EQ(m.stdout_bytes.rfind(report, 0), 0u) << c.what;
  }
  EXPECT_EQ(Blanks(0), "");
  EXPECT_EQ(Blanks(3), "   ");
  // The last row and column may be moved to: the piece returns instead of
  // ending the program with a report.
  MemoryMachine& m = FreshMachine();
  EXPECT_EQ(RunPiece([] { MoveCursor(25, 80); }), -1);
  EXPECT_EQ(ScreenText(m, 1, 25).find(texts::kIllegalFunctionCall), std::string::npos);
}

TEST(Console, RedirectedOutputHasItsOwnColumnAndCrLf) {
  MemoryMachine& m = FreshMachine();
  m.stdout_console = false;
  m.columns = 10;
  RunPiece([&] {
    PrintText("12345678");
    PrintText("abc");         // does not fit: CR LF first
    PrintText("0123456789");  // column 4: does not fit, then ends at column 11
    PrintText("z");           // wraps
    PrintLine("");
    MoveCursor(5, 1);
    EXPECT_EQ(CursorRow(), 5);  // the screen's row, which printing leaves alone
  });
  EXPECT_EQ(m.stdout_bytes, "12345678\r\nabc\r\n0123456789\r\nz\r\n");
  EXPECT_EQ(ScreenText(m, 1, 25), std::string(25, '\n'));
}

TEST(Console, RunTimeErrorReportsUnknownNumbersAsUnprintable) {
  struct Case {
    int16_t number;
    const char* message;
  } const cases[] = {
      {57, texts::kDeviceIoError},     {71, texts::kDiskNotReady}, {70, texts::kPermissionDenied},
      {68, texts::kDeviceUnavailable}, {27, texts::kOutOfPaper},   {25, texts::kDeviceFault},
      {72, texts::kDiskMediaError},    {24, texts::kDeviceTimeout}, {99, texts::kUnprintableError},
  };
  for (const auto& c : cases) {
    MemoryMachine& m = FreshMachine();
    m.stdout_console = false;
    RunPiece([&] { ReportRunTimeError(c.number, ErrorPlace::kFileProbe); });
    EXPECT_EQ(m.stdout_bytes, std::string("\r\n") + texts::ReportLine(c.message, texts::kAtFileProbe) + "\r\n");
  }
}

}  // namespace

namespace {

// On the widest window a terminal can report, the column after a line's
// last one still fits in 16 bits: a long text wraps onto the next row, and
// nothing is drawn over the row's start.
TEST(Console, TheWidestWindowWrapsWithoutAColumnThatOverflows) {
  MemoryMachine& m = FreshMachine();
  m.columns = 32767;
  m.rows = 4;
  std::string text = std::string(32766, 'a') + std::string(10, 'b');
  RunPiece([&] { PrintText(text); });
  EXPECT_EQ(m.Row(1), std::string(32766, 'a') + ' ');
  EXPECT_EQ(m.Row(2).substr(0, 11), std::string(10, 'b') + ' ');
  EXPECT_EQ(m.cursor_row, 2);
  EXPECT_EQ(m.cursor_column, 11);
}

}  // namespace
