// The Windows probe's rules, checked on every platform: the error table,
// and the extended-length form of long paths.
#include <string>

#include <gtest/gtest.h>

#include "platform/windows-probe.h"

namespace {

TEST(WindowsProbe, TheErrorModeHandedDownIsKept) {
  constexpr uint32_t kOwn = 0x0001 | 0x8000;  // no critical-error box, no open-file box
  EXPECT_EQ(ProbeErrorMode(0), kOwn);
  EXPECT_EQ(ProbeErrorMode(0x0002), kOwn | 0x0002);  // a harness's SEM_NOGPFAULTERRORBOX
  EXPECT_EQ(ProbeErrorMode(0x0004), kOwn | 0x0004);  // SEM_NOALIGNMENTFAULTEXCEPT
  EXPECT_EQ(ProbeErrorMode(kOwn), kOwn);
}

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
      // A share that does not answer for now: looked at again next time.
      {121, -1}, {64, -1}, {59, -1}, {53, -1}, {54, -1}, {55, -1}, {56, -1}, {57, -1}, {58, -1},
      {67, -1}, {70, -1}, {71, -1}, {72, -1}, {88, -1}, {240, -1}, {1203, -1}, {1222, -1},
      {1225, -1}, {1226, -1}, {1229, -1}, {1231, -1}, {1232, -1}, {1233, -1}, {1234, -1},
      {1236, -1}, {1237, -1}, {1238, -1}, {1460, -1}, {2250, -1},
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
  // A device path is not a share: the same name under the other prefix.
  EXPECT_EQ(ExtendedLengthPath(u"\\\\.\\" + deep), u"\\\\?\\" + deep);
  EXPECT_EQ(ExtendedLengthPath(u"\\\\.\\pipe" + deep.substr(2)), u"\\\\?\\pipe" + deep.substr(2));
  EXPECT_EQ(ExtendedLengthPath(u"\\\\.\\C:\\ready.flg"), u"\\\\.\\C:\\ready.flg");
}

}  // namespace

namespace {

TEST(WindowsProbe, AShareRootIsLookedAtAsItsFolder) {
  struct Case {
    std::u16string name, looked_up;
  };
  const Case cases[] = {
      {u"\\\\server\\share", u"\\\\server\\share\\"},
      {u"//server/share", u"//server/share\\"},
      {u"\\\\?\\UNC\\server\\share", u"\\\\?\\UNC\\server\\share\\"},
      {u"\\\\server\\share\\", u"\\\\server\\share\\"},             // a folder already
      {u"\\\\server\\share\\READY.FLG", u"\\\\server\\share\\READY.FLG"},
      {u"\\\\server", u"\\\\server"},                              // no share named
      {u"\\\\server\\\\share", u"\\\\server\\\\share"},
      {u"\\\\.\\pipe", u"\\\\.\\pipe"},                            // a device, no share
      {u"\\\\?\\C:", u"\\\\?\\C:"},
      {u"C:\\share\\x", u"C:\\share\\x"},
      {u"READY.FLG", u"READY.FLG"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShareRootAsFolder(c.name), c.looked_up) << std::string(c.name.begin(), c.name.end());
}

}  // namespace
