// The system services on the in-memory machine: the time of day, and the
// exit with a code.
#include <gtest/gtest.h>

#include "services/system.h"
#include "tests/support/machine.h"

namespace {

TEST(ExitWithCode, SetsTheUnderlineForTheMode) {
  for (uint8_t mode : {3, 7}) {
    MemoryMachine& m = FreshMachine();
    m.video_mode = mode;
    m.start_shape_start = 0;
    m.start_shape_end = 13;
    EXPECT_EQ(RunPiece([] { ExitWithCode(0x102); }), 2);
    EXPECT_EQ(m.shape_start, mode == 7 ? 11 : 6);
    EXPECT_EQ(m.shape_end, mode == 7 ? 12 : 7);
  }
}

TEST(TimeOfDay, RoundsToSinglePrecision) {
  struct Case {
    int64_t ms;
    float value;
  } const cases[] = {{0, 0.0f}, {1230, 1.23f}, {65536000, 65536.0f}, {86399990, 86399.9921875f},
                     {45296780, 45296.78f}};
  for (const auto& c : cases) {
    MemoryMachine& m = FreshMachine();
    m.wall_ms_of_day = c.ms;
    float value = -1;
    RunPiece([&] { value = TimeOfDay(); });
    EXPECT_EQ(value, c.value) << c.ms;
  }
}

}  // namespace
