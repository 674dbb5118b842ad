// Whether a standard handle is the console rather than a file, pipe or
// other device, and the console mode it has when it is.
#pragma once

#include <windows.h>

namespace win32 {

inline bool IsConsoleHandle(HANDLE handle, DWORD& mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
         GetConsoleMode(handle, &mode);
}

}  // namespace win32
