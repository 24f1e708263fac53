#include "platform/csv_text.h"

#include <charconv>
#include <ctime>

namespace platform {

std::string CsvNumber(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    return std::string(buf, r.ptr);
}

std::string IsoLocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[48];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime gives +0100; ISO 8601's extended form is +01:00. (Built piecewise: GCC 12 warns
    // of an overlap that cannot happen in string::insert.)
    if (n < 5) return std::string(buf, n);
    std::string text(buf, n - 2);
    text += ':';
    text.append(buf + n - 2, 2);
    return text;
}

}  // namespace platform
