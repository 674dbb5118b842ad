#include "platform/probe-worker.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/file-probe.h"

namespace {

// The look-up thread needs little: the walk does not recurse. Small, it
// also starts under a tight limit of address space.
constexpr size_t kStackBytes = 256 * 1024;

// What the asking thread and the look-up thread share, under mutex. The
// mutex is never held during a look-up, so the asking thread never waits
// on one longer than it asked to.
struct ProbeWorker {
  std::mutex mutex;
  std::condition_variable asked;     // the look-up thread waits for a question
  std::condition_variable answered;  // the asking thread waits for its answer
  bool started = false;
  bool out = false;     // a look-up has been asked for and its answer not taken
  bool done = false;    // its answer has come
  bool late = false;    // the call that asked it has returned without it
  std::string path, typed;
  int16_t answer = -1;
  uint64_t look_ups = 0;
  pthread_t asker{};
};

// Made once and never destroyed: at the end of the program the look-up
// thread may still be inside a look-up that never returns.
ProbeWorker& Worker() {
  static ProbeWorker* worker = new ProbeWorker();
  return *worker;
}

void* LookUps(void*) {
  ProbeWorker& w = Worker();
  std::unique_lock<std::mutex> lock(w.mutex);
  for (;;) {
    w.asked.wait(lock, [&] { return w.out && !w.done; });
    int16_t answer = -1;
    try {
      std::string path = w.path, typed = w.typed;
      lock.unlock();
      answer = ProbePath(path, typed);
      lock.lock();
    } catch (const std::bad_alloc&) {
      if (!lock.owns_lock()) lock.lock();
      answer = -1;  // no answer this time
    }
    w.answer = answer;
    w.done = true;
    w.answered.notify_all();
    if (w.late) pthread_kill(w.asker, SIGURG);
  }
  return nullptr;
}

void Wake(int) {}  // only cuts the asker's wait short

// Starts the look-up thread with every signal blocked (they are the main
// loop's to take) and SIGURG blocked in the asker but while it waits.
bool Start(ProbeWorker& w) {
  struct sigaction current;
  sigaction(SIGURG, nullptr, &current);
  if (current.sa_handler == SIG_DFL) {
    struct sigaction wake = {};
    wake.sa_handler = Wake;
    sigemptyset(&wake.sa_mask);
    sigaction(SIGURG, &wake, nullptr);
  }
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  w.started = pthread_create(&thread, &attributes, LookUps, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  sigaddset(&before, SIGURG);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  w.asker = pthread_self();
  return w.started;
}

int16_t Take(ProbeWorker& w) {
  w.out = false;
  return w.answer;
}

}  // namespace

int16_t ProbeInTime(const std::string& path, const std::string& typed, int32_t answer_within_ms) {
  ProbeWorker& w = Worker();
  std::unique_lock<std::mutex> lock(w.mutex);
  if (!w.started && !Start(w)) {
    ++w.look_ups;
    lock.unlock();
    return ProbePath(path, typed);
  }
  try {
    if (w.out) {
      if (!w.done) return -1;  // still out: no second look-up
      if (w.path == path) return Take(w);
      w.out = false;  // the answer for a path no longer asked about
    }
    w.path = path;
    w.typed = typed;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  w.out = true;
  w.done = w.late = false;
  ++w.look_ups;
  w.asked.notify_one();
  if (w.answered.wait_for(lock, std::chrono::milliseconds(answer_within_ms), [&] { return w.done; }))
    return Take(w);
  w.late = true;
  return -1;
}

bool ProbeAnswerWaiting() {
  ProbeWorker& w = Worker();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.out && w.done;
}

uint64_t ProbeLookUpsStarted() {
  ProbeWorker& w = Worker();
  std::lock_guard<std::mutex> lock(w.mutex);
  return w.look_ups;
}
