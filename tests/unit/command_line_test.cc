// The Windows command line's rules: where the program's name ends, and how
// UTF-8 text becomes console cells.
#include <string>

#include <gtest/gtest.h>

#include "platform/cell-width.h"
#include "platform/command-line.h"
#include "platform/utf8.h"

namespace {

TEST(CommandLine, TheProgramNameEndsByTheWindowsRule) {
  struct Case {
    std::u16string line, tail;
  };
  const Case cases[] = {
      {u"tarvo /S5", u"/S5"},
      {u"tarvo.exe   /S5 /FA", u"/S5 /FA"},
      {u"tarvo\t/S5", u"/S5"},                                   // a tab, then the tail
      {u"tarvo/S5", u"/S5"},                                     // a slash right after the name
      {u"TARVO.EXE/S5", u"/S5"},                                 // in any case
      {u"Tarvo/S5/M1", u"/S5/M1"},
      {u"\"tarvo\"/S5", u"/S5"},
      {u"C:\\tools\\tarvo.exe/S5 /FX", u"/S5 /FX"},
      {u"\"C:\\my dir\\tarvo.exe\" /S5", u"/S5"},
      {u"\"C:\\my dir\"\\tarvo.exe /S5", u"/S5"},                // as "%~dp0"tarvo.exe writes it
      {u"\"C:\\my dir\"\\tarvo/S5", u"/S5"},
      {u"\"C:\\bat\\\"tarvo.exe /S5 /F\"a b\"", u"/S5 /F\"a b\""},  // quotes toggle
      {u"\"C:/a b/tarvo.exe\" /S5", u"/S5"},                     // a slash inside quotes is the name's
      // Paths as programs and build tools write them: the slashes are the
      // path's.
      {u"C:/tools/tarvo.exe /S5", u"/S5"},
      {u"./tarvo.exe /S5", u"/S5"},
      {u"..\\bin/tarvo.exe /S5", u"/S5"},
      {u"C:/tarvo/tarvo.exe /S5", u"/S5"},
      {u"//server/share/tarvo.exe\t/S5", u"/S5"},
      {u"bin/tarvo/S5", u""},                                    // a slash path keeps every slash
      {u"tarvo.exe.old/S5", u""},                                // not the program's name
      {u"tarvo", u""},
      {u"tarvo   ", u""},
      {u"", u""},
      {u"\"unclosed name /S5", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandTailOf(c.line, std::u16string(u"tarvo.exe")), c.tail) << std::string(c.line.begin(), c.line.end());
    // The same rule on narrow text.
    std::string narrow(c.line.begin(), c.line.end()), tail(c.tail.begin(), c.tail.end());
    EXPECT_EQ(CommandTailOf(narrow, std::string("tarvo.exe")), tail) << narrow;
  }
}

TEST(CommandLine, ARenamedProgramIsKnownByItsOwnName) {
  const std::u16string own = u"Wait.EXE";
  EXPECT_EQ(CommandTailOf(std::u16string(u"wait/S5"), own), u"/S5");
  EXPECT_EQ(CommandTailOf(std::u16string(u"wait.exe/S5"), own), u"/S5");
  EXPECT_EQ(CommandTailOf(std::u16string(u"tarvo/S5"), own), u"");
  // A name without an extension is matched whole.
  EXPECT_EQ(CommandTailOf(std::u16string(u"wait/S5"), std::u16string(u"wait")), u"/S5");
}

// A folder on the way named like the program: a token that is a path to the
// running module is its name whole, by either slash, in any case, with or
// without its extension; a slash right after the name still ends it.
TEST(CommandLine, APathToTheProgramItselfIsItsNameWhole) {
  const std::u16string own = u"C:\\work\\tarvo\\tarvo.exe";
  struct Case {
    std::u16string line, tail;
  };
  const Case cases[] = {
      {u"tarvo/tarvo.exe /S1", u"/S1"},
      {u"./tarvo/tarvo.exe /S1", u"/S1"},
      {u"tarvo/./tarvo.exe /S1", u"/S1"},
      {u"TARVO/Tarvo.EXE\t/S1", u"/S1"},
      {u"tarvo/tarvo /S1", u"/S1"},
      {u"\"tarvo/tarvo.exe\" /S1", u"/S1"},
      {u"C:/work/tarvo/tarvo.exe /S1", u"/S1"},
      {u"work/tarvo/tarvo.exe /S1", u"/S1"},
      {u"tarvo\\tarvo.exe /S1", u"/S1"},
      {u"tarvo/S5", u"/S5"},                       // not a path to the program: the slash ends the name
      {u"TARVO.EXE/S1", u"/S1"},
      {u"tarvo/tarvo.exe/S1", u"/S1"},             // its own name, then a slash
      {u"D:/work/tarvo/tarvo.exe /S1", u"/S1"},    // another drive: the old rule, the same tail
      {u"/tarvo/tarvo.exe /S1", u"/S1"},           // from the root: another program, the old rule
      {u"other/tarvo.exe /S1", u"/S1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandTailOf(c.line, own), c.tail) << std::string(c.line.begin(), c.line.end());
  EXPECT_TRUE(IsOwnPath(std::u16string(u"tarvo/tarvo.exe"), own));
  EXPECT_FALSE(IsOwnPath(std::u16string(u"tarvo"), own));
  EXPECT_FALSE(IsOwnPath(std::u16string(u"D:/work/tarvo/tarvo.exe"), own));
  EXPECT_FALSE(IsOwnPath(std::u16string(u"x/tarvo/tarvo.exe"), own));
}

TEST(CommandLine, NoBestFitWhereTheCodePageTakesFlags) {
  constexpr uint32_t kNoBestFitChars = 0x400;
  for (uint32_t code_page : {437u, 850u, 1252u, 1250u, 932u, 936u, 949u, 950u, 20127u, 28591u})
    EXPECT_EQ(NoBestFitFlags(code_page), kNoBestFitChars) << code_page;
  for (uint32_t code_page : {65001u, 65000u, 54936u, 52936u, 50220u, 50229u, 57002u, 57011u, 42u})
    EXPECT_EQ(NoBestFitFlags(code_page), 0u) << code_page;
}

TEST(CommandLine, Utf8TextIsOneCellPerByte) {
  struct Case {
    std::string bytes;
    std::u16string cells;
  };
  const Case cases[] = {
      {"READY.FLG", u"READY.FLG"},
      {"K\xc3\x84SE", u"K\u00c4 SE"},                    // two bytes: the letter and a blank
      {"\xe2\x82\xac", u"\u20ac  "},                     // three bytes
      {"\xe4\xb8\xad.FLG", u"\u4e2d .FLG"},               // three bytes, two cells: one blank
      {"\xe3\x80\x80", u"\u3000 "},                       // the ideographic space is wide too
      {"\xf0\x9f\x98\x80", u"?   "},                     // beyond the plane: shown as ?
      {"a\tb\x7f", u"a?b?"},                             // control characters
      {"\xc3", u"?"},                                    // cut short
      {"\xc0\xaf", u"??"},                               // overlong
      {"\xed\xa0\x80", u"???"},                          // a surrogate
      {"\xf4\x90\x80\x80", u"????"},                     // past U+10FFFF: not UTF-8
      {"\xc2\x85", u"? "},                               // a C1 control
      {"\xff", u"?"},
  };
  for (const Case& c : cases) {
    std::u16string cells = Utf8Cells(c.bytes);
    EXPECT_EQ(cells, c.cells) << c.bytes;
    size_t width = 0;
    for (char16_t cell : cells) width += static_cast<size_t>(CellWidth(cell));
    EXPECT_EQ(width, c.bytes.size()) << c.bytes;
  }
}

// The wide and fullwidth characters of Unicode 15.0's EastAsianWidth.txt
// in the Basic Multilingual Plane: each range's first and last character
// takes two cells, the one before and after it one.
TEST(CommandLine, WideCharactersTakeTwoCellsAsUnicode15Says) {
  struct Case {
    uint32_t c;
    int width;
  };
  const Case boundaries[] = {
      {0x10ff, 1}, {0x1100, 2}, {0x115f, 2}, {0x1160, 1}, {0x2319, 1}, {0x231a, 2}, {0x231b, 2}, {0x231c, 1},
      {0x2328, 1}, {0x2329, 2}, {0x232a, 2}, {0x232b, 1}, {0x23e8, 1}, {0x23e9, 2}, {0x23ec, 2}, {0x23ed, 1},
      {0x23ef, 1}, {0x23f0, 2}, {0x23f1, 1}, {0x23f2, 1}, {0x23f3, 2}, {0x23f4, 1}, {0x25fc, 1}, {0x25fd, 2},
      {0x25fe, 2}, {0x25ff, 1}, {0x2613, 1}, {0x2614, 2}, {0x2615, 2}, {0x2616, 1}, {0x2647, 1}, {0x2648, 2},
      {0x2653, 2}, {0x2654, 1}, {0x267e, 1}, {0x267f, 2}, {0x2680, 1}, {0x2692, 1}, {0x2693, 2}, {0x2694, 1},
      {0x26a0, 1}, {0x26a1, 2}, {0x26a2, 1}, {0x26a9, 1}, {0x26aa, 2}, {0x26ab, 2}, {0x26ac, 1}, {0x26bc, 1},
      {0x26bd, 2}, {0x26be, 2}, {0x26bf, 1}, {0x26c3, 1}, {0x26c4, 2}, {0x26c5, 2}, {0x26c6, 1}, {0x26cd, 1},
      {0x26ce, 2}, {0x26cf, 1}, {0x26d3, 1}, {0x26d4, 2}, {0x26d5, 1}, {0x26e9, 1}, {0x26ea, 2}, {0x26eb, 1},
      {0x26f1, 1}, {0x26f2, 2}, {0x26f3, 2}, {0x26f4, 1}, {0x26f5, 2}, {0x26f6, 1}, {0x26f9, 1}, {0x26fa, 2},
      {0x26fb, 1}, {0x26fc, 1}, {0x26fd, 2}, {0x26fe, 1}, {0x2704, 1}, {0x2705, 2}, {0x2706, 1}, {0x2709, 1},
      {0x270a, 2}, {0x270b, 2}, {0x270c, 1}, {0x2727, 1}, {0x2728, 2}, {0x2729, 1}, {0x274b, 1}, {0x274c, 2},
      {0x274d, 1}, {0x274e, 2}, {0x274f, 1}, {0x2752, 1}, {0x2753, 2}, {0x2755, 2}, {0x2756, 1}, {0x2757, 2},
      {0x2758, 1}, {0x2794, 1}, {0x2795, 2}, {0x2797, 2}, {0x2798, 1}, {0x27af, 1}, {0x27b0, 2}, {0x27b1, 1},
      {0x27be, 1}, {0x27bf, 2}, {0x27c0, 1}, {0x2b1a, 1}, {0x2b1b, 2}, {0x2b1c, 2}, {0x2b1d, 1}, {0x2b4f, 1},
      {0x2b50, 2}, {0x2b51, 1}, {0x2b54, 1}, {0x2b55, 2}, {0x2b56, 1}, {0x2e7f, 1}, {0x2e80, 2}, {0x2e99, 2},
      {0x2e9a, 1}, {0x2e9b, 2}, {0x2ef3, 2}, {0x2ef4, 1}, {0x2eff, 1}, {0x2f00, 2}, {0x2fd5, 2}, {0x2fd6, 1},
      {0x2fef, 1}, {0x2ff0, 2}, {0x2ffb, 2}, {0x2ffc, 1}, {0x2fff, 1}, {0x3000, 2}, {0x303e, 2}, {0x303f, 1},
      {0x3040, 1}, {0x3041, 2}, {0x3096, 2}, {0x3097, 1}, {0x3098, 1}, {0x3099, 2}, {0x30ff, 2}, {0x3100, 1},
      {0x3104, 1}, {0x3105, 2}, {0x312f, 2}, {0x3130, 1}, {0x3131, 2}, {0x318e, 2}, {0x318f, 1}, {0x3190, 2},
      {0x31e3, 2}, {0x31e4, 1}, {0x31ef, 1}, {0x31f0, 2}, {0x321e, 2}, {0x321f, 1}, {0x3220, 2}, {0x3247, 2},
      {0x3248, 1}, {0x324f, 1}, {0x3250, 2}, {0x4dbf, 2}, {0x4dc0, 1}, {0x4dff, 1}, {0x4e00, 2}, {0xa48c, 2},
      {0xa48d, 1}, {0xa48f, 1}, {0xa490, 2}, {0xa4c6, 2}, {0xa4c7, 1}, {0xa95f, 1}, {0xa960, 2}, {0xa97c, 2},
      {0xa97d, 1}, {0xabff, 1}, {0xac00, 2}, {0xd7a3, 2}, {0xd7a4, 1}, {0xf8ff, 1}, {0xf900, 2}, {0xfaff, 2},
      {0xfb00, 1}, {0xfe0f, 1}, {0xfe10, 2}, {0xfe19, 2}, {0xfe1a, 1}, {0xfe2f, 1}, {0xfe30, 2}, {0xfe52, 2},
      {0xfe53, 1}, {0xfe54, 2}, {0xfe66, 2}, {0xfe67, 1}, {0xfe68, 2}, {0xfe6b, 2}, {0xfe6c, 1}, {0xff00, 1},
      {0xff01, 2}, {0xff60, 2}, {0xff61, 1}, {0xffdf, 1}, {0xffe0, 2}, {0xffe6, 2}, {0xffe7, 1},
  };
  for (const Case& c : boundaries)
    EXPECT_EQ(CellWidth(static_cast<char32_t>(c.c)), c.width) << std::hex << c.c;
  // Wide since Unicode 9 (a watch, a star, a check mark); ambiguous, so one
  // cell (the circled numbers on black squares); Latin, Cyrillic, the euro.
  const Case named[] = {{0x231a, 2}, {0x2b50, 2}, {0x2705, 2}, {0x3248, 1}, {0x324f, 1},
                        {0x0041, 1}, {0x00e4, 1}, {0x0416, 1}, {0x20ac, 1}, {0xffff, 1}};
  for (const Case& c : named) EXPECT_EQ(CellWidth(static_cast<char32_t>(c.c)), c.width) << std::hex << c.c;
}

// The one UTF-8 reader of the key decoder and the console's cells.
TEST(Utf8, ReadsOneWellFormedCharacterOrSaysWhyNot) {
  struct Case {
    std::string bytes;
    Utf8Read read;
    size_t length;
    char32_t code;
  };
  const Case cases[] = {
      {"A", Utf8Read::kCharacter, 1, U'A'},
      {"\xc3\xa9!", Utf8Read::kCharacter, 2, U'\u00e9'},
      {"\xe2\x82\xac", Utf8Read::kCharacter, 3, U'\u20ac'},
      {"\xf0\x9f\x98\x80", Utf8Read::kCharacter, 4, U'\U0001f600'},
      {"\xf4\x8f\xbf\xbf", Utf8Read::kCharacter, 4, U'\U0010ffff'},  // the last one there is
      {"\xe2\x82", Utf8Read::kCutShort, 3, 0},
      {"\xf0\x9f", Utf8Read::kCutShort, 4, 0},
      {"\xe2\x28\xac", Utf8Read::kNotUtf8, 1, 0},  // a byte that does not continue it
      {"\x80", Utf8Read::kNotUtf8, 1, 0},            // a continuation byte on its own
      {"\xc1\xbf", Utf8Read::kNotUtf8, 1, 0},        // overlong
      {"\xe0\x9f\xbf", Utf8Read::kNotUtf8, 1, 0},
      {"\xf0\x8f\xbf\xbf", Utf8Read::kNotUtf8, 1, 0},
      {"\xed\xa0\x80", Utf8Read::kNotUtf8, 1, 0},    // a surrogate
      {"\xf4\x90\x80\x80", Utf8Read::kNotUtf8, 1, 0},  // past U+10FFFF
      {"\xf5\x80\x80\x80", Utf8Read::kNotUtf8, 1, 0},
      {"\xff", Utf8Read::kNotUtf8, 1, 0},
  };
  for (const Case& c : cases) {
    Utf8Character read = ReadUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(read.read, c.read) << c.bytes;
    EXPECT_EQ(read.length, c.length) << c.bytes;
    if (c.read == Utf8Read::kCharacter) {
      EXPECT_EQ(read.code, c.code) << c.bytes;
    }
  }
}

}  // namespace
