/*
 * Builds the control sequences sent to a terminal and makes sense of the bytes that come back. The
 * output half formats numbers into escape sequences and appends them to the caller's string, along
 * with text filtered to one cell per byte. The input half decodes one key at a time from the front
 * of a buffer, and finds cursor position reports anywhere in it. Reports have to be taken out
 * before keys are decoded, because the key decoder drops them as unknown sequences. Nothing is
 * remembered between calls, so a sequence split across reads is decoded again from its first byte.
 */
#include "platform/terminal-codes.h"

#include <cstring>
#include <cwchar>

#include "platform/ascii-case.h"
#include "platform/utf8.h"

namespace term {
namespace {

constexpr unsigned char kEsc = 0x1b;

// Digits come out lowest first and are then reversed into out. No terminating NUL is written; the
// caller goes by the returned length. A negative value is written as 0.
size_t FormatDecimal(char* out, int value) {
  char digits[12];
  size_t n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// PC scan codes of the keys without a character code that a terminal sends
// as CSI or SS3 sequences.
constexpr unsigned char kUp = 0x48, kDown = 0x50, kLeft = 0x4b, kRight = 0x4d, kHome = 0x47,
                        kEnd = 0x4f, kPageUp = 0x49, kPageDown = 0x51, kInsert = 0x52,
                        kDelete = 0x53, kF1 = 0x3b, kF11 = 0x85, kF12 = 0x86, kShiftTab = 0x0f;

// The scan code for a CSI sequence's final byte and first parameter, or 0.
unsigned char ScanForCsi(unsigned char final_byte, int parameter) {
  // A letter alone names the key, so modifiers are ignored: ESC [ 1 ; 5 A is plain Up. Only '~'
  // goes on to the parameter.
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'Z': return kShiftTab;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'S': return kF1 + 3;  // CSI R is left out: it is the cursor position report
    case '~': break;
    default: return 0;
  }
  switch (parameter) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: case 12: case 13: case 14: case 15: return static_cast<unsigned char>(kF1 + parameter - 11);
    // The numbering skips 16, so F6 starts again at 17: 17 gives 3Bh + 5 = 40h, and 21 gives 44h.
    case 17: case 18: case 19: case 20: case 21: return static_cast<unsigned char>(kF1 + 5 + parameter - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

unsigned char ScanForSs3(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    // Here R can be F3, since a cursor position report begins with ESC [ and not ESC O.
    case 'P': case 'Q': case 'R': case 'S': return static_cast<unsigned char>(kF1 + final_byte - 'P');
    default: return 0;
  }
}

// Alt with a letter or digit: the PC keyboard's scan code for that key.
unsigned char ScanForAlt(unsigned char c) {
  // The letter rows of the keyboard and the scan code of each row's first key.
  struct LetterRow {
    const char* keys;
    unsigned char first_scan;
  };
  // Scan codes run on along a row, so a key's place is added to the first: S is second in its row,
  // 1Eh + 1 = 1Fh.
  static constexpr LetterRow kRows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1e}, {"ZXCVBNM", 0x2c}};
  c = UpperCaseAsciiLetter(c);
  for (const LetterRow& row : kRows)
    for (int i = 0; row.keys[i] != '\0'; ++i)
      if (c == static_cast<unsigned char>(row.keys[i])) return static_cast<unsigned char>(row.first_scan + i);
  if (c >= '1' && c <= '9') return static_cast<unsigned char>(0x78 + c - '1');
  if (c == '0') return 0x81;
  return 0;
}

// A key without a character is passed on as two bytes, a NUL and its scan code. Scan 0 means the
// sequence is unknown; the caller has already set used, so its bytes are still consumed.
KeyDecode Extended(unsigned char scan, std::string& key) {
  if (scan == 0) return KeyDecode::kDropped;
  key.assign(1, '\0');
  key.push_back(static_cast<char>(scan));
  return KeyDecode::kKey;
}

// CSI: parameter bytes 30h-3Fh, intermediates 20h-2Fh, one final 40h-7Eh.
// A sequence is never longer than this in practice; a longer run is noise.
constexpr size_t kLongestSequence = 32;

KeyDecode DecodeCsi(const unsigned char* bytes, size_t count, bool more_may_follow,
                    std::string& key, size_t& used) {
  int first_parameter = 0;
  bool in_first = true;
  for (size_t i = 2; i < count; ++i) {
    unsigned char b = bytes[i];
    // Tested before the length limit, so a final byte at index 32 still ends the sequence
    // properly.
    if (b >= 0x40 && b <= 0x7e) {
      used = i + 1;
      return Extended(ScanForCsi(b, first_parameter), key);
    }
    if (b < 0x20 || b > 0x3f || i >= kLongestSequence) {
      used = i;  // broken off: drop what came so far, keep the byte that broke it
      return KeyDecode::kDropped;
    }
    if (in_first && b >= '0' && b <= '9') {
      // Growth stops at four digits, so a long run of digits cannot overflow the int.
      if (first_parameter < 1000) first_parameter = first_parameter * 10 + (b - '0');
    } else {
      // Later digits belong to other parameters: ESC [ 3 ; 5 ~ keeps 3 and is Delete.
      in_first = false;
    }
  }
  if (more_may_follow) return KeyDecode::kNeedMore;
  used = count;
  return KeyDecode::kDropped;
}

}  // namespace

// Writes at most 24 bytes (two numbers of up to ten digits and four others) and no NUL; out must
// have the room.
size_t FormatCursorTo(char* out, int row, int column) {
  size_t n = 0;
  out[n++] = '\x1b';
  out[n++] = '[';
  n += FormatDecimal(out + n, row);
  out[n++] = ';';
  n += FormatDecimal(out + n, column);
  out[n++] = 'H';
  return n;
}

void AppendCursorTo(std::string& out, int row, int column) {
  char buffer[32];
  out.append(buffer, FormatCursorTo(buffer, row, column));
}

namespace {
void AppendControl(std::string& out, int value, char final_byte) {
  char buffer[16];
  size_t n = 0;
  buffer[n++] = '\x1b';
  buffer[n++] = '[';
  n += FormatDecimal(buffer + n, value);
  buffer[n++] = final_byte;
  out.append(buffer, n);
}
}  // namespace

void AppendCursorUp(std::string& out, int rows) { AppendControl(out, rows, 'A'); }

void AppendCursorToColumn(std::string& out, int column) { AppendControl(out, column, 'G'); }

void AppendEraseCells(std::string& out, int count) { AppendControl(out, count, 'X'); }

void AppendScrollUp(std::string& out, int top, int bottom) {
  if (top >= bottom) {
    // A one-line region is not a valid margin setting: blank the line.
    AppendCursorTo(out, top, 1);
    out += kEraseLine;
    AppendCursorTo(out, 1, 1);
    return;
  }
  char buffer[32];
  size_t n = 0;
  buffer[n++] = '\x1b';
  buffer[n++] = '[';
  n += FormatDecimal(buffer + n, top);
  buffer[n++] = ';';
  n += FormatDecimal(buffer + n, bottom);
  buffer[n++] = 'r';
  out.append(buffer, n);
  // Setting the margins moves the cursor, so it is placed on the bottom line afterwards; an index
  // there scrolls only the region.
  AppendCursorTo(out, bottom, 1);
  out += kIndex;
  out += kResetScrollRegion;
}

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  // The first variable that is not empty decides alone: LC_ALL=C gives false even when LANG names
  // UTF-8.
  for (const char* candidate : {lc_all, lc_ctype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr) return false;
  std::string codeset;
  // Hyphens, case and a modifier after '@' don't count: "UTF-8@euro" becomes "utf8".
  for (const char* c = dot + 1; *c != '\0' && *c != '@'; ++c)
    if (*c != '-') codeset.push_back(static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c + 32 : *c));
  return codeset == "utf8";
}

// True only while the whole buffer is an unfinished report, such as ESC [ 12 ; 4. Any other byte
// makes it false, even the R that completes one.
bool MayBeginCursorReport(const std::string& bytes) {
  if (bytes.empty() || bytes[0] != '\x1b') return false;
  if (bytes.size() == 1) return true;
  if (bytes[1] != '[') return false;
  bool digits = false, separated = false;
  for (size_t i = 2; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == ';' && digits && !separated) {
      separated = true;
      digits = false;
    } else {
      return false;
    }
  }
  return true;
}

// Typed keys may surround the report, so every Esc is tried and only the report is cut out: "a",
// ESC [ 12 ; 40 R, "b" gives row 12, column 40 and leaves "ab". An unfinished report stays in
// bytes for a later call; row and column are then untouched.
bool TakeCursorReport(std::string& bytes, int16_t& row, int16_t& column) {
  for (size_t start = bytes.find('\x1b'); start != std::string::npos;
       start = bytes.find('\x1b', start + 1)) {
    size_t i = start + 1;
    if (i >= bytes.size() || bytes[i] != '[') continue;
    int values[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (++i; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c >= '0' && c <= '9') {
        if (values[which] < 10000) values[which] = values[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < bytes.size() && bytes[i] == 'R' && which == 1 && digits) {
      row = static_cast<int16_t>(values[0]);
      column = static_cast<int16_t>(values[1]);
      bytes.erase(start, i + 1 - start);
      return true;
    }
  }
  return false;
}

void AppendVisibleCells(std::string& out, const char* text, size_t count, bool utf8_terminal) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < count;) {
    unsigned char b = bytes[i];
    if (b >= 0x20 && b < 0x7f) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    Utf8Character c;
    if (utf8_terminal && b >= 0x80) c = ReadUtf8(bytes + i, count - i);
    if (c.read == Utf8Read::kCharacter && wcwidth(static_cast<wchar_t>(c.code)) == 1) {
      out.append(text + i, c.length);
      // Cells must match bytes so that columns stay aligned: a two-byte character of width one is
      // followed by one space.
      out.append(c.length - 1, ' ');
      i += c.length;
      continue;
    }
    // Control bytes, wide characters and malformed text advance by a single byte, giving one '?'
    // for each.
    out.push_back('?');
    ++i;
  }
}

// On kNeedMore used stays 0, and the same bytes are to be offered again with more behind them. On
// kDropped there is no key, but used bytes must still be removed. With more_may_follow false,
// whatever is there is settled now.
KeyDecode DecodeKey(const unsigned char* bytes, size_t count, bool more_may_follow,
                    std::string& key, size_t& used) {
  used = 0;
  key.clear();
  if (count == 0) return KeyDecode::kDropped;
  unsigned char b = bytes[0];
  if (b == kEsc) {
    if (count == 1) {
      // A lone Esc may be the key or the start of a sequence; only the lack of further bytes tells
      // them apart.
      if (more_may_follow) return KeyDecode::kNeedMore;
      used = 1;
      key.assign(1, '\x1b');
      return KeyDecode::kKey;
    }
    unsigned char next = bytes[1];
    if (next == '[') return DecodeCsi(bytes, count, more_may_follow, key, used);
    if (next == 'O') {
      if (count == 2) {
        if (more_may_follow) return KeyDecode::kNeedMore;
        used = 2;
        // Nothing followed ESC O, so it was Alt+O, scan code 18h.
        return Extended(ScanForAlt('O'), key);
      }
      used = 3;
      return Extended(ScanForSs3(bytes[2]), key);
    }
    if (next >= 0x20 && next < 0x7f) {
      used = 2;
      return Extended(ScanForAlt(next), key);
    }
    // Esc followed by a control character, another Esc or a non-ASCII byte
    // starts no sequence: it is the Esc key by itself.
    used = 1;
    key.assign(1, '\x1b');
    return KeyDecode::kKey;
  }
  if (b >= 0x80) {
    Utf8Character c = ReadUtf8(bytes, count);
    if (c.read == Utf8Read::kCutShort && more_may_follow) return KeyDecode::kNeedMore;
    if (c.read == Utf8Read::kCharacter) {
      used = c.length;
      key.assign(reinterpret_cast<const char*>(bytes), c.length);
      return KeyDecode::kKey;
    }
  }
  // Control characters and bytes that form no UTF-8 character pass through singly, so decoding
  // always moves on.
  used = 1;
  key.assign(1, static_cast<char>(b));
  return KeyDecode::kKey;
}

}  // namespace term
