// The probe room: whether the watched name exists, looked up by the name as
// the user typed it, on a worker that a share which does not answer cannot
// hold up for longer than a redraw allows.
#pragma once

#include <cstdint>
#include <string>

namespace win32 {

// As for PlatformFileAttributes.
int16_t ProbeFileAttributes(const std::string& path);
// Whether a look-up that outlived its call has answered since.
bool LateAnswerWaiting();
// Cancels the worker's look-up, if one is out, so that the end does not
// wait for it.
void ProbeLetGo();

}  // namespace win32
