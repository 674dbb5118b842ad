#include "platform/timed-lookup.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace {

// Answers each look-up asked for, one at a time, for as long as the
// program runs.
void AnswerLookUps(TimedLookup* lookup) {
  std::unique_lock<std::mutex> hold(lookup->lock);
  for (;;) {
    lookup->changed.wait(hold, [lookup] { return lookup->out && !lookup->answered; });
    hold.unlock();
    int16_t answer = lookup->look_up();
    hold.lock();
    lookup->answer = answer;
    lookup->answered = true;
    lookup->out = false;
    lookup->changed.notify_all();
  }
}

// The answer waiting, taken.
int16_t TakeAnswer(TimedLookup& lookup) {
  lookup.answered = false;
  return lookup.answer;
}

}  // namespace

int16_t LookUpWithin(TimedLookup& lookup, int32_t limit_ms) {
  std::unique_lock<std::mutex> hold(lookup.lock);
  if (lookup.answered) return TakeAnswer(lookup);
  if (lookup.out) return -1;
  if (!lookup.worker_started) {
    try {
      std::thread(AnswerLookUps, &lookup).detach();
      lookup.worker_started = true;
    } catch (const std::system_error&) {
      hold.unlock();
      return lookup.look_up();  // no thread to spare: looked up here, however long it takes
    }
  }
  lookup.out = true;
  lookup.changed.notify_all();
  if (lookup.changed.wait_for(hold, std::chrono::milliseconds(limit_ms), [&] { return lookup.answered; }))
    return TakeAnswer(lookup);
  return -1;
}

bool LookUpAnswered(TimedLookup& lookup) {
  std::lock_guard<std::mutex> hold(lookup.lock);
  return lookup.answered;
}
