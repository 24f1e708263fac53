#include "display/frame_snapshot.h"

#include <algorithm>
#include <cstring>

#include "display/comparison.h"
#include "display/measurements.h"
#include "display/recalled_frame.h"

namespace display {

int FirstShownSample(const std::array<uint8_t, kScreenSamples>& samples, int sensitivity, int triggerPosition) {
    std::array<double, kScreenSamples> values;
    std::copy(samples.begin(), samples.end(), values.begin());
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return FindTriggerIndex(values.data(), *lo, *hi, sensitivity, triggerPosition);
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
}

}  // namespace

std::optional<FrameSnapshot> TakeSnapshot(TInstrument& f) {
    FrameSnapshot s;
    int sensitivity;
    {
        // Everything a redraw reads, as one redraw would read it.
        platform::WaitForSingle(f.DisplayLock, platform::kInfinite);
        const bool held = f.ScreenBuffer != nullptr;
        if (held) std::memcpy(s.Samples.data(), f.ScreenBuffer.get(), kScreenSamples);
        s.Spectrum = f.SpectrumView.load() != 0;
        s.TimeIndex = f.TimeIndex.load();
        s.VoltIndex = f.VoltIndex.load();
        s.TriggerPosition = f.TriggerPosition.load();
        s.TriggerArmed = f.TriggerArmed.load() != 0;
        sensitivity = f.SensiblePosition.load();
        if (held && f.Reading) {
            ReadingInto(*f.Reading, s);
        } else if (held) {
            RecallInto(f, s);
            // A frame looked back at is shown as it was kept, never averaged with the live ones.
            if (s.Where.empty()) CopyAverage(f, s);
        }
        f.DisplayLock.Release();
        if (!held) return std::nullopt;
    }
    s.Taken = std::chrono::system_clock::now();
    if (s.Reading) return s;  // its own scales, and the screen shows it from its first sample
    s.SecondsPerSample = f.TimeCalibres[s.TimeIndex].SecondsPerSample();
    s.VoltsPerCount = f.VoltCalibres[s.VoltIndex].VoltsPerCount;
    if (!s.TimeOrdered) s.First = FirstShownSample(s.Samples, sensitivity, s.TriggerPosition);
    return s;
}

}  // namespace display
