// The Windows console's cells: how UTF-8 text becomes cells, and which
// characters take two.
#include <string>

#include <gtest/gtest.h>

#include "platform/cell-width.h"

namespace {

TEST(CellWidth, Utf8TextIsOneCellPerByte) {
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

TEST(CellWidth, WideCharactersTakeTwoCells) {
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

}  // namespace
