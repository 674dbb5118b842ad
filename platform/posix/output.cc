#include "platform/posix/output.h"

#include <unistd.h>

#include <string>

#include "platform/posix/descriptors.h"
#include "platform/posix/signals.h"
#include "platform/posix/streams.h"
#include "platform/posix/terminal.h"

namespace posix {
namespace {

struct Output {
  std::string stdout_bytes;  // redirected output not yet written: one write a redraw
};
Output g_output;

// Writes every byte, seeing to a stop or an end as the write waits.
void WriteSeeingToSignals(int fd, const char* bytes, size_t count, bool may_block) {
  size_t left;
  while ((left = WriteAll(fd, bytes, count, may_block, OnSignal::kReturn)) > 0) {
    HandleUrgentSignals();
    bytes += count - left;
    count = left;
    may_block = true;
  }
}

// The screen's bytes go to the terminal's queue while it is ours.
void QueueScreenBytes() {
  Terminal& t = TheTerminal();
  if (t.owned && t.capable) t.unsent += t.output;
  t.output.clear();
}

}  // namespace

void SendScreen() {
  while (SendUnsent(OnSignal::kReturn)) {
    HandleUrgentSignals();
    ResumeCutShort();
  }
}

void FlushScreen() {
  Terminal& t = TheTerminal();
  if (!t.output.empty()) QueueScreenBytes();
  if (!t.unsent.empty()) SendScreen();
  if (!g_output.stdout_bytes.empty()) {
    std::string bytes;
    bytes.swap(g_output.stdout_bytes);
    bool through_screen = t.stdout_tty && t.screen_nonblocking;
    WriteSeeingToSignals(through_screen ? t.screen : STDOUT_FILENO, bytes.data(), bytes.size(),
                         through_screen || OutMayBlock());
  }
}

void WriteStdout(const char* bytes, size_t count) {
  if (!TheTerminal().output.empty()) FlushScreen();  // keep the order of screen and output
  g_output.stdout_bytes.append(bytes, count);
}

void GiveBackTerminal(bool new_line) {
  if (TheTerminal().owned) {
    QueueScreenBytes();
    SendScreen();
  }
  RestoreTerminal(new_line);
}

}  // namespace posix
