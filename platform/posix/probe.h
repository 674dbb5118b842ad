// The probe room: whether the watched name exists, looked up by the walk
// of file-probe on the look-up worker, so that a look-up that blocks holds
// neither the countdown nor the keyboard nor the end of the program. The
// main thread waits for the worker's answer up to kLookUpAnswerMs; a later
// answer that ends the wait (the file is there, or a device error) cuts
// the next wait short when it comes, by SIGURG.
#pragma once

#include <cstdint>
#include <string>

namespace posix {

// As for PlatformFileAttributes.
int16_t ProbeFileAttributes(const std::string& path);
// Whether a look-up that outlived its call has answered since.
bool LateAnswerWaiting();

}  // namespace posix
