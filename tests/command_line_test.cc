// The Windows command line's rules: where the program's name ends, and how
// UTF-8 text becomes console cells.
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
      {u"tarvo/S5", u"/S5"},                                     // a slash ends an unquoted name
      {u"C:\\tools\\tarvo.exe/S5 /FX", u"/S5 /FX"},
      {u"\"C:\\my dir\\tarvo.exe\" /S5", u"/S5"},
      {u"\"C:\\my dir\"\\tarvo.exe /S5", u"/S5"},                // as "%~dp0"tarvo.exe writes it
      {u"\"C:\\bat\\\"tarvo.exe /S5 /F\"a b\"", u"/S5 /F\"a b\""},  // quotes toggle
      {u"\"C:/a b/tarvo.exe\" /S5", u"/S5"},                     // a slash inside quotes is the name's
      {u"tarvo", u""},
      {u"tarvo   ", u""},
      {u"", u""},
      {u"\"unclosed name /S5", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandTailOf(c.line), c.tail) << std::string(c.line.begin(), c.line.end());
    // The same rule on narrow text.
    std::string narrow(c.line.begin(), c.line.end()), tail(c.tail.begin(), c.tail.end());
    EXPECT_EQ(CommandTailOf(narrow), tail) << narrow;
  }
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
      {"\xf0\x9f\x98\x80", u"?   "},                     // beyond the plane: shown as ?
      {"a\tb\x7f", u"a?b?"},                             // control characters
      {"\xc3", u"?"},                                    // cut short
      {"\xc0\xaf", u"??"},                               // overlong
      {"\xed\xa0\x80", u"???"},                          // a surrogate
      {"\xc2\x85", u"? "},                               // a C1 control
      {"\xff", u"?"},
  };
  for (const Case& c : cases) {
    std::u16string cells = Utf8Cells(c.bytes);
    EXPECT_EQ(cells, c.cells) << c.bytes;
    EXPECT_EQ(cells.size(), c.bytes.size()) << c.bytes;
  }
}

}  // namespace
