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

// The wide and fullwidth characters of Unicode 15.0's EastAsianWidth.txt
// in the Basic Multilingual Plane: each range's first and last character
// takes two cells, the one before and after it one.
TEST(CellWidth, WideCharactersTakeTwoCellsAsUnicode15Says) {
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

}  // namespace
