#include "display/trigger_search.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace display {

namespace {

// One scan for either kind of sample: the band test, then the slope five samples on.
// Bytes are compared as whole numbers, reals as reals: the same comparisons, since the levels
// and the samples are whole numbers.
// `latest`: the last crossing that fits in place of the first (a search backwards).
template <typename T>
TriggerPoint Scan(const T* v, int count, double lo, double hi, const TriggerSettings& s, bool latest = false) {
    using Compared = std::conditional_t<std::is_integral_v<T>, int, double>;
    TriggerPoint p;
    if (s.Level >= hi || s.Level <= lo) return p;
    const Compared above = s.Level + s.Sensitivity, below = s.Level - s.Sensitivity;
    const int first = s.Column;
    // The last crossing whose 500 shown samples stop short of the frame's last one, and whose
    // look-ahead stays inside the frame.
    const int last = std::min(s.Column + count - s.Shown - 1, count - 1 - kTriggerLookAhead);
    if (latest) {
        const bool rising = s.Slope == TriggerSlope::Rising;
        for (int i = last; i >= first; --i)
            if (v[i] < above && v[i] > below && (rising ? v[i + kTriggerLookAhead] > v[i] : v[i + kTriggerLookAhead] < v[i])) {
                p = {true, i, i - s.Column};
                return p;
            }
        return p;
    }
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

TriggerPoint FindLastTrigger(std::span<const uint8_t> v, const TriggerSettings& s) {
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return Scan(v.data(), int(v.size()), double(*lo), double(*hi), s, true);
}

TriggerPoint FindTrigger(std::span<const uint8_t> v, int lo, int hi, const TriggerSettings& s) {
    return Scan(v.data(), int(v.size()), double(lo), double(hi), s);
}

TriggerPoint FindLastTrigger(std::span<const uint8_t> v, int lo, int hi, const TriggerSettings& s) {
    return Scan(v.data(), int(v.size()), double(lo), double(hi), s, true);
}

TriggerSettings TriggerAtScale(TriggerSettings s, double fromVoltsPerCount, double toVoltsPerCount) {
    if (!(fromVoltsPerCount > 0) || !(toVoltsPerCount > 0) || fromVoltsPerCount == toVoltsPerCount) return s;
    const double gain = fromVoltsPerCount / toVoltsPerCount;
    s.Level = int(std::lround(128 + (s.Level - 128) * gain));
    // A band of no count would hold no sample: one count at least.
    s.Sensitivity = std::max(1, int(std::lround(s.Sensitivity * gain)));
    return s;
}

std::pair<TriggerPoint, TriggerPoint> FindTriggerAndEvent(std::span<const uint8_t> v, const TriggerSettings& s) {
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const TriggerPoint event = Scan(v.data(), int(v.size()), double(*lo), double(*hi), AnywhereInBlock(s));
    // The first crossing of all is the first that fits the column when it lies where the column
    // allows; none at all, none that fits. Only one before the column needs a second look.
    if (!event.Found) return {event, event};
    const int last = std::min(s.Column + int(v.size()) - s.Shown - 1, int(v.size()) - 1 - kTriggerLookAhead);
    if (event.Sample > last) return {TriggerPoint{}, event};
    if (event.Sample >= s.Column) return {TriggerPoint{true, event.Sample, event.Sample - s.Column}, event};
    return {Scan(v.data(), int(v.size()), double(*lo), double(*hi), s), event};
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
