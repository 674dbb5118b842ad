#include "platform/command-line.h"

#include "platform/cell-width.h"

uint32_t NoBestFitFlags(uint32_t code_page) {
  constexpr uint32_t kNoBestFitChars = 0x400;
  switch (code_page) {
    case 42:                                                   // Symbol
    case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:  // ISO 2022
    case 52936:                                                // HZ-GB2312
    case 54936:                                                // GB 18030
    case 57002: case 57003: case 57004: case 57005: case 57006: case 57007: case 57008:
    case 57009: case 57010: case 57011:                        // ISCII
    case 65000: case 65001:                                    // UTF-7, UTF-8
      return 0;
    default:
      return kNoBestFitChars;
  }
}

std::u16string Utf8Cells(const std::string& bytes) {
  std::u16string cells;
  size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                                    : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1f : length == 3 ? lead & 0x0f : lead & 0x07;
    bool good = length != 0 && i + length <= bytes.size();
    for (size_t k = 1; good && k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      good = (next & 0xc0) == 0x80;
      c = (c << 6) | (next & 0x3f);
    }
    // Overlong forms and surrogates are not characters.
    if (good && ((length == 3 && c < 0x800) || (length == 4 && c < 0x10000) || (c >= 0xd800 && c <= 0xdfff)))
      good = false;
    if (!good) {
      cells.push_back(u'?');
      ++i;
      continue;
    }
    bool shown = c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0) && c < 0x10000;
    cells.push_back(shown ? static_cast<char16_t>(c) : u'?');
    // A wide character takes two of the cells its bytes count.
    cells.append(length - static_cast<size_t>(shown ? CellWidth(c) : 1), u' ');
    i += length;
  }
  return cells;
}
