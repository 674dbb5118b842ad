/*
 * Bytes for standard output collect in one string until a flush hands them to WriteFile;
 * OutputStart must run before the first flush that has bytes, since the handle is invalid until
 * then.
 */
#include "platform/win32/output.h"

#include <windows.h>

#include <string>

#include "platform/win32/console-handle.h"

namespace {

struct OutputState {
  HANDLE out = INVALID_HANDLE_VALUE;  // standard output
  bool console = false;               // standard output is the console
  std::string pending;                // redirected output not yet written
};
OutputState g_output;

}  // namespace

void OutputStart() {
  g_output.out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  g_output.console = IsConsoleHandle(g_output.out, mode);
}

bool OutputIsConsole() { return g_output.console; }

void OutputAppend(const char* bytes, size_t count) { g_output.pending.append(bytes, count); }

void OutputFlush() {
  const char* bytes = g_output.pending.data();
  size_t count = g_output.pending.size();
  while (count > 0) {
    DWORD written = 0;
    // A pipe may take only part: with 4 of 10 bytes written, the next pass offers the other 6.
    // Success with nothing written also stops the loop, which could otherwise spin forever.
    if (!WriteFile(g_output.out, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) break;
    bytes += written;
    count -= written;
  }
  g_output.pending.clear();
}
