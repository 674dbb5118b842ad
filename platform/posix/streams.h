// The standard descriptors as the program found them at start.
#pragma once

namespace posix {

// Gives closed standard descriptors /dev/null, and notes what standard
// input and output are.
void CheckStandardDescriptors();

// Standard input is no keyboard: closed, or open for writing only.
bool NoKeyboard();
void NoteNoKeyboard();

// A write to standard output may have to wait for room (a pipe, a socket
// or a device); a file or /dev/null never keeps it waiting.
bool OutMayBlock();

}  // namespace posix
