/*
 * Maps a code page to conversion flags: 0 for the listed pages, 0x400 for every other number,
 * unknown ones included.
 */
#include "platform/command-line.h"

uint32_t NoBestFitFlags(uint32_t code_page) {
  constexpr uint32_t kNoBestFitChars = 0x400;
  // WideCharToMultiByte fails with an invalid-flags error when a listed page gets this flag, so
  // these must not reach the default.
  switch (code_page) {
    case 42:                                                   // Symbol
    case 50220: case 50221: case 50222: case 50225: case 50227: case 50229:  // ISO 2022
    case 52936:                                                // HZ-GB2312
    case 54936:                                                // GB 18030
    case 57002: case 57003: case 57004: case 57005: case 57006: case 57007: case 57008:
    case 57009: case 57010: case 57011:                        // ISCII
    case 65000: case 65001:                                    // UTF-7, UTF-8
      return 0;
    default:
      return kNoBestFitChars;
  }
}
