// The output room: standard output, and the redirected bytes gathered until
// the program next waits, reads or probes, so that a redraw is one write.
#pragma once

#include <cstddef>

// Takes the standard output handle and tells whether it is the console.
void OutputStart();
bool OutputIsConsole();
void OutputAppend(const char* bytes, size_t count);
// Writes what has been gathered; a failed write drops the rest.
void OutputFlush();
