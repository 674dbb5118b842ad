// The program's exact texts as the tests expect them (expected-texts.txt,
// made into constants by CMake), and the lines built from them.
#pragma once

#include <string>

#include "expected-texts.inc"

namespace texts {

// The banner up to its first comma, for windows too narrow for the whole
// line: "Tarvo V1.1 Freeware".
inline std::string BannerStart() {
  const std::string banner = kBanner;
  return banner.substr(0, banner.find(','));
}

// The status line's end for seconds left: the number's sign stands where
// its leading blank would, so -1 reads ") in-1 Sec(s) ...".
inline std::string StatusTail(int left) {
  return kStatusIn + std::string(left < 0 ? "-" : " ") + std::to_string(left < 0 ? -left : left) + " " + kStatusEnd;
}

// The whole status line for the watched name and the seconds left.
inline std::string StatusText(const std::string& name, int left) { return kStatusStart + name + StatusTail(left); }

// The line of a run-time error report: the message, then where it was raised.
inline std::string ReportLine(const std::string& message, const std::string& place) {
  return message + kReportPlace + place;
}

// The usage lines, each ended by line_end, with the empty line after the first.
inline std::string UsageLines(const std::string& line_end) {
  return kUsageTitle + line_end + line_end + kUsageFile + line_end + kUsageMinutes + line_end + kUsageSeconds +
         line_end;
}

}  // namespace texts
