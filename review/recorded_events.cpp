#include "review/recorded_events.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "review/recording_view.h"

namespace review {

namespace {

constexpr uint64_t kFrame = 1024;  // a live block: the frame the crossing is searched in
constexpr uint64_t kShown = uint64_t(display::kTriggerShown);
// A frame's crossings that fit the screen: kFrame - kShown of them; the next frame starts there.
constexpr uint64_t kFrameStep = kFrame - kShown;
// The longest stretch stepped over at once on the pyramid, and the shortest worth a look-up.
constexpr uint64_t kLongestSkip = uint64_t(1) << 22;

// No crossing lies in counts[first, last): no sample there lies strictly inside the trigger's
// band, and none steps over it from the one before (which is looked at too).
bool OutOfBand(const TMinMaxPyramid& p, uint64_t first, uint64_t last, const display::TriggerSettings& s) {
    const TMinMax m = p.Range(first > 0 ? first - 1 : 0, last);
    return m.Empty() || int(m.Max) <= s.Level - s.Sensitivity || int(m.Min) >= s.Level + s.Sensitivity;
}

// The run goes on before a frame cut from it: a step onto the frame's first sample is a crossing.
int Before(std::span<const uint8_t> counts, uint64_t a) {
    return a > 0 ? int(counts[a - 1]) : display::kNoSampleBefore;
}

// The first crossing at or after `from` in the run; its screen from i - Column to i - Column + 499,
// and the frame's look-ahead, inside the run.
// None after `upTo`.
std::optional<uint64_t> Forward(std::span<const uint8_t> counts, const TMinMaxPyramid& p, uint64_t from,
                                const display::TriggerSettings& s, uint64_t upTo = UINT64_MAX) {
    const uint64_t n = counts.size(), column = uint64_t(s.Column);
    if (n <= kShown) return std::nullopt;
    // The last crossing a frame can give: its screen stops short of the frame's last sample.
    const uint64_t lastCrossing = std::min(n - kShown - 1 + column, upTo);
    // A quiet stretch ahead is stepped over, each step twice the one before while it stays quiet,
    // back to a frame's at the first that is not: one look-up a frame where the signal is busy.
    uint64_t stride = kFrameStep;
    for (uint64_t first = std::max(from, column); first <= lastCrossing;) {
        const uint64_t end = std::min(first + stride, lastCrossing + 1);
        if (OutOfBand(p, first, end, s)) {
            first = end;
            stride = std::min(stride * 2, kLongestSkip);
            continue;
        }
        if (stride > kFrameStep) {
            stride = kFrameStep;
            continue;
        }
        const uint64_t a = first - column, e = std::min(a + kFrame, n);
        const TMinMax m = p.Range(a, e);  // the frame's extremes, without a pass over it
        const display::TriggerPoint t = display::FindTrigger(counts.subspan(a, e - a), m.Min, m.Max, s, Before(counts, a));
        if (t.Found && a + uint64_t(t.Sample) <= lastCrossing) return a + uint64_t(t.Sample);
        first += kFrameStep;
    }
    return std::nullopt;
}

// The last crossing before `until` in the run, by the same frames seen from their ends.
std::optional<uint64_t> Backward(std::span<const uint8_t> counts, const TMinMaxPyramid& p, uint64_t until,
                                 const display::TriggerSettings& s) {
    const uint64_t n = counts.size(), column = uint64_t(s.Column);
    if (n <= kShown) return std::nullopt;
    const uint64_t lastCrossing = n - kShown - 1 + column;
    // Crossings before `end` (exclusive), from `column` on.
    uint64_t stride = kFrameStep;
    for (uint64_t end = std::min(until, lastCrossing + 1); end > column;) {
        const uint64_t begin = end > column + stride ? end - stride : column;
        if (OutOfBand(p, begin, end, s)) {
            end = begin;
            stride = std::min(stride * 2, kLongestSkip);
            continue;
        }
        if (stride > kFrameStep) {
            stride = kFrameStep;
            continue;
        }
        // The frame whose last crossing that fits is end - 1.
        const uint64_t e = std::min(n, end - 1 - column + kShown + 1);
        const uint64_t a = e > kFrame ? e - kFrame : 0;
        const TMinMax m = p.Range(a, e);
        const display::TriggerPoint t = display::FindLastTrigger(counts.subspan(a, e - a), m.Min, m.Max, s, Before(counts, a));
        if (t.Found && a + uint64_t(t.Sample) < end) return a + uint64_t(t.Sample);
        end = a + column;  // the next frame back ends with this one's first crossing
        if (a == 0) break;
    }
    return std::nullopt;
}

bool InBand(uint8_t v, const display::TriggerSettings& s) {
    return v > s.Level - s.Sensitivity && v < s.Level + s.Sensitivity;
}

// An event is one passage through the trigger's band: its samples strictly inside it, one after
// the other; with a wide band several of them pass the crossing's test, and the event is the first
// that does. The next one comes after the signal has left the band (the sensitivity as
// hysteresis), not at the sample after.
// A long passage is stepped over on the pyramid: a stretch whose (min, max) lie inside the band.
constexpr uint64_t kShortestInBand = 64;
bool AllInBand(const TMinMaxPyramid& p, uint64_t first, uint64_t last, const display::TriggerSettings& s) {
    const TMinMax m = p.Range(first, last);
    return !m.Empty() && InBand(m.Min, s) && InBand(m.Max, s);
}
uint64_t PassageEnd(std::span<const uint8_t> c, const TMinMaxPyramid& p, uint64_t i,
                    const display::TriggerSettings& s) {
    const uint64_t n = c.size();
    while (i < n && InBand(c[i], s)) {
        uint64_t len = kLongestSkip;
        while (len >= kShortestInBand && !AllInBand(p, i, std::min(i + len, n), s)) len >>= 1;
        i = len >= kShortestInBand ? std::min(i + len, n) : i + 1;
    }
    return i;
}
uint64_t PassageStart(std::span<const uint8_t> c, const TMinMaxPyramid& p, uint64_t i,
                      const display::TriggerSettings& s) {
    if (i >= c.size() || !InBand(c[i], s)) return i;
    while (i > 0 && InBand(c[i - 1], s)) {
        uint64_t len = kLongestSkip;
        while (len >= kShortestInBand && !AllInBand(p, i > len ? i - len : 0, i, s)) len >>= 1;
        i = len >= kShortestInBand ? (i > len ? i - len : 0) : i - 1;
    }
    return i;
}

}  // namespace

std::optional<TRecordedEvent> FindRecordedEvent(const TRecordingView& view, display::TriggerSettings s,
                                                double liveVoltsPerCount, bool back) {
    if (view.Empty()) return std::nullopt;
    s.Shown = display::kTriggerShown;
    const auto& runs = view.Recording().Runs;
    // Where the search starts: a run, and the bound on its crossings (inclusive going on,
    // exclusive going back).
    size_t run;
    uint64_t bound;
    if (view.Zoom() == 1) {
        auto at = view.PlaceOf(s.Column);
        if (at.Gap || at.Past) {
            run = at.Run;
            bound = runs[run].Counts.size();  // past the run's end: its last crossing back, the next run's first on
            if (!back) {
                if (run + 1 >= runs.size()) return std::nullopt;
                ++run;
                bound = 0;
            }
        } else {
            // The event shown there (the passage through the band at the chosen column) is left
            // out either way.
            run = at.Run;
            const std::span<const uint8_t> counts(runs[run].Counts);
            const display::TriggerSettings band = display::TriggerAtScale(s, liveVoltsPerCount, runs[run].VoltsPerCount);
            const TMinMaxPyramid& p = view.Pyramid(run);
            bound = back ? PassageStart(counts, p, at.Sample, band) : std::max(at.Sample + 1, PassageEnd(counts, p, at.Sample, band));
        }
    } else if (back) {
        const auto right = view.PlaceOf(review::kColumns - 1);
        run = right.Run;
        bound = right.Gap || right.Past ? runs[run].Counts.size()
                                        : std::min<uint64_t>(runs[run].Counts.size(), right.Sample + view.Zoom());
    } else {
        const auto left = view.PlaceOf(0);
        run = left.Run;
        bound = left.Sample;
        if (left.Gap || left.Past) {
            if (run + 1 >= runs.size()) return std::nullopt;
            ++run;
            bound = 0;
        }
    }
    for (;;) {
        const auto& r = runs[run];
        const display::TriggerSettings at = display::TriggerAtScale(s, liveVoltsPerCount, r.VoltsPerCount);
        const std::span<const uint8_t> counts(r.Counts);
        auto found = back ? Backward(counts, view.Pyramid(run), bound, at) : Forward(counts, view.Pyramid(run), bound, at);
        if (found && back) {
            // The first crossing of its passage, as the search on finds it.
            const auto first = Forward(counts, view.Pyramid(run), PassageStart(counts, view.Pyramid(run), *found, at), at, *found);
            if (first && *first <= *found) found = first;
        }
        if (found) return TRecordedEvent{run, *found};
        if (back) {
            if (run == 0) return std::nullopt;
            --run;
            bound = runs[run].Counts.size();
        } else {
            if (++run >= runs.size()) return std::nullopt;
            bound = 0;
        }
    }
}

}  // namespace review
