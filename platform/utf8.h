// Reading UTF-8, one character at a time: the key decoder's, and the one
// that shows a text one cell per byte on a UTF-8 terminal or console. Pure,
// for every platform.
//
// The rules are those of well-formed UTF-8: a lead byte C2h-F4h followed by
// the right number of continuation bytes 80h-BFh, no overlong form (E0h
// takes A0h-BFh next, F0h takes 90h-BFh), no surrogate (EDh takes 80h-9Fh)
// and nothing past U+10FFFF (F4h takes 80h-8Fh). Anything else is not
// UTF-8, and the callers take it a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>

enum class Utf8Read {
  kCharacter,  // a whole character: code and length hold it
  kNotUtf8,    // the first byte starts no well-formed character
  kCutShort,   // well-formed as far as the bytes go, but they end first
};

struct Utf8Character {
  Utf8Read read = Utf8Read::kNotUtf8;
  size_t length = 1;  // bytes it takes; kCutShort: bytes it will take
  char32_t code = 0;  // kCharacter: its code point
};

// The character at the front of bytes[0..count); count is at least 1. An
// ASCII byte is a character of its own.
inline Utf8Character ReadUtf8(const unsigned char* bytes, size_t count) {
  Utf8Character c;
  unsigned char lead = bytes[0];
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead < 0x80) {
    c.read = Utf8Read::kCharacter;
    c.code = lead;
    return c;
  }
  if (lead >= 0xc2 && lead <= 0xdf) {
    c.length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    c.length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    c.length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return c;
  }
  char32_t code = lead & (0xff >> (c.length + 1));
  for (size_t i = 1; i < c.length; ++i) {
    if (i >= count) {
      c.read = Utf8Read::kCutShort;
      return c;
    }
    unsigned char b = bytes[i];
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf)) {
      c.length = 1;
      return c;
    }
    code = (code << 6) | (b & 0x3f);
  }
  c.read = Utf8Read::kCharacter;
  c.code = code;
  return c;
}
