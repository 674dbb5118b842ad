#include "platform/timed-lookup.h"

#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace {

// The answer waiting, taken.
int16_t TakeAnswer(TimedLookup& lookup) {
  lookup.out = lookup.done = false;
  return lookup.answer;
}

bool StartWorker(TimedLookup& lookup) {
  if (lookup.start_thread) return lookup.start_thread(lookup);
  try {
    std::thread(AnswerLookUps, std::ref(lookup)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Without a thread to spare: looked up here, however long it takes. Out of
// memory is no answer this time.
int16_t LookUpHere(TimedLookup& lookup, const std::string& path) {
  try {
    return lookup.look_up(path);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace

void AnswerLookUps(TimedLookup& lookup) {
  std::unique_lock<std::mutex> hold(lookup.lock);
  for (;;) {
    lookup.asked.wait(hold, [&lookup] { return lookup.out && !lookup.done; });
    int16_t answer = -1;
    try {
      std::string path = lookup.path;
      hold.unlock();
      answer = lookup.look_up(path);
      hold.lock();
    } catch (const std::bad_alloc&) {
      if (!hold.owns_lock()) hold.lock();
      answer = -1;  // no answer this time
    }
    if (lookup.late && answer == -1) {
      lookup.out = false;  // nobody waits for it, and it changes nothing
      continue;
    }
    lookup.answer = answer;
    lookup.done = true;
    lookup.answered.notify_all();
    if (lookup.late && lookup.wake) lookup.wake();
  }
}

int16_t LookUpWithin(TimedLookup& lookup, const std::string& path, int32_t limit_ms) {
  std::unique_lock<std::mutex> hold(lookup.lock);
  if (!lookup.worker_started) lookup.worker_started = StartWorker(lookup);
  if (!lookup.worker_started) {
    if (lookup.may_hang && lookup.may_hang(path)) return -1;  // not here: the countdown goes on
    ++lookup.look_ups;
    hold.unlock();
    return LookUpHere(lookup, path);
  }
  if (lookup.out) {
    if (!lookup.done) return -1;  // still out: no second look-up
    if (lookup.path == path) return TakeAnswer(lookup);
    TakeAnswer(lookup);  // the answer for a path no longer asked about
  }
  // The worker is idle: what its look-ups keep may be read here.
  if (lookup.answer_stands && lookup.answer_stands(path)) return -1;
  try {
    lookup.path = path;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  lookup.out = true;
  lookup.late = false;
  ++lookup.look_ups;
  lookup.asked.notify_one();
  if (limit_ms > 0 &&
      lookup.answered.wait_for(hold, std::chrono::milliseconds(limit_ms), [&lookup] { return lookup.done; }))
    return TakeAnswer(lookup);
  lookup.late = true;
  return -1;
}

bool LateAnswerWaiting(TimedLookup& lookup) {
  std::lock_guard<std::mutex> hold(lookup.lock);
  return lookup.out && lookup.done;
}

uint64_t LookUpsStarted(TimedLookup& lookup) {
  std::lock_guard<std::mutex> hold(lookup.lock);
  return lookup.look_ups;
}
