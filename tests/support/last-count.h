// The last count that a real wait which ran to its end may show. Every
// end-to-end test of such a wait checks its end against this rule alone.
//
// The last count is 0 as a rule; -1 when the wait's two first clock
// readings straddle a half second; 1 when both fall on the half of an odd
// second and the total is odd, or when a loaded machine held the wait past
// its last second, whatever the total.
#pragma once

#include <string>
#include <vector>

#include "tests/support/expected.h"

inline constexpr int kHighestLastCount = 1;
inline constexpr int kLowestLastCount = -1;

inline bool IsLastCount(int count) { return count >= kLowestLastCount && count <= kHighestLastCount; }

// Whether the counts shown went down from total by ones to a last count.
inline bool CountedDownFrom(int total, const std::vector<int>& shown) {
  if (shown.empty() || !IsLastCount(shown.back())) return false;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] != total - static_cast<int>(i)) return false;
  return true;
}

// Whether a screen row holds the status line of a last count.
inline bool ShowsALastCount(const std::string& row, const std::string& name) {
  for (int last = kLowestLastCount; last <= kHighestLastCount; ++last)
    if (row == texts::StatusText(name, last)) return true;
  return false;
}

// The status line's end for a last count, as a screen shows it.
inline std::vector<std::string> LastCountTails() {
  std::vector<std::string> tails;
  for (int last = kLowestLastCount; last <= kHighestLastCount; ++last) tails.push_back(texts::StatusTail(last));
  return tails;
}
