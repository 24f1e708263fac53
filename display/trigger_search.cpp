#include "display/trigger_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>

namespace display {

namespace {

// In the band: the sample lies strictly within level +- sensitivity, and the one five places on is
// on the slope's side (a slow edge, seen passing).
template <TriggerSlope Slope, typename T, typename C>
inline bool Crosses(T v, T later, C above, C below) {
    return v < above && v > below && (Slope == TriggerSlope::Rising ? later > v : later < v);
}

// Over the band: the signal passed the level between the sample before and this one, from at or
// beyond one edge of the band to at or beyond the other (a logic edge, a step, a spike).
template <TriggerSlope Slope, typename T, typename C>
inline bool Steps(T before, T v, C above, C below) {
    return Slope == TriggerSlope::Rising ? before <= below && v >= above : before >= above && v <= below;
}

// The level lies strictly between the frame's extremes.
inline bool LevelWithin(double lo, double hi, const TriggerSettings& s) {
    return s.Level < hi && s.Level > lo;
}

// The sample lies strictly within the band about the level.
inline bool InBand(uint8_t v, const TriggerSettings& s) {
    return std::abs(int(v) - s.Level) < s.Sensitivity;
}

// The last index a crossing may have: its shown samples stop short of the frame's last one.
inline int LastShownCrossing(int count, const TriggerSettings& s) {
    return s.Column + count - s.Shown - 1;
}

// One scan for either kind of sample: a crossing in the band (with the look-ahead inside the
// frame) or over it (with the sample before inside the frame, or `before` for index 0).
// Bytes are compared as whole numbers, reals as reals: the same comparisons, since the levels
// and the samples are whole numbers.
// `latest`: the last crossing that fits in place of the first (a search backwards).
template <TriggerSlope Slope, typename T>
TriggerPoint ScanSlope(const T* v, int count, const TriggerSettings& s, bool latest, int before) {
    using Compared = std::conditional_t<std::is_integral_v<T>, int, double>;
    const Compared above = s.Level + s.Sensitivity, below = s.Level - s.Sensitivity;
    const int first = s.Column;
    const int last = std::min(LastShownCrossing(count, s), count - 1);
    const int lastLooked = count - 1 - kTriggerLookAhead;  // a crossing in the band needs its look-ahead
    const auto at = [&](int i) {
        if (i <= lastLooked && Crosses<Slope>(v[i], v[i + kTriggerLookAhead], above, below)) return true;
        if (i > 0) return Steps<Slope>(v[i - 1], v[i], above, below);
        return before >= 0 && Steps<Slope>(Compared(before), Compared(v[0]), above, below);
    };
    if (latest) {
        for (int i = last; i >= first; --i)
            if (at(i)) return {true, i, i - s.Column};
    } else {
        for (int i = first; i <= last; ++i)
            if (at(i)) return {true, i, i - s.Column};
    }
    return {};
}

template <typename T>
TriggerPoint Scan(const T* v, int count, double lo, double hi, const TriggerSettings& s, bool latest = false,
                  int before = kNoSampleBefore) {
    if (before >= 0) lo = std::min(lo, double(before)), hi = std::max(hi, double(before));
    if (!LevelWithin(lo, hi, s)) return {};
    return s.Slope == TriggerSlope::Rising ? ScanSlope<TriggerSlope::Rising>(v, count, s, latest, before)
                                           : ScanSlope<TriggerSlope::Falling>(v, count, s, latest, before);
}

}  // namespace

TriggerPoint FindTrigger(std::span<const double> v, double lo, double hi, const TriggerSettings& s) {
    return Scan(v.data(), int(v.size()), lo, hi, s);
}

TriggerPoint FindTrigger(std::span<const uint8_t> v, const TriggerSettings& s, int before) {
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return Scan(v.data(), int(v.size()), double(*lo), double(*hi), s, false, before);
}

TriggerPoint FindLastTrigger(std::span<const uint8_t> v, const TriggerSettings& s) {
    if (v.empty()) return {};
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return Scan(v.data(), int(v.size()), double(*lo), double(*hi), s, true);
}

TriggerPoint FindTrigger(std::span<const uint8_t> v, int lo, int hi, const TriggerSettings& s, int before) {
    return Scan(v.data(), int(v.size()), double(lo), double(hi), s, false, before);
}

TriggerPoint FindLastTrigger(std::span<const uint8_t> v, int lo, int hi, const TriggerSettings& s, int before) {
    return Scan(v.data(), int(v.size()), double(lo), double(hi), s, true, before);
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
    // Both searches take the same crossings: the screen's are those from its column to its last.
    if (event.Sample > LastShownCrossing(int(v.size()), s)) return {TriggerPoint{}, event};
    if (event.Sample >= s.Column) return {TriggerPoint{true, event.Sample, event.Sample - s.Column}, event};
    return {Scan(v.data(), int(v.size()), double(*lo), double(*hi), s), event};
}

RunCrossings FindTriggersInRun(const TSampleRun& run, const TriggerSettings& s, TRunSearch& search) {
    RunCrossings found;
    if (search.Run != run.Number()) search = TRunSearch{run.Number(), 0, true};
    const uint64_t taken = run.Taken(), shown = uint64_t(std::max(s.Shown, kTriggerLookAhead + 1));
    const uint64_t column = uint64_t(std::clamp(s.Column, 0, int(shown) - 1 - kTriggerLookAhead));
    if (taken < shown) return found;
    // The samples kept are numbered oldest .. taken - 1; a window must lie among them.
    const uint64_t oldest = taken - run.Kept();
    // The newest sample whose window has come: the window ends with the newest sample.
    const uint64_t last = taken - shown + column;
    uint64_t i = std::max(search.Next, oldest + column);
    const int above = s.Level + s.Sensitivity, below = s.Level - s.Sensitivity;
    const bool rising = s.Slope == TriggerSlope::Rising;
    for (; i <= last; ++i) {
        const int v = run.Count(size_t(i - oldest));
        if (!search.Armed) {
            // The band is the hysteresis: after a crossing, the next one waits until the signal
            // has been back on the slope's starting side (a ringing edge is one crossing).
            search.Armed = rising ? v <= below : v >= above;
            continue;
        }
        const int later = run.Count(size_t(i + kTriggerLookAhead - oldest));
        const bool crossing =
            rising ? Crosses<TriggerSlope::Rising>(v, later, above, below) ||
                         (i > oldest && Steps<TriggerSlope::Rising>(int(run.Count(size_t(i - 1 - oldest))), v, above, below))
                   : Crosses<TriggerSlope::Falling>(v, later, above, below) ||
                         (i > oldest && Steps<TriggerSlope::Falling>(int(run.Count(size_t(i - 1 - oldest))), v, above, below));
        if (!crossing) continue;
        // The window's extremes, with the sample before it: a step onto its first sample passes
        // the level though the window itself may lie wholly on one side.
        int lo = 255, hi = 0;
        for (uint64_t k = i - column > oldest ? i - column - 1 : i - column; k < i - column + shown; ++k) {
            const int w = run.Count(size_t(k - oldest));
            lo = std::min(lo, w);
            hi = std::max(hi, w);
        }
        if (!LevelWithin(lo, hi, s)) continue;
        search.Armed = false;
        ++found.Count;
        found.Found = true;
        found.Sample = i;
        found.First = i - column;
    }
    search.Next = std::max(search.Next, i);
    return found;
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

std::optional<uint64_t> FindEventWindow(std::span<const uint8_t> v, const TriggerSettings& s, bool back) {
    const size_t c = size_t(s.Column);
    // A window cut from the history still sees the sample before it: a step at its first sample.
    const auto before = [&](size_t from) { return from > 0 ? int(v[from - 1]) : kNoSampleBefore; };
    if (back) {
        const TriggerPoint p = FindLastTrigger(v, s);
        if (!p.Found) return std::nullopt;
        size_t i = size_t(p.Sample);
        while (i > c && InBand(v[i - 1], s)) --i;
        const TriggerPoint q = FindTrigger(v.subspan(i - c), s, before(i - c));
        return uint64_t(q.Found ? i - c + size_t(q.First) : size_t(p.First));
    }
    size_t j = c > 0 ? c - 1 : 0;
    while (j < v.size() && InBand(v[j], s)) ++j;
    const size_t from = j > c ? j - c : 0;
    if (from >= v.size()) return std::nullopt;
    const TriggerPoint p = FindTrigger(v.subspan(from), s, before(from));
    return p.Found ? std::optional<uint64_t>(from + size_t(p.First)) : std::nullopt;
}

}  // namespace display
