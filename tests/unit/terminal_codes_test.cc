// The terminal controls: key decoding, the cursor position report and the
// one-cell-per-byte rendering of texts.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "platform/terminal-codes.h"

namespace {

// Gathers what one term::DecodeKey call gives back, its return value and both out-parameters, so
// that a table row can be checked field by field.
struct Decoded {
  term::KeyDecode result;
  std::string key;
  // Bytes taken from the front of the input; the caller goes on from there. The table pairs
  // kNeedMore with 0, while a dropped sequence still counts its bytes, so that reading can move
  // past it.
  size_t used;
};

// more_may_follow settles unfinished input: true makes the decoder ask for more, false makes it
// decide on the bytes it has. d.used has no starting value, so the check on it relies on DecodeKey
// setting it for kNeedMore too.
Decoded Decode(const std::string& bytes, bool more_may_follow) {
  Decoded d;
  d.result = term::DecodeKey(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             more_may_follow, d.key, d.used);
  return d;
}

// An extended key is two bytes, a NUL and then the scan code: Ext(0x48) is 00 48. The NUL is built
// by count because a "\0" literal would convert to an empty string.
std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

TEST(DecodeKey, KnownAndUnknownKeys) {
  using term::KeyDecode;
  struct Case {
    std::string bytes;
    bool more;
    KeyDecode result;
    std::string key;
    size_t used;
  } const cases[] = {
      {"\x1b", false, KeyDecode::kKey, "\x1b", 1},        // a lone Esc
      {"\x1b", true, KeyDecode::kNeedMore, "", 0},        // it may start a sequence
      {"\x1b\x1b", true, KeyDecode::kKey, "\x1b", 1},     // Esc, then another
      {"\x1b\r", true, KeyDecode::kKey, "\x1b", 1},
      {"a", true, KeyDecode::kKey, "a", 1},
      {"\x03", true, KeyDecode::kKey, "\x03", 1},         // Ctrl-C is a key
      {"\x1b[A", true, KeyDecode::kKey, Ext(0x48), 3},
      {"\x1b[1;5D", true, KeyDecode::kKey, Ext(0x4b), 6}, // Ctrl-Left
      {"\x1bOB", true, KeyDecode::kKey, Ext(0x50), 3},
      {"\x1bO", true, KeyDecode::kNeedMore, "", 0},
      {"\x1bO", false, KeyDecode::kKey, Ext(0x18), 2},    // nothing followed: Alt-O
      {"\x1bOP", true, KeyDecode::kKey, Ext(0x3b), 3},    // F1
      {"\x1b[15~", true, KeyDecode::kKey, Ext(0x3f), 5},  // F5
      {"\x1b[21~", true, KeyDecode::kKey, Ext(0x44), 5},  // F10
      {"\x1b[24~", true, KeyDecode::kKey, Ext(0x86), 5},  // F12
      {"\x1b[3~", true, KeyDecode::kKey, Ext(0x53), 4},   // Delete
      {"\x1b[6~x", true, KeyDecode::kKey, Ext(0x51), 4},  // Page Down, then x
      {"\x1bx", true, KeyDecode::kKey, Ext(0x2d), 2},     // Alt-X
      {"\x1b" "1", true, KeyDecode::kKey, Ext(0x78), 2},  // Alt-1
      {"\x1b[200~", true, KeyDecode::kDropped, "", 6},    // unknown
      {"\x1b[12;40R", true, KeyDecode::kDropped, "", 8},  // a late position report
      {"\x1b[", true, KeyDecode::kNeedMore, "", 0},
      {"\x1b[1;", false, KeyDecode::kDropped, "", 4},     // broken off
      {"\x1b[1\x1b", true, KeyDecode::kDropped, "", 3},   // cut by the next Esc
      {"\x1b!", true, KeyDecode::kDropped, "", 2},
      {"\xc3\xa9", true, KeyDecode::kKey, "\xc3\xa9", 2}, // UTF-8: one key
      {"\xe2\x82\xac!", true, KeyDecode::kKey, "\xe2\x82\xac", 3},
      {"\xe2\x82", true, KeyDecode::kNeedMore, "", 0},
      {"\xe2\x82", false, KeyDecode::kKey, "\xe2", 1},    // malformed: byte by byte
      {"\xff", true, KeyDecode::kKey, "\xff", 1},
      {"\xc0\x80", true, KeyDecode::kKey, "\xc0", 1},     // overlong
      {"\xf4\x90\x80\x80", true, KeyDecode::kKey, "\xf4", 1},  // past U+10FFFF
  };
  // In "\x1b[1\x1b" only 3 of the 4 bytes are used, which leaves the second Esc to start the next
  // key. Likewise the broken "\xe2\x82" gives up one byte, and 0x82 is left for the next call.
  for (const auto& c : cases) {
    Decoded d = Decode(c.bytes, c.more);
    EXPECT_EQ(d.result, c.result) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.key, c.key) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.used, c.used) << testing::PrintToString(c.bytes);
  }
}

TEST(CursorReport, IsTakenOutOfTheTypedKeys) {
  // The Esc typed just before the report must not be taken as part of it: only the eight bytes
  // from the second Esc to the R go.
  std::string bytes = "a\x1b\x1b[12;34Rb";
  int16_t row = 0, column = 0;
  ASSERT_TRUE(term::TakeCursorReport(bytes, row, column));
  EXPECT_EQ(row, 12);
  EXPECT_EQ(column, 34);
  // The literal is split because a hex escape takes in every hex digit after it, and b is one.
  EXPECT_EQ(bytes, "a\x1b" "b");
  // None of these is a report: no final R, no row number, one number only, three numbers.
  for (std::string partial : {"\x1b[12;34", "\x1b[;5R", "\x1b[5R", "\x1b[1;2;3R"}) {
    EXPECT_FALSE(term::TakeCursorReport(partial, row, column)) << testing::PrintToString(partial);
  }
}

TEST(VisibleCells, OneCellPerByteAndNoControlReachesTheTerminal) {
  // This changes the character type locale for the whole process and is not undone here.
  setlocale(LC_CTYPE, "C.UTF-8");
  struct Case {
    std::string text;
    bool utf8;
    // As many cells as text has bytes: the three bytes of the euro sign give the character and two
    // blanks.
    std::string shown;
  } const cases[] = {
      {"READY.FLG", true, "READY.FLG"},
      {"A\tB\x1b[2J\x7f", true, "A?B?[2J?"},
      {"CAF\xc3\x89", true, "CAF\xc3\x89 "},            // two bytes, two cells
      {"\xe2\x82\xac", true, "\xe2\x82\xac  "},
      {"\xe6\x97\xa5", true, "???"},                   // a wide character
      {"\xc2\x9b" "2J", true, "??2J"},                  // C1 control (CSI)
      {"\xc3", true, "?"},                              // cut short
      {"\xff\xfe", true, "??"},
      {"CAF\xc3\x89", false, "CAF??"},
  };
  for (const auto& c : cases) {
    std::string out;
    term::AppendVisibleCells(out, c.text.data(), c.text.size(), c.utf8);
    EXPECT_EQ(out, c.shown) << testing::PrintToString(c.text);
  }
}

TEST(Controls, CursorAndScrolling) {
  char buffer[32];
  EXPECT_EQ(std::string(buffer, term::FormatCursorTo(buffer, 24, 1)), "\x1b[24;1H");
  std::string out;
  term::AppendScrollUp(out, 1, 24);
  // The region is set first, since setting it moves the cursor; ESC D scrolls only from the
  // region's bottom row, hence the move to row 24. The last sequence restores the full-screen
  // region.
  EXPECT_EQ(out, "\x1b[1;24r\x1b[24;1H\x1b" "D\x1b[r");
  out.clear();
  term::AppendScrollUp(out, 1, 1);
  // A scroll region needs at least two rows, so a single row is erased instead.
  EXPECT_EQ(out, "\x1b[1;1H\x1b[2K\x1b[1;1H");
}

}  // namespace

// The first name that is neither null nor empty decides alone. Its codeset is what stands between
// the dot and any @, so "de_DE@euro" names none and gives false.
TEST(Locale, TheCharacterSetIsTheNamedLocalesCodeset) {
  struct Case {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, nullptr, "de_DE@euro", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "en_US.UTF-8", false},         // LC_ALL first
      {"", "fi_FI.UTF-8", "C", true},               // an empty one is not set
      {nullptr, "POSIX", "en_US.UTF-8", false},      // then LC_CTYPE
  };
  // The message swaps a null name for "-", as a null C string must not be streamed.
  for (const Case& c : cases)
    EXPECT_EQ(term::LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
}

namespace {

// True only for an unfinished report: "\x1b[5;1" may still become one, while "\x1b[5;1R" is
// already complete and "\x1b[;" lacks its row number.
TEST(CursorReport, ItsStartIsToldFromKeys) {
  struct Case {
    const char* bytes;
    bool may_begin;
  } const cases[] = {
      {"\x1b", true},     {"\x1b[", true},    {"\x1b[5", true},    {"\x1b[5;", true},
      {"\x1b[5;1", true}, {"\x1b[12;80", true}, {"\x1b[A", false}, {"\x1b[5;1R", false},
      {"\x1b[;", false},  {"\x1b[5;1;", false}, {"\x1bx", false},  {"x", false},
      {"\x1bO", false},   {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(term::MayBeginCursorReport(c.bytes), c.may_begin) << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
