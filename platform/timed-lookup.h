// A look-up that may hang, waited for only a fraction of a second. A probe
// of a share whose server is down, or of a drive mapped to one, blocks for
// the redirector's timeout, tens of seconds: run on the program's one
// thread it would freeze the countdown and hide Esc. So the look-up runs on
// a worker thread of its own, and the caller takes its answer only if it
// comes in time. Pure, for every platform, so that its rules are tested
// everywhere.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// One watched look-up and its worker. Made once and never destroyed: the
// worker may still be waiting on a share when the program ends, and the
// end never waits for it.
struct TimedLookup {
  std::function<int16_t()> look_up;  // the look-up itself, set before the first call
  std::mutex lock;                   // guards what follows
  std::condition_variable changed;
  bool worker_started = false;
  bool out = false;       // asked for and not yet answered
  bool answered = false;  // an answer waiting to be taken
  int16_t answer = -1;
};

// The look-up's answer when it comes within limit_ms of being asked for;
// otherwise -1, "not found" for now, while it goes on. No second look-up is
// started while one is out: until its answer has come every call gives -1,
// and the first call after that takes the answer, however late.
int16_t LookUpWithin(TimedLookup& lookup, int32_t limit_ms);

// Whether a look-up that outlived its call has answered since, so that the
// next call takes the answer at once.
bool LookUpAnswered(TimedLookup& lookup);
