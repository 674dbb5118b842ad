// The key decoder takes any bytes a terminal may send, a key at a time,
// never reading past them and always making progress. The same bytes, read
// by the same UTF-8 reader, are shown one cell per byte on a terminal and
// on a console in UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/cell-width.h"
#include "platform/terminal-codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool more_may_follow = (data[0] & 1) != 0;
  const uint8_t* bytes = data + 1;
  size_t left = size - 1;
  std::string key;
  while (left > 0) {
    size_t used = 0;
    term::KeyDecode result = term::DecodeKey(bytes, left, more_may_follow, key, used);
    if (result == term::KeyDecode::kNeedMore) {
      if (used != 0 || !more_may_follow) __builtin_trap();
      more_may_follow = false;  // the rest never came
      continue;
    }
    if (used == 0 || used > left) __builtin_trap();
    if (result == term::KeyDecode::kKey && (key.empty() || key.size() > 4)) __builtin_trap();
    // A lone Esc is the only key that is Esc.
    if (key == "\x1b" && bytes[0] != 0x1b) __builtin_trap();
    bytes += used;
    left -= used;
  }
  std::string shown;
  term::AppendVisibleCells(shown, reinterpret_cast<const char*>(data), size, true);
  for (char c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();  // no control reaches the terminal
  size_t cells = 0;
  for (char16_t cell : Utf8Cells(std::string(reinterpret_cast<const char*>(data), size)))
    cells += static_cast<size_t>(CellWidth(cell));
  if (cells != size) __builtin_trap();  // the console's cursor moves one cell per byte
  return 0;
}
