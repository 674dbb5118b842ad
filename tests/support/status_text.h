// The status line's text as the program writes it, for the end-to-end tests.
#pragma once

#include <string>

// The status text for seconds left: the number's sign stands where its
// leading blank would, so -1 reads ") in-1 Sec(s) ...".
inline std::string StatusText(const std::string& name, int left) {
  return "Press (Esc) or Create (" + name + ") in" + (left < 0 ? "-" : " ") + std::to_string(left < 0 ? -left : left) +
         " Sec(s) ...";
}
