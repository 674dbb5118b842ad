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

const std::string kName = "X:\\READY.FLG";

// A share that answers only when let go.
struct HangingShare {
  std::mutex lock;
  std::condition_variable let_go;
  bool answering = false;
  std::atomic<int> asked{0};
  std::atomic<int> wakes{0};  // of the caller, by a late answer
  int16_t answer = 0;
};

// The look-up of a share that answers only when let go.
void AskOf(TimedLookup& lookup, HangingShare& share) {
  lookup.look_up = [&share](const std::string& path) {
    if (path == kName) ++share.asked;
    std::unique_lock<std::mutex> hold(share.lock);
    share.let_go.wait(hold, [&share] { return share.answering; });
    return share.answer;
  };
  lookup.wake = [&share] { ++share.wakes; };
}

// Made once and never destroyed, as the program's own: a worker may still
// wait on one when the test ends.
TimedLookup& LookupOf(HangingShare& share) {
  auto* lookup = new TimedLookup;
  AskOf(*lookup, share);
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
    int16_t result = LookUpWithin(lookup, kName, 1);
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
  EXPECT_EQ(LookUpWithin(lookup, kName, 10000), 0);
  share.answer = 71;
  EXPECT_EQ(LookUpWithin(lookup, kName, 10000), 71);
  EXPECT_EQ(share.asked, 2);
}

TEST(TimedLookup, AHangingLookUpIsNotFoundForNowAndNotAskedTwice) {
  HangingShare& share = *new HangingShare;
  TimedLookup& lookup = LookupOf(share);
  EXPECT_EQ(LookUpWithin(lookup, kName, 1), -1);  // not in time: not found for now
  EXPECT_EQ(LookUpWithin(lookup, kName, 1), -1);  // still out: no second look-up
  EXPECT_EQ(LookUpWithin(lookup, kName, 1), -1);
  // The worker may not have begun the look-up yet on a loaded machine; once
  // it has, it is the only one.
  for (int i = 0; i < 10000 && share.asked == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(LookUpWithin(lookup, kName, 1), -1);
  EXPECT_EQ(share.asked, 1);
  LetGo(share);
  int calls = 0;
  EXPECT_EQ(CallUntilAnswered(lookup, calls), 0);  // the late answer: the file is there
  EXPECT_EQ(share.asked, 1);
  // Taken once; the next call asks again.
  EXPECT_EQ(LookUpWithin(lookup, kName, 10000), 0);
  EXPECT_EQ(share.asked, 2);
}

TEST(TimedLookup, ALateDeviceErrorIsTakenToo) {
  HangingShare& share = *new HangingShare;
  share.answer = 71;
  TimedLookup& lookup = LookupOf(share);
  EXPECT_EQ(LookUpWithin(lookup, kName, 1), -1);
  LetGo(share);
  int calls = 0;
  EXPECT_EQ(CallUntilAnswered(lookup, calls), 71);
  EXPECT_EQ(share.asked, 1);
  EXPECT_EQ(share.wakes, 1);
}

// Waits, without a bound that timing could trip, until the look-up out has
// answered: taken as waiting, or let go.
void AwaitAnswerOrNone(TimedLookup& lookup) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(lookup.lock);
      if (!lookup.out || lookup.done) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(TimedLookup, ALateNotFoundWakesNobodyAndTheNextCallAsksAgain) {
  HangingShare& share = *new HangingShare;
  share.answer = -1;
  TimedLookup& lookup = LookupOf(share);
  EXPECT_EQ(LookUpWithin(lookup, kName, 1), -1);
  LetGo(share);
  AwaitAnswerOrNone(lookup);
  EXPECT_FALSE(LateAnswerWaiting(lookup));
  EXPECT_EQ(share.wakes, 0);
  share.answer = 0;
  EXPECT_EQ(LookUpWithin(lookup, kName, 10000), 0);
  EXPECT_EQ(share.asked, 2);
  EXPECT_EQ(share.wakes, 0);  // taken by the call that asked
}

TEST(TimedLookup, AQuestionOnlyHandedOverIsAnsweredByTheWake) {
  HangingShare& share = *new HangingShare;
  LetGo(share);
  TimedLookup& lookup = LookupOf(share);
  // However quick the answer, a call that does not wait gives -1 ...
  EXPECT_EQ(LookUpWithin(lookup, kName, 0), -1);
  AwaitAnswerOrNone(lookup);
  // ... and the answer wakes the caller, and is the next call's.
  EXPECT_EQ(share.wakes, 1);
  EXPECT_TRUE(LateAnswerWaiting(lookup));
  EXPECT_EQ(LookUpWithin(lookup, kName, 0), 0);
  EXPECT_FALSE(LateAnswerWaiting(lookup));
  EXPECT_EQ(share.asked, 1);
}

TEST(TimedLookup, AnAnswerThatStandsIsGivenWithoutTheWorkerAndNeverBesideIt) {
  HangingShare& share = *new HangingShare;
  TimedLookup& lookup = LookupOf(share);
  std::atomic<bool> stands{false};
  std::atomic<int> asked_while_out{0};
  lookup.answer_stands = [&lookup, &stands, &asked_while_out](const std::string&) {
    if (lookup.out) ++asked_while_out;  // the caller holds the lock here
    return stands.load();
  };
  EXPECT_EQ(LookUpWithin(lookup, kName, 0), -1);  // out, and hanging
  for (int i = 0; i < 10000 && share.asked == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stands = true;
  EXPECT_EQ(LookUpWithin(lookup, kName, 0), -1);  // still out: nothing else is asked
  LetGo(share);
  AwaitAnswerOrNone(lookup);
  EXPECT_EQ(LookUpWithin(lookup, kName, 0), 0);  // the late answer is taken first
  for (int call = 0; call < 3; ++call) EXPECT_EQ(LookUpWithin(lookup, kName, 10000), -1);
  EXPECT_EQ(share.asked, 1);
  EXPECT_EQ(asked_while_out, 0);
  stands = false;
  EXPECT_EQ(LookUpWithin(lookup, kName, 10000), 0);
  EXPECT_EQ(share.asked, 2);
}

TEST(TimedLookup, WithoutAThreadTheCallerLooksUpItself) {
  // No worker ever holds these: they end with the test.
  HangingShare share;
  LetGo(share);
  share.answer = 71;
  TimedLookup lookup;
  AskOf(lookup, share);
  lookup.start_thread = [](TimedLookup&) { return false; };
  EXPECT_EQ(LookUpWithin(lookup, kName, 0), 71);
  EXPECT_EQ(LookUpsStarted(lookup), 1u);
  EXPECT_EQ(share.wakes, 0);
}

}  // namespace

namespace {

TEST(TimedLookup, WithoutAThreadANameThatMayHangWaitsForALaterWorker) {
  HangingShare share;  // let go, so that a look-up made here shows as a failure, not a hang
  LetGo(share);
  TimedLookup& lookup = LookupOf(share);
  int tries = 0;
  bool threads_left = false;
  lookup.start_thread = [&](TimedLookup& asked) {
    ++tries;
    if (!threads_left) return false;
    std::thread(AnswerLookUps, std::ref(asked)).detach();
    return true;
  };
  lookup.may_hang = [](const std::string& path) { return path == kName; };
  for (int pass = 1; pass <= 3; ++pass) {
    EXPECT_EQ(LookUpWithin(lookup, kName, 1), -1);
    EXPECT_EQ(tries, pass);  // a worker is tried for at every pass
  }
  EXPECT_EQ(share.asked, 0);
  EXPECT_EQ(LookUpsStarted(lookup), 0u);
  // A name that cannot hang is still looked up on the caller's thread.
  share.answer = 5;
  lookup.may_hang = [](const std::string&) { return false; };
  EXPECT_EQ(LookUpWithin(lookup, "C:\\LOCAL", 0), 5);
  // Threads come back: the worker takes the name that may hang.
  lookup.may_hang = [](const std::string&) { return true; };
  threads_left = true;
  share.answer = 0;
  EXPECT_EQ(LookUpWithin(lookup, kName, 10000), 0);
  EXPECT_EQ(share.asked, 1);
  EXPECT_EQ(tries, 5);  // no more tries once it runs
  EXPECT_EQ(LookUpWithin(lookup, kName, 10000), 0);
  EXPECT_EQ(tries, 5);
}

}  // namespace
