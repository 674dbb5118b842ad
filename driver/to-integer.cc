// The number reader behind ToInteger: decimal numbers with sign, point and
// exponent, integers in base 16 or 8, and the type marks after them.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "driver/options.h"
#include "driver/round.h"
#include "platform/ascii-case.h"
#include "platform/error-and-exit-codes.h"
#include "services/console.h"

namespace {

constexpr int kSignificantDigits = 18;
// Exponents past this are far outside double precision either way; the cap
// keeps the arithmetic in range.
constexpr int64_t kExponentCap = 1000000;

bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int DigitValue(char c) {
  c = UpperCaseAsciiLetter(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

struct Number {
  double value = 0;
  bool digits = false;         // any digit at all
  bool point_or_exponent = false;
  bool too_large = false;      // past double precision
};

// "&H1E", "&O17", "&17": no blanks inside, unsigned 32-bit accumulation.
Number ReadBaseNumber(const std::string& text, size_t& i) {
  Number number;
  int base = 8;
  if (i < text.size() && UpperCaseAsciiLetter(text[i]) == 'H') {
    base = 16;
    ++i;
  } else if (i < text.size() && UpperCaseAsciiLetter(text[i]) == 'O') {
    ++i;
  }
  uint64_t value = 0;
  for (; i < text.size() && DigitValue(text[i]) < base; ++i) {
    number.digits = true;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(text[i]));
    if (value > 0xffffffffu) ReportRunTimeError(kOverflow, ErrorPlace::kBaseNumberTooLarge);
  }
  // A 16-bit pattern is a signed 16-bit number, a larger one a signed 32-bit one.
  number.value = value <= 0xffffu ? static_cast<int16_t>(static_cast<uint16_t>(value))
                                  : static_cast<int32_t>(static_cast<uint32_t>(value));
  return number;
}

void SkipIgnored(const std::string& text, size_t& i) {
  while (i < text.size() && IsIgnored(text[i])) ++i;
}

// Decimal: blanks, tabs, LF and CR are ignored anywhere inside.
Number ReadDecimalNumber(const std::string& text, size_t& i) {
  Number number;
  bool negative = false;
  SkipIgnored(text, i);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t mantissa = 0;
  int significant = 0;
  int64_t exponent = 0;
  bool point = false;
  for (;;) {
    SkipIgnored(text, i);
    if (i >= text.size()) break;
    char c = text[i];
    if (c >= '0' && c <= '9') {
      number.digits = true;
      int digit = c - '0';
      if (mantissa == 0 && digit == 0) {
        if (point) --exponent;  // a leading zero is not significant
      } else if (significant < kSignificantDigits) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(digit);
        ++significant;
        if (point) --exponent;
      } else if (!point) {
        ++exponent;  // dropped, not rounded, but it still counts for the size
      }
      ++i;
    } else if (c == '.' && !point) {
      point = true;
      number.point_or_exponent = true;
      ++i;
    } else {
      break;
    }
  }
  if (i < text.size() && (UpperCaseAsciiLetter(text[i]) == 'E' || UpperCaseAsciiLetter(text[i]) == 'D')) {
    number.point_or_exponent = true;
    ++i;
    SkipIgnored(text, i);
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    int64_t written = 0;
    for (;;) {
      SkipIgnored(text, i);
      if (i >= text.size() || text[i] < '0' || text[i] > '9') break;
      if (written < kExponentCap) written = written * 10 + (text[i] - '0');
      ++i;
    }
    exponent += exponent_negative ? -written : written;
  }
  if (mantissa != 0) {
    // strtod rounds the exact decimal value correctly to double precision.
    std::string exact = std::to_string(mantissa) + "e" + std::to_string(exponent);
    errno = 0;
    double value = std::strtod(exact.c_str(), nullptr);
    if (std::isinf(value)) number.too_large = true;
    number.value = negative ? -value : value;
  }
  if (number.value == 0) number.value = 0;  // no minus zero
  return number;
}

}  // namespace

int16_t ToInteger(const std::string& text) {
  size_t i = 0;
  SkipIgnored(text, i);
  Number number;
  if (i < text.size() && text[i] == '&') {
    ++i;
    number = ReadBaseNumber(text, i);
    // Only blanks lead to the type mark here: a tab, LF or CR after a base
    // number is the character after it, and a mark behind it is not looked at.
    while (i < text.size() && text[i] == ' ') ++i;
  } else {
    number = ReadDecimalNumber(text, i);
    SkipIgnored(text, i);
  }
  if (i < text.size()) {
    char mark = text[i];
    bool integral = !number.point_or_exponent && !number.too_large;
    // "%" also needs a digit; "&" after an empty number takes its 0.
    if (mark == '%' && !(integral && number.digits && number.value >= -32768 && number.value <= 32767))
      ReportRunTimeError(kTypeMismatch, ErrorPlace::kTypeMark);
    if (mark == '&' && !(integral && number.value >= -2147483648.0 && number.value <= 2147483647.0))
      ReportRunTimeError(kTypeMismatch, ErrorPlace::kTypeMark);
  }
  if (number.too_large) ReportRunTimeError(kOverflow, ErrorPlace::kNumberTooLarge);
  double rounded = RoundHalfEven(number.value);
  if (rounded < -32768 || rounded > 32767) ReportRunTimeError(kOverflow, ErrorPlace::kIntegerRange);
  return static_cast<int16_t>(rounded);
}
