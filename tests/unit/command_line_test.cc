// The Windows command line's rules: where the program's name ends, and the
// flags that keep look-alikes out of the code page.
#include <string>

#include <gtest/gtest.h>

#include "platform/command-line.h"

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

}  // namespace
