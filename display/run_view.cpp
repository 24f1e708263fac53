/*
 * Decides what the readers of the screen's frame get: the current run, or the window copied out of
 * it and held in its place. ShowsHeldWindow makes that choice, and the calibre indices, run number
 * and samples follow it, so counts are read at the scales they were taken with. HoldRunSamples
 * fills the window; LatestOfRun serves whichever source is current, and RunInto builds a snapshot
 * on top of it.
 */
#include "display/run_view.h"

#include <algorithm>
#include <array>

#include "display/frame_snapshot.h"
#include "display/trigger_state.h"
#include "instrument/instrument.h"

namespace display {

static_assert(kHeldSamples == kSpectrumSamples, "a window held is the spectrum's input too");

int FrameTimeIndex(const TInstrument& f) {
    if (ShowsHeldWindow(f)) return f.Held.TimeIndex;
    return f.Run.Started() ? f.Run.TimeIndex() : f.TimeIndex.load();
}

int FrameVoltIndex(const TInstrument& f) {
    if (ShowsHeldWindow(f)) return f.Held.VoltIndex;
    return f.Run.Started() ? f.Run.VoltIndex() : f.VoltIndex.load();
}

uint64_t FrameRun(const TInstrument& f) {
    return ShowsHeldWindow(f) ? f.Held.Run : f.Run.Number();
}

bool ShowsRollingRun(const TInstrument& f) {
    return f.Run.Started() && f.Run.Rolling();
}

bool ShowsHeldWindow(const TInstrument& f) {
    // A window stamped with another mode choice is ignored without being cleared, so choosing a
    // mode again drops the old one.
    return ShowsRollingRun(f) && CurrentTriggerMode(f) != TriggerMode::Auto &&
           f.Held.ModeChoice == f.TriggerModeChoices.load();
}

int LatestOfRun(const TInstrument& f, int most, uint8_t* counts, int64_t* arrivalsNs) {
    if (ShowsHeldWindow(f)) {
        // The newest n sit at the tail: with 512 held and `most` 500, copying starts at index 12.
        const THeldWindow& h = f.Held;
        const int n = std::min(h.Count, std::max(most, 0));
        if (counts) std::copy_n(h.Counts.begin() + (h.Count - n), n, counts);
        if (arrivalsNs) std::copy_n(h.ArrivalsNs.begin() + (h.Count - n), n, arrivalsNs);
        return n;
    }
    // A negative `most` must become 0 before the cast, or it would turn into a huge size_t.
    const size_t n = std::min(f.Run.Kept(), size_t(std::max(most, 0)));
    f.Run.CopyLatest(n, counts, arrivalsNs);
    return int(n);
}

void HoldRunSamples(TInstrument& f, uint64_t end, uint64_t modeChoice) {
    THeldWindow& h = f.Held;
    // `end` counts from the run's first sample, Run.Count(i) from the oldest kept. With 1000 taken
    // and 600 kept, oldest is 400; an `end` of 950 leaves 550 candidates, so the last 512 are
    // copied, i from 38 to 549. An `end` at or before the oldest holds nothing.
    const uint64_t oldest = f.Run.Taken() - f.Run.Kept();
    end = std::clamp(end, oldest, f.Run.Taken());
    h.Count = int(std::min<uint64_t>(end - oldest, kHeldSamples));
    for (int k = 0; k < h.Count; ++k) {
        const size_t i = size_t(end - oldest) - size_t(h.Count) + size_t(k);
        h.Counts[size_t(k)] = f.Run.Count(i);
        h.ArrivalsNs[size_t(k)] = f.Run.ArrivalNs(i);
    }
    h.ModeChoice = modeChoice;
    h.Run = f.Run.Number();
    h.TimeIndex = f.Run.TimeIndex();
    h.VoltIndex = f.Run.VoltIndex();
}

double MeanSpacingS(std::span<const int64_t> arrivalsNs) {
    if (arrivalsNs.size() < 2) return 0.0;
    // n arrivals bound n - 1 gaps: three at 0, 10 and 30 ms give 0.015 s.
    return double(arrivalsNs.back() - arrivalsNs.front()) * 1e-9 / double(arrivalsNs.size() - 1);
}

void RunInto(const TInstrument& f, FrameSnapshot& s) {
    std::array<int64_t, kSpectrumSamples> arrivals{};
    const int n = LatestOfRun(f, kSpectrumSamples, s.Samples.data(), arrivals.data());
    std::fill(s.Samples.begin() + n, s.Samples.end(), n ? s.Samples[size_t(n - 1)] : uint8_t(127));
    // The time view's are the newest 500 of them.
    s.TimeOrdered = true;
    // With 512 samples and 500 shown, First is 12 and SampleTimes starts at 0 there.
    s.ShownCount = std::min(n, kShownSamples);
    s.First = n - s.ShownCount;
    const std::span<const int64_t> shown(arrivals.data() + s.First, size_t(s.ShownCount));
    s.SampleTimes.resize(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) s.SampleTimes[i] = double(shown[i] - shown[0]) * 1e-9;
    // Averaged over all n arrivals, including those before First.
    s.MeasuredSpacingS = MeanSpacingS(std::span<const int64_t>(arrivals.data(), size_t(n)));
}

}  // namespace display
