#include "platform/posix/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/descriptors.h"
#include "platform/posix/terminal.h"

namespace posix {
namespace {

// Set by the handlers, read and cleared in the main flow.
struct Signals {
  volatile sig_atomic_t ending = 0;     // a signal whose default action ends the process
  volatile sig_atomic_t stop = 0;       // TSTP came
  volatile sig_atomic_t continued = 0;  // CONT came
  volatile sig_atomic_t resized = 0;    // WINCH came
  bool handling = false;    // a stop or an end is under way: no second one
  bool hang_up_ignored = false;  // SIGHUP was found ignored (nohup, trap '' HUP) and stays so
  // The crash handler's own stacks, the main thread's and the look-up
  // worker's (each thread has its own): a stack that has overflowed has no
  // room left for the handler that gives the terminal back.
  void* crash_stack = nullptr;
  void* worker_crash_stack = nullptr;
};
Signals g_signals;

// Every signal whose default action ends the process, but the crash
// signals, SIGKILL (which nothing can catch) and SIGPIPE (ignored: a closed
// output is a failed write, not a death).
constexpr int kEndingSignals[] = {
    SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

// Carries out the signal's default action now. Raised while it is blocked,
// the signal is taken the moment it is let through. Returns the action it
// had.
struct sigaction TakeDefaultAction(int signal_number) {
  struct sigaction ours, by_default;
  memset(&by_default, 0, sizeof by_default);
  by_default.sa_handler = SIG_DFL;
  sigaction(signal_number, &by_default, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  return ours;
}

// Ends by the same signal after giving the terminal back, so the caller
// sees the usual status.
void EndBySignal(int signal_number) {
  g_signals.handling = true;
  RestoreTerminal(true, false, true);
  TakeDefaultAction(signal_number);
  _exit(128 + signal_number);
}

// Stops as the shell expects, by SIGTSTP's own default action, with the
// terminal given back; the next wait takes it again.
void StopHere() {
  g_signals.handling = true;
  RestoreTerminal(true);
  struct sigaction ours = TakeDefaultAction(SIGTSTP);  // stopped here until continued
  sigaction(SIGTSTP, &ours, nullptr);
  // Continued in the background (`bg`), the output is a stream of lines
  // until the terminal is ours again.
  NoteRetaken();
  g_signals.continued = 1;
  g_signals.handling = false;
}

void FlagSignal(int signal_number) {
  switch (signal_number) {
    case SIGTSTP: g_signals.stop = 1; break;
    case SIGCONT: g_signals.continued = 1; break;
    case SIGWINCH: g_signals.resized = 1; break;
    default: g_signals.ending = signal_number; break;
  }
  WakeWait();
}

// A crash (or a crash signal sent from outside): the main flow may stand
// anywhere, so the terminal is given back from here, then the signal's
// default action ends the process as it would have.
void OnCrash(int signal_number) {
  RestoreTerminal(true, true);
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// The handled signals: the ending ones, the real-time signals (whose
// default action ends the process too), the stop and the two that repaint.
sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
  for (int s : {SIGTSTP, SIGCONT, SIGWINCH}) sigaddset(&set, s);
  return set;
}

struct sigaction ActionOf(void (*handler)(int), const sigset_t& handled, int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_mask = handled;
  action.sa_flags = flags;
  return action;
}

// Installs handler for signal s, all the handled signals blocked while it
// runs, unless the signal is ignored and ignored_stays (as SIGHUP under
// nohup).
void Install(int s, void (*handler)(int), const sigset_t& handled, int flags, bool ignored_stays) {
  struct sigaction current;
  if (sigaction(s, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN && ignored_stays) return;
  struct sigaction action = ActionOf(handler, handled, flags);
  sigaction(s, &action, nullptr);
}

// The same for a signal that is blocked now, in one call where it was not
// ignored: the handler goes in first, and an ignored action is put back.
// Meanwhile the signal can only wait, and putting SIG_IGN back drops it, as
// the ignored signal would have been. Returns whether it was ignored.
bool InstallBlocked(int s, void (*handler)(int), const sigset_t& handled, int flags, bool ignored_stays) {
  struct sigaction action = ActionOf(handler, handled, flags), before;
  if (sigaction(s, &action, &before) != 0) return false;
  bool ignored = before.sa_handler == SIG_IGN;
  if (ignored && ignored_stays) sigaction(s, &before, nullptr);
  return ignored;
}

// The alternate stack the crash handler runs on; false when there is
// none (the handler then runs on the stack that crashed, as before).
// Gives the calling thread a stack of its own for the crash handler.
bool OpenCrashStack(void*& crash_stack) {
  constexpr size_t kCrashStackBytes = 64 * 1024;
  size_t bytes = kCrashStackBytes > static_cast<size_t>(SIGSTKSZ) ? kCrashStackBytes : SIGSTKSZ;
  crash_stack = malloc(bytes);
  if (crash_stack == nullptr) return false;
  stack_t stack = {};
  stack.ss_sp = crash_stack;
  stack.ss_size = bytes;
  if (sigaltstack(&stack, nullptr) == 0) return true;
  free(crash_stack);
  crash_stack = nullptr;
  return false;
}

}  // namespace

void InstallSignalHandlers() {
  ::signal(SIGPIPE, SIG_IGN);  // a closed output is a failed write, not a death
  ::signal(SIGTTOU, SIG_IGN);  // never stopped by the terminal
  ::signal(SIGTTIN, SIG_IGN);
  sigset_t handled = HandledSignals();
  sigset_t wait_mask;
  sigprocmask(SIG_BLOCK, &handled, &wait_mask);
  OpenWaitsToSignals(wait_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&handled, s) != 1) continue;
    bool ignored = InstallBlocked(s, FlagSignal, handled, SA_RESTART, s != SIGCONT && s != SIGWINCH);
    if (s == SIGHUP) g_signals.hang_up_ignored = ignored;
  }
  // A second crash inside the handler ends by default.
  int on_stack = OpenCrashStack(g_signals.crash_stack) ? SA_ONSTACK : 0;
  for (int s : kCrashSignals) Install(s, OnCrash, handled, SA_RESETHAND | on_stack, true);
}

void LetCrashesIntoTheWorker() {
  OpenCrashStack(g_signals.worker_crash_stack);
  sigset_t crashes;
  sigemptyset(&crashes);
  for (int s : kCrashSignals) sigaddset(&crashes, s);
  pthread_sigmask(SIG_UNBLOCK, &crashes, nullptr);
}

void HandleUrgentSignals() {
  if (g_signals.handling) return;
  if (g_signals.ending) EndBySignal(g_signals.ending);
  if (g_signals.stop) {
    g_signals.stop = 0;
    StopHere();
  }
}

void EndAsHangUp() {
  // A signal already on its way (the leader's SIGHUP, or another) decides.
  WaitReady(-1, 0, 0, true);
  HandleUrgentSignals();
  if (!g_signals.hang_up_ignored && !g_signals.handling) EndBySignal(SIGHUP);
}

void EndOnSignal() {
  if (!g_signals.handling && g_signals.ending) EndBySignal(g_signals.ending);
}

void HandleSignals() {
  HandleUrgentSignals();
  bool continued = g_signals.continued != 0;
  g_signals.continued = 0;
  if (g_signals.resized) {
    g_signals.resized = 0;
    FollowResize();
  }
  FollowTerminal(continued);
}

}  // namespace posix
