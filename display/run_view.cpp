#include "display/run_view.h"

#include <algorithm>
#include <array>

#include "display/frame_snapshot.h"
#include "instrument/instrument.h"

namespace display {

int FrameTimeIndex(const TInstrument& f) {
    return f.Run.Started() ? f.Run.TimeIndex() : f.TimeIndex.load();
}

int FrameVoltIndex(const TInstrument& f) {
    return f.Run.Started() ? f.Run.VoltIndex() : f.VoltIndex.load();
}

bool ShowsRollingRun(const TInstrument& f) {
    return f.Run.Started() && f.Run.Rolling();
}

int LatestOfRun(const TInstrument& f, int most, uint8_t* counts, int64_t* arrivalsNs) {
    const size_t n = std::min(f.Run.Kept(), size_t(std::max(most, 0)));
    f.Run.CopyLatest(n, counts, arrivalsNs);
    return int(n);
}

double MeanSpacingS(std::span<const int64_t> arrivalsNs) {
    if (arrivalsNs.size() < 2) return 0.0;
    return double(arrivalsNs.back() - arrivalsNs.front()) * 1e-9 / double(arrivalsNs.size() - 1);
}

void RunInto(const TInstrument& f, FrameSnapshot& s) {
    std::array<int64_t, kSpectrumSamples> arrivals{};
    const int n = LatestOfRun(f, kSpectrumSamples, s.Samples.data(), arrivals.data());
    std::fill(s.Samples.begin() + n, s.Samples.end(), n ? s.Samples[size_t(n - 1)] : uint8_t(127));
    // The time view's are the newest 500 of them.
    s.TimeOrdered = true;
    s.ShownCount = std::min(n, kShownSamples);
    s.First = n - s.ShownCount;
    const std::span<const int64_t> shown(arrivals.data() + s.First, size_t(s.ShownCount));
    s.SampleTimes.resize(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) s.SampleTimes[i] = double(shown[i] - shown[0]) * 1e-9;
    s.MeasuredSpacingS = MeanSpacingS(std::span<const int64_t>(arrivals.data(), size_t(n)));
}

}  // namespace display
