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

TEST(CommandLine, WideCharactersTakeTwoCells) {
  struct Case {
    char32_t c;
    int width;
  };
  const Case cases[] = {
      {U'A', 1}, {U'\u00e4', 1}, {U'\u20ac', 1}, {U'\u0416', 1},  // Latin, Cyrillic, the euro
      {U'\u10ff', 1}, {U'\u1100', 2}, {U'\u115f', 2}, {U'\u1160', 1},  // Hangul initial consonants
      {U'\u2328', 1}, {U'\u2329', 2}, {U'\u232a', 2}, {U'\u232b', 1},  // angle brackets
      {U'\u2e7f', 1}, {U'\u2e80', 2}, {U'\u3000', 2}, {U'\u303e', 2}, {U'\u303f', 1},
      {U'\u3040', 1}, {U'\u3041', 2}, {U'\u30ab', 2}, {U'\u33ff', 2},  // kana
      {U'\u4e2d', 2}, {U'\u9fff', 2}, {U'\ua000', 2}, {U'\ua4cf', 2}, {U'\ua4d0', 1},
      {U'\ua95f', 1}, {U'\ua960', 2}, {U'\ua97f', 2}, {U'\ua980', 1},
      {U'\uabff', 1}, {U'\uac00', 2}, {U'\ud7a3', 2}, {U'\ud7a4', 1},  // Hangul syllables
      {U'\uf8ff', 1}, {U'\uf900', 2}, {U'\ufaff', 2}, {U'\ufb00', 1},
      {U'\ufe0f', 1}, {U'\ufe10', 2}, {U'\ufe19', 2}, {U'\ufe1a', 1},
      {U'\ufe2f', 1}, {U'\ufe30', 2}, {U'\ufe6f', 2}, {U'\ufe70', 1},
      {U'\ufeff', 1}, {U'\uff00', 2}, {U'\uff0f', 2}, {U'\uff60', 2}, {U'\uff61', 1},  // fullwidth, halfwidth
      {U'\uffdf', 1}, {U'\uffe0', 2}, {U'\uffe6', 2}, {U'\uffe7', 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CellWidth(c.c), c.width) << std::hex << static_cast<uint32_t>(c.c);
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
