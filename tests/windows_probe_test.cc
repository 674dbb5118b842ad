// The Windows probe's rules, checked on every platform: the error table,
// the extended-length form of long paths, and the /F values as typed.
#include <string>

#include <gtest/gtest.h>

#include "platform/windows-probe.h"

namespace {

TEST(WindowsProbe, ErrorsMapToAnswersAndDeviceErrors) {
  struct Case {
    uint32_t error;
    int16_t number;
  } const cases[] = {
      {2, -1}, {3, -1}, {15, -1}, {123, -1}, {53, -1},  // not found, bad drive, bad name, no share
      {8, -1}, {4, -1},                               // no memory or handles: looked at again next time
      {32, kConfirmByListing}, {5, kConfirmByListing},  // held open without sharing, or no access
      {21, 71}, {1112, 71},                           // Disk not ready
      {19, 70}, {33, 70},                             // Permission denied
      {20, 68}, {1167, 68},                           // Device unavailable
      {28, 27}, {29, 25},                             // Out of paper, Device fault
      {1785, 72}, {26, 72}, {1005, 72}, {1392, 72}, {1393, 72},  // Disk-media error
      {121, 24},                                      // Device timeout
      {23, 57}, {25, 57}, {27, 57}, {30, 57}, {31, 57}, {1117, 57},  // Device I/O error
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsProbeErrorNumber(c.error), c.number) << c.error;
}

TEST(WindowsProbe, LongPathsTakeTheExtendedLengthForm) {
  std::u16string deep = u"C:\\work";
  for (int i = 0; i < 60; ++i) deep += u"\\level";
  std::u16string share = u"\\\\server\\share" + deep.substr(2);
  EXPECT_EQ(ExtendedLengthPath(u"C:\\work\\ready.flg"), u"C:\\work\\ready.flg");
  EXPECT_EQ(ExtendedLengthPath(deep), u"\\\\?\\" + deep);
  EXPECT_EQ(ExtendedLengthPath(share), u"\\\\?\\UNC\\server\\share" + deep.substr(2));
  EXPECT_EQ(ExtendedLengthPath(u"\\\\?\\" + deep), u"\\\\?\\" + deep);
}

TEST(WindowsProbe, FileOptionValuesAsTyped) {
  using Values = std::vector<std::u16string>;
  EXPECT_EQ(FileOptionValues(u"/S5 /fK\u00e4se.flg"), (Values{u"K\u00e4se.flg"}));
  EXPECT_EQ(FileOptionValues(u"-Fa /S1 xfb\u4e2d"), (Values{u"a", u"b\u4e2d"}));
  EXPECT_EQ(FileOptionValues(u"/F  /S1"), (Values{u""}));
  EXPECT_EQ(FileOptionValues(u"/S5 F"), Values{});
}

}  // namespace
