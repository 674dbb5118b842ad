// The option reader: turns the command tail into the watched name, the
// seconds and the minutes.
#pragma once

#include <cstdint>
#include <string>

// The command tail without leading blanks, up to a CR or NUL, upper-cased.
std::string CommandTail();
// Reads the options of tail (upper-cased in place) into the three targets,
// or ends the program with the error line or a run-time error report.
void ParseOptions(std::string& tail, std::string& name, int16_t& seconds, int16_t& minutes);
// The value text read as a number and rounded half to even to 16 bits, or a
// run-time error.
int16_t ToInteger(const std::string& text);
