// A copy of the frame the scope screen shows, with what it takes to read it: the calibres, the
// trigger, the view, and which samples the screen's 500 columns show. Taken under DisplayLock in
// a few microseconds, so that saving or measuring it never holds up the acquisition.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/trigger_search.h"
#include "instrument/board_bytes.h"
#include "instrument/instrument.h"
#include "instrument/shown_recording.h"

namespace display {

inline constexpr int kShownSamples = kScreenWidth;  // one sample a column
inline constexpr int kSpectrumSamples = 512;        // the transform's input: samples 0..511
// One spectral line a pair of columns: its real part, then its imaginary part.
inline constexpr int kShownLines = kScreenWidth / 2;

struct FrameSnapshot {
    std::array<uint8_t, kScreenSamples> Samples{};  // the whole frame, in ScreenBuffer's order
    int First = 0;  // the time view shows Samples[First .. First + 499] (the trigger search's pick)
    bool Spectrum = false;
    // The calibres the samples were taken at (the run's), whatever is selected since.
    int TimeIndex = kInitialTimeIndex;
    int VoltIndex = kInitialVoltIndex;
    uint64_t Run = 0;  // the run they belong to (TSampleRun::Number); 0 before the first
    double SecondsPerSample = 0.0;
    double VoltsPerCount = 0.0;
    int TriggerPosition = 127;  // of the scroll bar
    bool TriggerArmed = false;
    std::chrono::system_clock::time_point Taken;
    // With averaging on: the mean of the last AveragedFrames frames, one a shown column, in
    // fractional counts; what the time view shows in place of Shown(). Empty otherwise.
    std::vector<double> Average;
    int AveragedFrames = 0;

    bool Averaged() const { return !Average.empty(); }
    // At the rolling calibres (display/run_view.h, or the history's display/recalled_frame.h) the
    // samples are the measured ones in time order, the time view's from Samples[First], fewer
    // than 500 at the start of a run, each at its arrival time from the first.
    bool TimeOrdered = false;
    int ShownCount = kShownSamples;
    std::vector<double> SampleTimes;  // seconds from the first shown sample, when TimeOrdered
    // The mean spacing of the time-ordered samples from their arrival times (0: not measured):
    // the spectrum's scale in place of SecondsPerSample.
    double MeasuredSpacingS = 0.0;
    std::string Where;                // where a frame looked back at lies in the history
    // A recording read back (TInstrument::Reading): Samples from the screen's left edge, one a
    // column, at the recording's scales (SecondsPerSample: one column's).
    bool Reading = false;
    // Zoomed out, the recording's samples a screen column (Samples then one of so many), 1 else.
    uint64_t SamplesPerColumn = 1;
    TShownSpan Span;  // and then every sample the screen shows of its left edge's run, for Mesures

    // With both cursors placed on the time view: the shown columns from one to the other (both
    // included), the only samples Mesures and its log measure. -1: none.
    int GateFirst = -1, GateLast = -1;
    bool Gated() const { return GateFirst >= 0; }

    std::span<const uint8_t> Shown() const { return {Samples.data() + First, size_t(ShownCount)}; }
    double SecondsOf(int shown) const { return TimeOrdered ? SampleTimes[size_t(shown)] : shown * SecondsPerSample; }
    double Volts(double count) const { return (count - 128) * VoltsPerCount; }
    // The level the board is sent: 256 - position, but 255 at the top of the scroll bar,
    // which stands for 256 on the screen.
    int TriggerLevelCount() const { return board::TriggerLevelByte(TriggerPosition); }
};

// The frame as ScreenBuffer holds it now: the one on the screen, or the one the next picture
// will show. Waits for DisplayLock (a redraw or a block copy at most). Nothing once the
// instrument has stopped and let go of its buffers.
std::optional<FrameSnapshot> TakeSnapshot(TInstrument& f);

// The first sample the time view shows for a whole frame, by the display's own trigger search.
int FirstShownSample(const std::array<uint8_t, kScreenSamples>& samples, const TriggerSettings& trigger);

}  // namespace display
