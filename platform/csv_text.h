// Numbers and times as the CSV files write them: the same in every language.
#pragma once

#include <chrono>
#include <string>

namespace platform {

// Shortest text that reads back to v within 9 significant digits; never the locale's.
std::string CsvNumber(double v);
// ISO 8601 local time with its offset: 2026-12-17T14:03:22+01:00.
std::string IsoLocalTime(std::chrono::system_clock::time_point t);

}  // namespace platform
