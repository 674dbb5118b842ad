// The POSIX clock room's wake-up timer: it rings at the moment it was set
// for, never before it, and not long after it however far the steady clock
// has run since boot.
#include <poll.h>
#include <unistd.h>

#include <cstdint>

#include <gtest/gtest.h>

#include "platform/posix/clock.h"

namespace {

constexpr int64_t kMsNs = 1'000'000;

TEST(WakeUpTimer, RingsAtTheMomentItWasSetFor) {
  posix::StartClock();
  for (int64_t ms : {30, 200, 5}) {
    int64_t armed = posix::MonotonicNs();
    int timer = posix::ArmTimer(ms * kMsNs);
    if (timer < 0) GTEST_SKIP() << "no timer here: the waits' own timeouts end them";
    struct pollfd ring = {timer, POLLIN, 0};
    // Generous: a loaded machine may wake the test late, never the timer.
    ASSERT_EQ(poll(&ring, 1, 10000), 1) << ms << " ms: not rung within 10 s";
    EXPECT_GE(posix::MonotonicNs() - armed, ms * kMsNs) << ms << " ms";
    uint64_t rings = 0;
    EXPECT_EQ(read(timer, &rings, sizeof rings), static_cast<ssize_t>(sizeof rings));
  }
}

}  // namespace
