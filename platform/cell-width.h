// Console cells: how many a character takes, and what text in UTF-8 shows
// as. Pure, for every platform, so that its rules are tested everywhere.
#pragma once

#include <cstdint>
#include <string>

// How many cells of the console a character takes: two for the wide and
// fullwidth characters of East Asian scripts, one for every other.
int CellWidth(char32_t c);

// Text in UTF-8 as console cells, one cell per byte like every other code
// page: a well-formed character of the Basic Multilingual Plane is itself
// (taking one cell, or two when it is wide) followed by a blank for each of
// its bytes beyond the cells it takes; control characters, characters
// beyond that plane and bytes that are not UTF-8 are shown as "?". So the
// console's cursor moves exactly as many cells as the text has bytes.
std::u16string Utf8Cells(const std::string& bytes);
