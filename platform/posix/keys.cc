#include "platform/posix/keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/clock.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/output.h"
#include "platform/posix/signals.h"
#include "platform/posix/streams.h"
#include "platform/posix/terminal.h"
#include "platform/posix/waits.h"
#include "platform/terminal-codes.h"

namespace posix {
namespace {

// How long the rest of a key sequence may take to follow its Esc.
constexpr int kSequenceWaitMs = 30;
// DecodeNextKey's answer when the bytes held no key yet but more may come.
constexpr int kDecodeAgain = -100;

// The keyboard's terminal has hung up. Where the session's leader lives on
// (it ignores or traps SIGHUP), the kernel sends no SIGHUP here: the
// hang-up ends the program as that signal would, unless SIGHUP is
// ignored, and then the wait goes on without keys.
int EndOfKeys() {
  EndAsHangUp();
  return kNoKey;
}

// Whether the terminal has hung up, looked at without reading it: a
// terminal given up when the program that started us ended can hang up too.
bool HungUp(int fd) {
  struct pollfd entry = {fd, POLLIN, 0};
  if (poll(&entry, 1, 0) <= 0 || (entry.revents & POLLHUP) == 0) return false;
  NoteHangUp();
  return true;
}

// While an answer is due, keys read that may be its start (a terminal
// may send it in pieces, ESC first) are no key until the rest has come or
// the answer's deadline has passed. The waits wait for the rest meanwhile.
bool HoldAnswerStart() {
  Terminal& t = TheTerminal();
  t.answer_start_held = MonotonicMs() < AnswerDeadlineMs() && term::MayBeginCursorReport(t.pending);
  return t.answer_start_held;
}

// Decodes the next key of the bytes read, reading more when a sequence has
// begun and its rest may follow; a late cursor report is taken out.
int DecodeNextKey(std::string& key) {
  Terminal& t = TheTerminal();
  if (t.answer_start_held) ReadTerminal(t.keys_fd, t.pending, 0);
  TakeLateAnswers();  // late: the place was decided without them
  if (t.pending.empty()) {
    t.answer_start_held = false;
    return kNoKey;
  }
  if (HoldAnswerStart()) return kNoKey;
  size_t used = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(t.pending.data());
  term::KeyDecode result = term::DecodeKey(bytes, t.pending.size(), true, key, used);
  if (result == term::KeyDecode::kNeedMore) {
    size_t before = t.pending.size();
    ReadTerminal(t.keys_fd, t.pending, kSequenceWaitMs);
    size_t with_answers = t.pending.size();
    TakeLateAnswers();
    if (t.pending.size() != with_answers) return kDecodeAgain;
    if (HoldAnswerStart()) return kNoKey;
    bytes = reinterpret_cast<const unsigned char*>(t.pending.data());
    result = term::DecodeKey(bytes, t.pending.size(), t.pending.size() != before, key, used);
    if (result == term::KeyDecode::kNeedMore) return kDecodeAgain;
  }
  t.pending.erase(0, used);
  return result == term::KeyDecode::kKey ? kKeyRead : kDecodeAgain;
}

}  // namespace

int ReadKey(std::string& key) {
  Terminal& t = TheTerminal();
  if (t.keys_fd < 0) return kNoKey;
  if (t.gone) return EndOfKeys();
  if (!t.owned) return HungUp(t.keys_fd) ? EndOfKeys() : kNoKey;  // the keys are someone else's
  FlushScreen();
  bool quiet = TakeInputQuiet();
  for (;;) {
    if (t.pending.empty() && quiet) return kNoKey;
    if (t.pending.empty() && !ReadTerminal(t.keys_fd, t.pending, 0)) return EndOfKeys();
    int result = DecodeNextKey(key);
    if (result != kDecodeAgain) return result;
  }
}

void DiscardKeys() {
  Terminal& t = TheTerminal();
  if (!t.owned || t.keys_fd < 0) return;
  tcflush(t.keys_fd, TCIFLUSH);
  t.pending.clear();
}

int ReadInputByte() {
  FlushScreen();
  if (NoKeyboard()) return kNoInputYet;  // no input at all: nothing ever comes
  if (TakeInputQuiet()) return kNoInputYet;
  bool ready_now = TakeInputReady();
  if (!ready_now && WaitReady(STDIN_FILENO, POLLIN, 0, false) <= 0) return kNoInputYet;
  unsigned char byte;
  ssize_t n = read(STDIN_FILENO, &byte, 1);
  if (n == 1) return byte;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return kNoInputYet;
  if (n < 0 && errno == EBADF) {
    NoteNoKeyboard();
    return kNoInputYet;
  }
  return kEndOfInput;
}

}  // namespace posix
