// Measurements of the frame on the screen: those of the time view over its 500 shown samples,
// and the spectral lines the spectrum view draws.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "display/frame_snapshot.h"
#include "display/pulse_measures.h"

namespace display {

struct TimeMeasures {
    std::optional<double> FrequencyHz;  // none without two rising edges on the screen
    double PeakToPeakV = 0.0;
    double MeanV = 0.0;
    double RmsV = 0.0;                  // of the signal itself, its mean included
    double MinV = 0.0;
    double MaxV = 0.0;
    std::optional<double> DutyCycle;    // 0..1, time high over whole periods; none with the frequency
    // The pulse and transition measurements (state levels, rise and fall, widths, overshoot) of a
    // frame of one piece in time; none across holes or breaks.
    PulseMeasures Pulse;
};

// `counts` are board samples (128 is 0 V). Edges are where the signal leaves a band around the
// middle of its swing (a tenth of the swing each side), placed between samples by interpolation;
// a swing under 4 counts has none. `times`, when given, are each sample's seconds (the rolling
// calibres' arrival times) in place of secondsPerSample columns; a gap among them of more than 4
// times the usual spacing is a hole (the machine stalled between two requests) and periods are
// then counted within the stretches between holes, or over the whole frame when none holds one.
TimeMeasures MeasureCounts(std::span<const uint8_t> counts, double secondsPerSample, double voltsPerCount,
                           std::span<const double> times = {});
// The same on fractional counts (an averaged frame).
TimeMeasures MeasureCounts(std::span<const double> counts, double secondsPerSample, double voltsPerCount);
// Samples in stretches without a break in time: stretch k from breaks[k - 1] (0 for the first) to
// breaks[k]. Levels over all of them; periods counted within each stretch, never across a break,
// the frequency their number over the time they span (and the duty cycle likewise).
TimeMeasures MeasureStretches(std::span<const uint8_t> counts, std::span<const size_t> breaks, double secondsPerSample,
                              double voltsPerCount);
// What the time view shows: the frame's columns, their average, or the rolling calibres'
// measured samples at their times. Zoomed out on a recording read back, every sample the screen
// shows (not one a column, which could be an alias); beyond TShownSpan::kMaxCounts of them, the
// levels from their exact sums and extremes, and no frequency nor duty cycle. With both cursors
// placed (FrameSnapshot::Gated), only the samples between them.
TimeMeasures MeasureShown(const FrameSnapshot& s);
// "entre les curseurs, 3.200 ms" when the snapshot is gated: its span in seconds.
std::optional<double> GateSeconds(const FrameSnapshot& s);

struct SpectrumLine {
    int Index = 0;
    double FrequencyHz = 0.0;
    double Magnitude = 0.0;  // amplitude in volts; line 0: the mean, as a distance from 0 V
    double SpacingHz = 0.0;  // from one line to the next
};

// The lines the spectrum view shows, 0 .. kShownLines - 1: the transform of samples 0..511.
std::vector<SpectrumLine> SpectrumLines(const FrameSnapshot& s);
// The strongest of them but the mean (line 0); none when they are all 0. Its frequency is placed
// between the lines by the height of the stronger neighbour (a sine between two lines shares its
// height between them: a / (a + b) of the spacing from the stronger), so that a 1 kHz sine reads
// 1 kHz, not the 976.6 Hz of the nearest line 97.7 Hz apart.
std::optional<SpectrumLine> StrongestLine(const std::vector<SpectrumLine>& lines);

}  // namespace display
