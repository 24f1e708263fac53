#include "display/trigger_search.h"

#include <algorithm>

namespace display {

namespace {

// One scan for either kind of sample: the band test, then the slope five samples on.
template <typename T>
TriggerPoint Scan(const T* v, int count, double lo, double hi, const TriggerSettings& s) {
    TriggerPoint p;
    const double level = s.Level;
    if (level >= hi || level <= lo) return p;
    const double above = level + s.Sensitivity, below = level - s.Sensitivity;
    const int first = s.Column;
    // The last crossing whose 500 shown samples stop short of the frame's last one, and whose
    // look-ahead stays inside the frame.
    const int last = std::min(s.Column + count - s.Shown - 1, count - 1 - kTriggerLookAhead);
    if (s.Slope == TriggerSlope::Rising) {
        for (int i = first; i <= last; ++i)
            if (v[i] < above && v[i] > below && v[i + kTriggerLookAhead] > v[i]) {
                p = {true, i, i - s.Column};
                return p;
            }
    } else {
        for (int i = first; i <= last; ++i)
            if (v[i] < above && v[i] > below && v[i + kTriggerLookAhead] < v[i]) {
                p = {true, i, i - s.Column};
                return p;
            }
    }
    return p;
}

}  // namespace

TriggerPoint FindTrigger(std::span<const double> v, double lo, double hi, const TriggerSettings& s) {
    return Scan(v.data(), int(v.size()), lo, hi, s);
}

TriggerPoint FindTrigger(std::span<const uint8_t> v, const TriggerSettings& s) {
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return Scan(v.data(), int(v.size()), double(*lo), double(*hi), s);
}

TriggerSettings AnywhereInBlock(TriggerSettings s) {
    s.Column = 0;
    s.Shown = 1;
    return s;
}

int TriggerColumnOfPercent(int percent) {
    return std::clamp(percent, 0, 90) * kTriggerShown / 100;
}

int TriggerPercentOfColumn(int column) {
    return column * 100 / kTriggerShown;
}

}  // namespace display
