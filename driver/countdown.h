// The wait itself: the status line redrawn once a second, Esc, the watched
// file, and the exit code that tells which ended it.
#pragma once

#include <cstdint>
#include <string>

[[noreturn]] void RunCountdown(int16_t total, const std::string& name);
