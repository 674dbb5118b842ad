// The watched name as typed: the /F values of a command tail, and the last
// of them that the upper-cased name came from, in bytes and in UTF-16.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/typed-name.h"

namespace {

TEST(TypedName, IsTheLastFValueWhoseUpperCaseIsTheName) {
  struct Case {
    const char* tail;
    const char* name;
    const char* typed;
  } const cases[] = {
      {"/S5 /fbuild/Ready.flg", "BUILD/READY.FLG", "build/Ready.flg"},
      {"-fa /S1 xFb", "B", "b"},  // the first character of a token is not looked at
      {"/Fone /Ftwo", "TWO", "two"},
      {"/Fsame /FSAME", "SAME", "SAME"},  // the later one
      {"/S5", "X", ""},
      {"/F", "", ""},
      {"/Fname   /S1", "NAME", "name"},
      // The option reader sees the tail up to its first CR or NUL.
      {"/S2 /Fready.flg\r", "READY.FLG", "ready.flg"},
      {"/Fa\r /Fb", "A", "a"},
      {"/Fa\r /Fb", "B", ""},
  };
  auto bytes = [](const std::string& value) { return value; };
  for (const auto& c : cases) EXPECT_EQ(TypedName(std::string(c.tail), c.name, bytes), c.typed) << c.tail;
}

std::string bytes_of_narrow(const std::string& value) { return value; }

TEST(TypedName, WideValuesAreComparedThroughTheirBytes) {
  using Values = std::vector<std::u16string>;
  EXPECT_EQ(FileOptionValues(std::u16string(u"-Fa /S1 xfb\u4e2d")), (Values{u"a", u"b\u4e2d"}));
  EXPECT_EQ(FileOptionValues(std::u16string(u"/F  /S1")), (Values{u""}));
  // As the ANSI code page would give them: a character it lacks becomes "?".
  auto code_page = [](const std::u16string& value) {
    std::string bytes;
    for (char16_t c : value) bytes.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return bytes;
  };
  std::u16string tail = u"/S5 /fk\u00e4se\u4e2d.flg";
  EXPECT_EQ(TypedName(tail, "K?SE?.FLG", code_page), u"k\u00e4se\u4e2d.flg");
  EXPECT_EQ(TypedName(tail, "OTHER", code_page, std::u16string(u"OTHER")), u"OTHER");
  // In a double-byte code page the name keeps its second bytes as they are.
  auto lead = [](uint8_t byte) { return byte == 0x83; };
  const std::string katakana = "\x83\x65\x83\x58";
  EXPECT_EQ(TypedName(std::string("/F" + katakana + ".flg"), katakana + ".FLG", bytes_of_narrow, std::string(), lead),
            katakana + ".flg");
}

}  // namespace
