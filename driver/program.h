// The program's main sequence: banner, options, total, then the usage or
// the countdown. Every path ends the process.
#pragma once

#include <string>

[[noreturn]] void RunProgram();
[[noreturn]] void ShowUsage();

// The banner's notice: 30 characters, the first a blank.
inline constexpr char kNotice[] = " Freeware, (c) 2026 Tarvo team";
static_assert(sizeof kNotice - 1 == 30);
