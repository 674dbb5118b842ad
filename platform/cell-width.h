// How many cells of the console a character takes: two for the wide and
// fullwidth characters of East Asian scripts, one for every other. Pure,
// for every platform, so that its table is tested everywhere.
#pragma once

#include <cstdint>

int CellWidth(char32_t c);
