// Statistics of the measurements over the pictures shown since the last reset: for each one its
// current value, minimum, maximum, mean, standard deviation and count. A picture without the
// value ("---") does not count for it. The mean and the spread are kept by Welford's method, so
// that a long run of close values (a steady 1 kHz for hours) loses no digits to cancellation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "display/frame_measures.h"
#include "display/frame_snapshot.h"

namespace display {

class RunningStatistics {
public:
    void Add(double value);
    void Reset() { *this = RunningStatistics(); }

    int64_t Count() const { return count_; }
    std::optional<double> Current() const { return current_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    double Mean() const { return mean_; }
    // The sample standard deviation (n - 1 in the divisor); 0 for a single value.
    double StandardDeviation() const;

private:
    int64_t count_ = 0;
    std::optional<double> current_;  // the last picture's value; none when it had none
    double min_ = 0.0, max_ = 0.0, mean_ = 0.0;
    double m2_ = 0.0;  // sum of squared distances from the mean
    friend class MeasureStatistics;
};

// The measurements "Mesures" shows, in its order.
// The pulse ones (display/pulse_measures.h) come before the spectrum's, the time view's all first.
enum class Measure {
    Frequency, PeakToPeak, Mean, Rms, Duty,
    Top, Base, Amplitude, Rise, Fall, PositiveWidth, NegativeWidth, Overshoot, Preshoot,
    LineFrequency, LineHeight
};
inline constexpr int kMeasureCount = 16;
using MeasureValues = std::array<std::optional<double>, kMeasureCount>;
// The values of a picture of the time view (the spectrum's none), in "Mesures"'s units: the duty
// cycle in percent; a transition shorter than a sample has only a bound, no value.
MeasureValues TimeValues(const TimeMeasures& m);
// Those of a picture of the spectrum view (the time view's none).
MeasureValues SpectrumValues(const std::optional<SpectrumLine>& strongest);
// Whether the measure belongs to the spectrum view.
inline bool InSpectrum(Measure m) { return m >= Measure::LineFrequency; }

class MeasureStatistics {
public:
    // Counts one picture of the time view, or of the spectrum view (its strongest line, if any).
    void AddTime(const TimeMeasures& m);
    void AddSpectrum(const std::optional<SpectrumLine>& strongest);
    // Whether this snapshot shows another picture than the one counted last: the same frame
    // shown again (a mouse move, a frozen screen) is not counted twice.
    bool IsNewPicture(const FrameSnapshot& s);
    void Reset();

    const RunningStatistics& Of(Measure m) const { return stats_[size_t(m)]; }

private:
    void Put(Measure m, std::optional<double> value);
    void PutAll(const MeasureValues& values, bool spectrum);

    std::array<RunningStatistics, kMeasureCount> stats_;
    // What the last counted picture was made of.
    std::optional<FrameSnapshot> last_;
};

}  // namespace display
