#include "display/frame_snapshot.h"

#include <algorithm>
#include <cstring>

#include "display/comparison.h"
#include "display/measurements.h"
#include "display/recalled_frame.h"
#include "display/run_view.h"
#include "display/trigger_state.h"

namespace display {

int FirstShownSample(const std::array<uint8_t, kScreenSamples>& samples, const TriggerSettings& trigger) {
    return FindTrigger(std::span<const uint8_t>(samples), trigger).First;
}

namespace {

// The frame of a recording read back, at its own scales; its calibres where the file gives them
// (the ones selected otherwise, for the CSV's header and the reference's name).
void ReadingInto(const TShownRecording& reading, FrameSnapshot& s) {
    TShownFrame frame;
    reading.Frame(frame);
    s.Reading = true;
    const size_t n = std::min(frame.Counts.size(), s.Samples.size());
    std::copy_n(frame.Counts.begin(), n, s.Samples.begin());
    std::fill(s.Samples.begin() + std::ptrdiff_t(n), s.Samples.end(), n ? frame.Counts[n - 1] : uint8_t(127));
    s.First = 0;
    s.ShownCount = int(std::min<size_t>(std::max<size_t>(n, 1), kShownSamples));
    if (frame.TimeIndex >= 0) s.TimeIndex = frame.TimeIndex;
    if (frame.VoltIndex >= 0) s.VoltIndex = frame.VoltIndex;
    s.SecondsPerSample = frame.SecondsPerSample;
    s.VoltsPerCount = frame.VoltsPerCount;
    s.Where = frame.Where;
    s.SamplesPerColumn = frame.SamplesPerColumn;
    reading.Span(s.Span);
}

}  // namespace

std::optional<FrameSnapshot> TakeSnapshot(TInstrument& f) {
    FrameSnapshot s;
    TriggerSettings trigger;
    {
        // Everything a redraw reads, as one redraw would read it.
        platform::WaitForSingle(f.DisplayLock, platform::kInfinite);
        const bool held = f.ScreenBuffer != nullptr;
        if (held) std::memcpy(s.Samples.data(), f.ScreenBuffer.get(), kScreenSamples);
        s.Spectrum = f.SpectrumView.load() != 0;
        s.TimeIndex = FrameTimeIndex(f);
        s.VoltIndex = FrameVoltIndex(f);
        s.Run = FrameRun(f);
        s.TriggerPosition = f.TriggerPosition.load();
        s.TriggerArmed = f.TriggerArmed.load() != 0;
        trigger = CurrentTrigger(f);
        if (held && f.Reading) {
            ReadingInto(*f.Reading, s);
        } else if (held) {
            // A frame looked back at is shown as it was kept, never averaged with the live ones;
            // at the rolling calibres the live one is the run's newest samples.
            if (!RecallInto(f, s)) {
                if (ShowsRollingRun(f))
                    RunInto(f, s);
                else
                    CopyAverage(f, s);
            }
        }
        f.DisplayLock.Release();
        if (!held) return std::nullopt;
    }
    s.Taken = std::chrono::system_clock::now();
    if (!s.Spectrum && s.ShownCount >= 2 && f.Cursor1Placed.load() && f.Cursor2Placed.load()) {
        const int x1 = f.Cursor1X.load(), x2 = f.Cursor2X.load();
        const int a = std::min(x1, x2), b = std::max(x1, x2);
        const int first = std::clamp(a, 0, s.ShownCount - 1), last = std::clamp(b, 0, s.ShownCount - 1);
        if (last > first) s.GateFirst = first, s.GateLast = last;
    }
    if (s.Reading) return s;  // its own scales, and the screen shows it from its first sample
    s.SecondsPerSample = f.TimeCalibres[s.TimeIndex].SecondsPerSample();
    s.VoltsPerCount = f.VoltCalibres[s.VoltIndex].VoltsPerCount;
    if (!s.TimeOrdered) s.First = FirstShownSample(s.Samples, trigger);
    return s;
}

}  // namespace display
