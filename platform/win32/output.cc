#include "platform/win32/output.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/win32/console-handle.h"

namespace win32 {
namespace {

// The most redirected bytes a pipe's writer may hold unwritten: over ten
// thousand redraws, hours of a reader that takes nothing. Past it the
// program waits for the reader, as any program's output does.
constexpr size_t kMostUnwrittenBytes = size_t{1} << 20;

// The writer thread shares queued, writing and failed, under lock; the
// rest is the main thread's.
struct Output {
  HANDLE out = INVALID_HANDLE_VALUE;  // standard output
  bool console = false;               // standard output is the console
  bool pipe = false;                  // a pipe: written by the writer thread
  bool writer_started = false;
  std::string pending;                // redirected output not yet handed on
  std::mutex lock;                    // guards what follows
  std::condition_variable changed;    // queued, writing or failed has changed
  std::string queued;                 // handed to the writer, in order, not yet written
  bool writing = false;               // the writer is inside WriteFile
  bool failed = false;                // a write failed: the rest is dropped
};
Output g_output;

// Writes until every byte is written; false when a write fails.
bool WriteAll(const char* bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(g_output.out, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

// The writer: a pipe whose reader is busy holds it, never the countdown,
// the key poll or the probe.
void WriteQueued() {
  Output& o = g_output;
  std::unique_lock<std::mutex> hold(o.lock);
  for (;;) {
    o.changed.wait(hold, [&] { return !o.queued.empty(); });
    std::string chunk;
    chunk.swap(o.queued);
    o.writing = true;
    hold.unlock();
    bool ok = WriteAll(chunk.data(), chunk.size());
    hold.lock();
    o.writing = false;
    if (!ok) o.failed = true;
    o.changed.notify_all();
    if (!ok) return;
  }
}

}  // namespace

void StartOutput() {
  g_output.out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  g_output.console = IsConsoleHandle(g_output.out, mode);
  g_output.pipe = !g_output.console && g_output.out != nullptr && g_output.out != INVALID_HANDLE_VALUE &&
                  GetFileType(g_output.out) == FILE_TYPE_PIPE;
}

bool OutputIsConsole() { return g_output.console; }

void AppendOutput(const char* bytes, size_t count) { g_output.pending.append(bytes, count); }

void FlushOutput() {
  Output& o = g_output;
  if (o.pending.empty()) return;
  if (o.pipe && !o.writer_started) {
    // Without a thread the bytes are written here, as before.
    try {
      std::thread(WriteQueued).detach();
      o.writer_started = true;
    } catch (const std::system_error&) {
      o.pipe = false;
    }
  }
  if (!o.pipe) {
    WriteAll(o.pending.data(), o.pending.size());
    o.pending.clear();
    return;
  }
  std::unique_lock<std::mutex> hold(o.lock);
  if (!o.failed) {
    o.changed.wait(hold, [&] {
      return o.failed || o.queued.empty() || o.queued.size() + o.pending.size() <= kMostUnwrittenBytes;
    });
    if (!o.failed) o.queued += o.pending;
    o.changed.notify_all();
  }
  o.pending.clear();
}

void OutputDrain() {
  FlushOutput();
  Output& o = g_output;
  if (!o.writer_started) return;
  std::unique_lock<std::mutex> hold(o.lock);
  o.changed.wait(hold, [&] { return o.failed || (o.queued.empty() && !o.writing); });
}

}  // namespace win32
