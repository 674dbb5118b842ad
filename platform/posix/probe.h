// The probe room: whether the watched name exists, looked up by the walk
// of file-probe on the look-up worker, so that a look-up that blocks holds
// neither the countdown nor the keyboard nor the end of the program. The
// main thread never waits for the worker: it hands the question over and
// goes back to its wait, and only an answer that ends the wait (the file
// is there, or a device error) cuts that wait short, by SIGURG.
#pragma once

#include <cstdint>
#include <string>

namespace posix {

// As for PlatformFileAttributes.
int16_t ProbeFileAttributes(const std::string& path);
// Whether a look-up that outlived its call has answered since.
bool ProbeAnswerWaiting();

}  // namespace posix
