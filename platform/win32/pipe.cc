#include "platform/win32/pipe.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/clock.h"
#include "platform/win32/wake.h"

namespace win32 {
namespace {

constexpr int kFirstAnswerWaitMs = 20;  // lets an empty pipe end at the first poll
constexpr int kPipeLookMs = 10;

// The reader thread shares byte with the program, and the look-up worker
// woken, under lock; the rest is set before the threads start.
struct Pipe {
  HANDLE in = INVALID_HANDLE_VALUE;  // the pipe: standard input
  bool read_ahead = false;           // read by the reader thread: it cannot be looked into
  std::mutex lock;                   // guards byte and woken
  std::condition_variable changed;   // byte has changed
  int byte = kNoInputYet;            // the byte read ahead, or kNoInputYet, or kEndOfInput
  bool woken = false;                // WakePipeWait came: the next wait, or the one running, ends
};
Pipe g_pipe;

void ReadInputAhead() {
  for (;;) {
    unsigned char byte;
    bool ok = ReadOnePipeByte(g_pipe.in, byte);
    std::unique_lock<std::mutex> hold(g_pipe.lock);
    g_pipe.byte = ok ? byte : kEndOfInput;
    g_pipe.changed.notify_all();
    if (!ok) return;
    g_pipe.changed.wait(hold, [] { return g_pipe.byte == kNoInputYet; });
  }
}

// What a look into the pipe finds: a byte waiting (kKeyRead), nothing yet,
// or its end (the writer gone); kNoKey when it cannot be looked into.
int PeekPipe() {
  DWORD waiting = 0;
  if (PeekNamedPipe(g_pipe.in, nullptr, 0, nullptr, &waiting, nullptr))
    return waiting > 0 ? kKeyRead : kNoInputYet;
  switch (GetLastError()) {
    case ERROR_BROKEN_PIPE: case ERROR_PIPE_NOT_CONNECTED: case ERROR_NO_DATA: case ERROR_HANDLE_EOF:
      return kEndOfInput;
    default:
      return kNoKey;
  }
}

int LookIntoPipe() {
  if (!g_pipe.read_ahead) {
    int found = PeekPipe();
    return found == kNoKey ? kNoInputYet : found;
  }
  std::lock_guard<std::mutex> hold(g_pipe.lock);
  return g_pipe.byte >= 0 ? kKeyRead : g_pipe.byte;
}

}  // namespace

// A message-mode pipe whose message is longer than the byte read fails
// the read with ERROR_MORE_DATA, the byte read all the same: more data is
// no end of input.
bool ReadOnePipeByte(HANDLE in, unsigned char& byte) {
  DWORD read = 0;
  if (ReadFile(in, &byte, 1, &read, nullptr)) return read == 1;
  return GetLastError() == ERROR_MORE_DATA && read == 1;
}

void StartPipe(HANDLE in) {
  g_pipe.in = in;
  if (PeekPipe() == kNoKey) {
    g_pipe.read_ahead = true;
    std::thread(ReadInputAhead).detach();
  }
  AwaitPipe(kFirstAnswerWaitMs);
}

void AwaitPipe(int32_t milliseconds) {
  if (g_pipe.read_ahead) {
    std::unique_lock<std::mutex> hold(g_pipe.lock);
    g_pipe.changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                            [] { return g_pipe.byte != kNoInputYet || g_pipe.woken; });
    g_pipe.woken = false;
    return;
  }
  int64_t until = MonotonicMs() + milliseconds;
  for (;;) {
    if (LookIntoPipe() != kNoInputYet) return;
    int64_t left = until - MonotonicMs();
    if (left <= 0) return;
    if (AwaitInputOrWakeUp(nullptr, static_cast<DWORD>(left < kPipeLookMs ? left : kPipeLookMs))) return;
  }
}

bool WakePipeWait() {
  if (!g_pipe.read_ahead) return false;  // the polls wait on the wake room's event
  std::lock_guard<std::mutex> hold(g_pipe.lock);
  g_pipe.woken = true;
  g_pipe.changed.notify_all();
  return true;
}

// Read only now, when the key poll takes it.
int TakePipeByte() {
  if (!g_pipe.read_ahead) {
    int found = LookIntoPipe();
    if (found != kKeyRead) return found;
    unsigned char byte;
    return ReadOnePipeByte(g_pipe.in, byte) ? byte : kEndOfInput;
  }
  std::lock_guard<std::mutex> hold(g_pipe.lock);
  int byte = g_pipe.byte;
  if (byte >= 0) {
    g_pipe.byte = kNoInputYet;
    g_pipe.changed.notify_all();
  }
  return byte;
}

}  // namespace win32
