#include "platform/posix/probe.h"

#include <pthread.h>
#include <signal.h>

#include "platform/file-probe.h"
#include "platform/file-system.h"
#include "platform/platform.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/signals.h"
#include "platform/timed-lookup.h"
#include "platform/typed-name.h"

namespace posix {
namespace {

// The worker needs little stack: the walk does not recurse. Small, it also
// starts under a tight limit of address space.
constexpr size_t kWorkerStackBytes = 256 * 1024;

struct Probe {
  // Made on the first probe and never destroyed: the worker may still be
  // inside a look-up that never returns when the program ends.
  TimedLookup* lookup = nullptr;
  pthread_t asker{};  // the main thread, whose waits an answer cuts short
};
Probe g_probe;

// Only cuts the main thread's wait short (and, where there is no ppoll,
// makes sure a wait about to begin does not miss it).
void WakeByAnswer(int) { WakeWait(); }

void* RunWorker(void* lookup) {
  LetCrashesIntoTheWorker();
  AnswerLookUps(*static_cast<TimedLookup*>(lookup));
  return nullptr;
}

// Starts the worker with every signal blocked (they are the main loop's to
// take), and leaves SIGURG blocked in the main thread but while it waits.
// SIGURG is the program's own wake-up, sent only by the worker: whether the
// caller ignored or blocked it, it is caught, and let into every wait.
bool StartWorker(TimedLookup& lookup) {
  struct sigaction wake = {};
  wake.sa_handler = WakeByAnswer;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGURG, &wake, nullptr);
  OpenWaitsToSignal(SIGURG);
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  bool started = pthread_create(&thread, &attributes, RunWorker, &lookup) == 0;
  pthread_attr_destroy(&attributes);
  sigaddset(&before, SIGURG);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  g_probe.asker = pthread_self();
  return started;
}

TimedLookup& WatchedLookup() {
  if (g_probe.lookup) return *g_probe.lookup;
  TimedLookup* lookup = g_probe.lookup = new TimedLookup;
  // The name as the user typed it is sought first; it is worked out again
  // only when the name changes.
  lookup->look_up = [probed = std::string(), typed = std::string()](const std::string& path) mutable {
    if (path != probed) {
      typed = TypedName(PlatformCommandTail(), path, [](const std::string& value) { return value; });
      probed = path;
    }
    return ProbePath(path, typed);
  };
  // A missing name whose directories are all watched is answered here from
  // the notices, with no look-up and no hand-over to wake the worker for.
  lookup->answer_stands = [](const std::string& path) { return ProbeAnswerStands(path); };
  lookup->start_thread = StartWorker;
  // Without a worker (no thread could be started), the main thread looks a
  // name up only while nothing is mounted that could hang it: a link may
  // lead from any directory onto such a file system.
  lookup->may_hang = [](const std::string&) { return FsMayHangMounted(); };
  lookup->wake = [] { pthread_kill(g_probe.asker, SIGURG); };
  return *lookup;
}

}  // namespace

int16_t ProbeFileAttributes(const std::string& path) {
  // An ordinary look-up answers well within the limit, so the redraw that
  // asked takes its answer: a file found there ends that very pass, before
  // the key poll that follows it. Only a hung look-up is left to the wake-up
  // its answer sends. A missing name that the change notices answer needs
  // no look-up, and so no wait and no second wake-up.
  return LookUpWithin(WatchedLookup(), path, kLookUpAnswerMs);
}

bool LateAnswerWaiting() { return g_probe.lookup && ::LateAnswerWaiting(*g_probe.lookup); }

}  // namespace posix
