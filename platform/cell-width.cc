#include "platform/cell-width.h"

#include "platform/utf8.h"

namespace {

// The characters of the Basic Multilingual Plane that consoles draw in two
// cells: East Asian Width W (wide) and F (fullwidth) as Unicode 15.0
// (EastAsianWidth-15.0.0.txt) gives them, the unassigned code points of the
// CJK ideograph blocks counted wide as that file says. Ambiguous (A)
// characters take one cell, as consoles outside East Asian code pages draw
// them. Sorted, not overlapping.
struct Range {
  char32_t first, last;
};
constexpr Range kWide[] = {
    {0x1100, 0x115f}, {0x231a, 0x231b}, {0x2329, 0x232a}, {0x23e9, 0x23ec}, {0x23f0, 0x23f0}, {0x23f3, 0x23f3},
    {0x25fd, 0x25fe}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267f, 0x267f}, {0x2693, 0x2693}, {0x26a1, 0x26a1},
    {0x26aa, 0x26ab}, {0x26bd, 0x26be}, {0x26c4, 0x26c5}, {0x26ce, 0x26ce}, {0x26d4, 0x26d4}, {0x26ea, 0x26ea},
    {0x26f2, 0x26f3}, {0x26f5, 0x26f5}, {0x26fa, 0x26fa}, {0x26fd, 0x26fd}, {0x2705, 0x2705}, {0x270a, 0x270b},
    {0x2728, 0x2728}, {0x274c, 0x274c}, {0x274e, 0x274e}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27b0, 0x27b0}, {0x27bf, 0x27bf}, {0x2b1b, 0x2b1c}, {0x2b50, 0x2b50}, {0x2b55, 0x2b55}, {0x2e80, 0x2e99},
    {0x2e9b, 0x2ef3}, {0x2f00, 0x2fd5}, {0x2ff0, 0x2ffb}, {0x3000, 0x303e}, {0x3041, 0x3096}, {0x3099, 0x30ff},
    {0x3105, 0x312f}, {0x3131, 0x318e}, {0x3190, 0x31e3}, {0x31f0, 0x321e}, {0x3220, 0x3247}, {0x3250, 0x4dbf},
    {0x4e00, 0xa48c}, {0xa490, 0xa4c6}, {0xa960, 0xa97c}, {0xac00, 0xd7a3}, {0xf900, 0xfaff}, {0xfe10, 0xfe19},
    {0xfe30, 0xfe52}, {0xfe54, 0xfe66}, {0xfe68, 0xfe6b}, {0xff01, 0xff60}, {0xffe0, 0xffe6},
};

}  // namespace

int CellWidth(char32_t c) {
  for (const Range& range : kWide) {
    if (c < range.first) return 1;
    if (c <= range.last) return 2;
  }
  return 1;
}

std::u16string Utf8Cells(const std::string& bytes) {
  std::u16string cells;
  const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    Utf8Character c = ReadUtf8(text + i, bytes.size() - i);
    // A character cut short by the end of the text is not one.
    if (c.read != Utf8Read::kCharacter) {
      cells.push_back(u'?');
      ++i;
      continue;
    }
    char32_t code = c.code;
    bool shown = code >= 0x20 && code != 0x7f && !(code >= 0x80 && code < 0xa0) && code < 0x10000;
    cells.push_back(shown ? static_cast<char16_t>(code) : u'?');
    // A wide character takes two of the cells its bytes count.
    cells.append(c.length - static_cast<size_t>(shown ? CellWidth(code) : 1), u' ');
    i += c.length;
  }
  return cells;
}
