// Running the whole program, or a piece of it, on the in-memory machine.
#pragma once

#include <functional>
#include <string>

#include "platform/memory/platform-memory.h"

// A fresh machine: 80 by 25, cursor at row 1, both handles the console.
MemoryMachine& FreshMachine();

// Runs the program on the machine as set up; returns the exit code.
int RunOnMachine();

// Starts the console and runs body until the program ends (or body
// returns: -1).
int RunPiece(const std::function<void()>& body);

// The screen's rows from first to last, trailing blanks removed.
std::string ScreenText(const MemoryMachine& m, int first, int last);
