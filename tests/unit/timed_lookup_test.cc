// A look-up that may hang is waited for only so long, never twice at once,
// and its late answer is taken at the next call. The look-ups here hang
// until the test lets them go.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/timed-lookup.h"

namespace {

// A share that answers only when let go.
struct HangingShare {
  std::mutex lock;
  std::condition_variable let_go;
  bool answering = false;
  std::atomic<int> asked{0};
  int16_t answer = 0;
};

// Made once and never destroyed, as the program's own: a worker may still
// wait on one when the test ends.
TimedLookup& LookupOf(HangingShare& share) {
  auto* lookup = new TimedLookup;
  lookup->look_up = [&share] {
    ++share.asked;
    std::unique_lock<std::mutex> hold(share.lock);
    share.let_go.wait(hold, [&share] { return share.answering; });
    return share.answer;
  };
  return *lookup;
}

void LetGo(HangingShare& share) {
  std::lock_guard<std::mutex> hold(share.lock);
  share.answering = true;
  share.let_go.notify_all();
}

// Calls until the late answer is taken; every call before it gives -1.
int16_t CallUntilAnswered(TimedLookup& lookup, int& calls) {
  for (calls = 1; calls < 100000; ++calls) {
    int16_t result = LookUpWithin(lookup, 1);
    if (result != -1) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

TEST(TimedLookup, AnAnswerInTimeIsTakenAtOnce) {
  HangingShare& share = *new HangingShare;
  LetGo(share);
  TimedLookup& lookup = LookupOf(share);
  // Generous: the answer comes at once; the limit only bounds a hang.
  EXPECT_EQ(LookUpWithin(lookup, 10000), 0);
  share.answer = 71;
  EXPECT_EQ(LookUpWithin(lookup, 10000), 71);
  EXPECT_EQ(share.asked, 2);
}

TEST(TimedLookup, AHangingLookUpIsNotFoundForNowAndNotAskedTwice) {
  HangingShare& share = *new HangingShare;
  TimedLookup& lookup = LookupOf(share);
  EXPECT_EQ(LookUpWithin(lookup, 1), -1);  // not in time: not found for now
  EXPECT_EQ(LookUpWithin(lookup, 1), -1);  // still out: no second look-up
  EXPECT_EQ(LookUpWithin(lookup, 1), -1);
  // The worker may not have begun the look-up yet on a loaded machine; once
  // it has, it is the only one.
  for (int i = 0; i < 10000 && share.asked == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(LookUpWithin(lookup, 1), -1);
  EXPECT_EQ(share.asked, 1);
  LetGo(share);
  int calls = 0;
  EXPECT_EQ(CallUntilAnswered(lookup, calls), 0);  // the late answer: the file is there
  EXPECT_EQ(share.asked, 1);
  // Taken once; the next call asks again.
  EXPECT_EQ(LookUpWithin(lookup, 10000), 0);
  EXPECT_EQ(share.asked, 2);
}

TEST(TimedLookup, ALateDeviceErrorIsTakenToo) {
  HangingShare& share = *new HangingShare;
  share.answer = 71;
  TimedLookup& lookup = LookupOf(share);
  EXPECT_EQ(LookUpWithin(lookup, 1), -1);
  LetGo(share);
  int calls = 0;
  EXPECT_EQ(CallUntilAnswered(lookup, calls), 71);
  EXPECT_EQ(share.asked, 1);
}

}  // namespace
