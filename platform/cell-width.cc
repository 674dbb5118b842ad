#include "platform/cell-width.h"

#include "platform/utf8.h"

namespace {

// The wide (W) and fullwidth (F) characters of the Basic Multilingual
// Plane, as consoles draw them in two cells: Hangul initial consonants, the
// CJK radicals, punctuation, kana, Bopomofo and enclosed letters, the CJK
// ideographs, Yi, Hangul syllables, compatibility ideographs, vertical and
// small forms, and the fullwidth forms. Sorted, not overlapping.
struct Range {
  char32_t first, last;
};
constexpr Range kWide[] = {
    {0x1100, 0x115f}, {0x2329, 0x232a}, {0x2e80, 0x303e}, {0x3041, 0x33ff}, {0x3400, 0x4dbf},
    {0x4e00, 0x9fff}, {0xa000, 0xa4cf}, {0xa960, 0xa97f}, {0xac00, 0xd7a3}, {0xf900, 0xfaff},
    {0xfe10, 0xfe19}, {0xfe30, 0xfe6f}, {0xff00, 0xff60}, {0xffe0, 0xffe6},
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
