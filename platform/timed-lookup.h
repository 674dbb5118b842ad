// The look-up worker: a look-up that may hang, run on a thread of its own
// and waited for only as long as its caller chooses. A hard-mounted file
// server that is gone, a hung user-space file system, a share whose server
// is down or a slow medium blocks a look-up for as long as it takes: run on
// the program's main thread it would freeze the countdown and hide Esc.
//
// Pure, for every platform, so that its rules are tested everywhere. A
// platform supplies only how the worker's thread is started and how its
// own waits are cut short when an answer comes that the caller did not
// wait for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The watched look-up and its worker. Made once and never destroyed: the
// worker may still be inside a look-up that never returns when the program
// ends, and the end never waits for it.
struct TimedLookup {
  // Set before the first call, never changed after.
  std::function<int16_t(const std::string& path)> look_up;  // run on the worker
  // Starts a thread that runs AnswerLookUps(*this); false when none could
  // be started. Empty: a std::thread.
  std::function<bool(TimedLookup&)> start_thread;
  // Called on the worker when an answer that outlived its call has come
  // and waits to be taken. Empty: the next call takes it.
  std::function<void()> wake;
  // Asked on the caller's thread, and only while no look-up is out, whether
  // the last "not found" for path still stands with no look-up at all. It
  // must never wait on a file system. Then the call gives -1 at once, and
  // the worker is not woken. Empty: every call asks the worker.
  std::function<bool(const std::string& path)> answer_stands;
  // Asked on the caller's thread, and only while no worker could be
  // started, whether a look-up of path could hang there (it lies, or may
  // lie, on a file system that can). It must never wait on a file system.
  // Then the call gives -1 without a look-up, and a later call tries to
  // start the worker again. Empty: never.
  std::function<bool(const std::string& path)> may_hang;

  std::mutex lock;                   // guards what follows
  std::condition_variable asked;     // the worker waits here for a question
  std::condition_variable answered;  // a caller waits here for its answer
  bool worker_started = false;
  bool out = false;      // a look-up has been asked for and its answer not taken
  bool done = false;     // that answer has come and waits to be taken
  bool late = false;     // the call that asked has returned without it
  std::string path;      // what the look-up out was asked for
  int16_t answer = -1;
  uint64_t look_ups = 0;  // started so far, in all
};

// The look-up's answer for path when it comes within limit_ms of being
// asked for (0: the question is only handed over); otherwise -1, "not found"
// for now, while it goes on. No second look-up is started while one is
// out: until its answer has come every call gives -1. A late answer that
// the file exists, or a device error, waits for the next call, which takes
// it however late (and wake is called); a late "not found" is nothing to
// act on, and the next call asks again. When no thread can be started, the
// next call tries again; meanwhile the look-up runs in the caller, however
// long it takes, unless may_hang says it could hang there.
int16_t LookUpWithin(TimedLookup& lookup, const std::string& path, int32_t limit_ms);

// Whether a late answer waits to be taken, so that the next call takes it
// at once.
bool LateAnswerWaiting(TimedLookup& lookup);

// How many look-ups have been started (for tests).
uint64_t LookUpsStarted(TimedLookup& lookup);

// The worker's loop: answers each question asked, one at a time, for as
// long as the program runs. For a start_thread of the platform's own.
void AnswerLookUps(TimedLookup& lookup);
