// The keys room: keys decoded from the keyboard's terminal, and single
// bytes of a standard input that is no terminal.
#pragma once

#include <string>

namespace posix {

// As PlatformReadKey, PlatformDiscardKeys and PlatformReadInputByte.
int ReadKey(std::string& key);
void DiscardKeys();
int ReadInputByte();

}  // namespace posix
