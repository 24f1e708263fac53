/*
 * Puts samples kept by the history in place of the live ones while the user looks back. Both entry
 * points ask for one frame at the screen's calibres and return false when it is not on the screen
 * or holds no sample. Otherwise they copy it and repeat its newest sample to the end of the
 * buffer. A rolling frame also brings arrival times, which give its spacing.
 */
#include "display/recalled_frame.h"

#include <algorithm>
#include <memory>

#include "display/frame_snapshot.h"
#include "display/run_view.h"
#include "instrument/instrument.h"

namespace display {

namespace {

// The frame for the calibres of the one on the screen; Screen when nothing is kept.
std::unique_ptr<TRecalledFrame> Recalled(TInstrument& f, bool screenOnly) {
    auto r = std::make_unique<TRecalledFrame>();
    if (f.Recall) f.Recall->Recall(*r, FrameTimeIndex(f), FrameVoltIndex(f), f.Running.load() == 0, screenOnly);
    return r;
}

}  // namespace

bool SamplesFromRecall(TInstrument& f, int& firstShown, TRecalledRolling& rolling) {
    // Reset before any return, so that a caller told false finds -1 and zeros, not what an earlier
    // call left.
    firstShown = -1;
    rolling = {};
    if (!f.Recall) return false;
    const auto r = Recalled(f, true);
    if (!r->OnScreen || r->Count == 0) return false;
    double* dst = f.Samples.get();
    for (int i = 0; i < r->Count; ++i) dst[i] = r->Samples[i];
    // Past the newest sample kept, the newest again: nothing that was not measured.
    std::fill(dst + r->Count, dst + kScreenSamples, double(r->Samples[r->Count - 1]));
    if (r->Kind == TRecalledFrame::TKind::Rolling) {
        firstShown = 0;
        rolling.Shown = r->Shown;
        rolling.SpacingS = MeanSpacingS(std::span<const int64_t>(r->ArrivalNs, size_t(r->Shown)));
    }
    return true;
}

bool RecallInto(TInstrument& f, FrameSnapshot& s) {
    if (!f.Recall) return false;
    const auto r = Recalled(f, true);
    if (!r->OnScreen || r->Count == 0) return false;
    std::copy(r->Samples, r->Samples + r->Count, s.Samples.begin());
    std::fill(s.Samples.begin() + r->Count, s.Samples.end(), r->Count ? r->Samples[r->Count - 1] : uint8_t(127));
    s.Where = r->Where;
    if (r->Kind == TRecalledFrame::TKind::Rolling) {
        s.TimeOrdered = true;
        s.First = 0;
        s.ShownCount = r->Shown;
        s.SampleTimes.resize(size_t(r->Shown));
        // Seconds from the first arrival: 1.0e9, 1.5e9 and 2.0e9 ns give 0, 0.5 and 1, and the two
        // gaps between them a mean spacing of 0.5 s.
        for (int i = 0; i < r->Shown; ++i) s.SampleTimes[size_t(i)] = double(r->ArrivalNs[i] - r->ArrivalNs[0]) * 1e-9;
        s.MeasuredSpacingS = r->Shown > 1 ? s.SampleTimes[size_t(r->Shown - 1)] / (r->Shown - 1) : 0.0;
    }
    return true;
}

}  // namespace display
