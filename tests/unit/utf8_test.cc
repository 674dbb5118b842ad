#include <string>

#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace {

// The one UTF-8 reader of the key decoder and the console's cells.
TEST(Utf8, ReadsOneWellFormedCharacterOrSaysWhyNot) {
  struct Case {
    std::string bytes;
    Utf8Read read;
    size_t length;
    char32_t code;
  };
  const Case cases[] = {
      {"A", Utf8Read::kCharacter, 1, U'A'},
      {"\xc3\xa9!", Utf8Read::kCharacter, 2, U'\u00e9'},
      {"\xe2\x82\xac", Utf8Read::kCharacter, 3, U'\u20ac'},
      {"\xf0\x9f\x98\x80", Utf8Read::kCharacter, 4, U'\U0001f600'},
      {"\xf4\x8f\xbf\xbf", Utf8Read::kCharacter, 4, U'\U0010ffff'},  // the last one there is
      {"\xe2\x82", Utf8Read::kCutShort, 3, 0},
      {"\xf0\x9f", Utf8Read::kCutShort, 4, 0},
      {"\xe2\x28\xac", Utf8Read::kNotUtf8, 1, 0},  // a byte that does not continue it
      {"\x80", Utf8Read::kNotUtf8, 1, 0},            // a continuation byte on its own
      {"\xc1\xbf", Utf8Read::kNotUtf8, 1, 0},        // overlong
      {"\xe0\x9f\xbf", Utf8Read::kNotUtf8, 1, 0},
      {"\xf0\x8f\xbf\xbf", Utf8Read::kNotUtf8, 1, 0},
      {"\xed\xa0\x80", Utf8Read::kNotUtf8, 1, 0},    // a surrogate
      {"\xf4\x90\x80\x80", Utf8Read::kNotUtf8, 1, 0},  // past U+10FFFF
      {"\xf5\x80\x80\x80", Utf8Read::kNotUtf8, 1, 0},
      {"\xff", Utf8Read::kNotUtf8, 1, 0},
  };
  for (const Case& c : cases) {
    Utf8Character read = ReadUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(read.read, c.read) << c.bytes;
    EXPECT_EQ(read.length, c.length) << c.bytes;
    if (c.read == Utf8Read::kCharacter) {
      EXPECT_EQ(read.code, c.code) << c.bytes;
    }
  }
}

}  // namespace
