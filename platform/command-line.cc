#include "platform/command-line.h"

#include "platform/cell-width.h"
#include "platform/utf8.h"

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
