/*
 * Accumulates the statistics of each measurement, picture after picture. AddTime and AddSpectrum
 * lay a picture's results out in one array of optional values, a slot a measure, and PutAll passes
 * on only the slots of the view shown, so that the other view's statistics keep even their current
 * value. IsNewPicture remembers the picture it accepts, so a caller that gets true must count that
 * picture then: asked again about the same one, it answers false.
 */
#include "display/measure_statistics.h"

#include <cmath>

namespace display {

void RunningStatistics::Add(double value) {
    current_ = value;
    ++count_;
    // The first value seeds both extremes; compared with their initial 0, a run of values all
    // above 0 would keep a minimum of 0.
    if (count_ == 1) {
        min_ = max_ = mean_ = value;
        m2_ = 0.0;
        return;
    }
    if (value < min_) min_ = value;
    if (value > max_) max_ = value;
    // The distance from the old mean times that from the new one is what the sum of squares grows
    // by, so the mean must move between the two. Values 2 then 4: delta 2, mean 3, m2_ 2 * 1 = 2,
    // deviation sqrt(2 / 1), about 1.41.
    const double delta = value - mean_;
    mean_ += delta / double(count_);
    m2_ += delta * (value - mean_);
}

double RunningStatistics::StandardDeviation() const {
    return count_ < 2 ? 0.0 : std::sqrt(m2_ / double(count_ - 1));
}

// Without a value only the current one is cleared; count, extremes and mean stay.
void MeasureStatistics::Put(Measure m, std::optional<double> value) {
    RunningStatistics& s = stats_[size_t(m)];
    if (value)
        s.Add(*value);
    else
        s.current_.reset();
}

MeasureValues TimeValues(const TimeMeasures& m) {
    MeasureValues v;
    v[size_t(Measure::Frequency)] = m.FrequencyHz;
    v[size_t(Measure::PeakToPeak)] = m.PeakToPeakV;
    v[size_t(Measure::Mean)] = m.MeanV;
    v[size_t(Measure::Rms)] = m.RmsV;
    if (m.DutyCycle) v[size_t(Measure::Duty)] = 100 * *m.DutyCycle;
    const PulseMeasures& p = m.Pulse;
    v[size_t(Measure::Top)] = p.TopV;
    v[size_t(Measure::Base)] = p.BaseV;
    v[size_t(Measure::Amplitude)] = p.AmplitudeV;
    const auto known = [](const std::optional<TransitionTime>& t) {
        return t && !t->Below ? std::optional<double>(t->Seconds) : std::nullopt;
    };
    v[size_t(Measure::Rise)] = known(p.RiseS);
    v[size_t(Measure::Fall)] = known(p.FallS);
    v[size_t(Measure::PositiveWidth)] = p.PositiveWidthS;
    v[size_t(Measure::NegativeWidth)] = p.NegativeWidthS;
    v[size_t(Measure::Overshoot)] = p.OvershootPct;
    v[size_t(Measure::Preshoot)] = p.PreshootPct;
    return v;
}

MeasureValues SpectrumValues(const std::optional<SpectrumLine>& strongest) {
    MeasureValues v;
    if (strongest) {
        v[size_t(Measure::LineFrequency)] = strongest->FrequencyHz;
        v[size_t(Measure::LineHeight)] = strongest->Magnitude;
    }
    return v;
}

void MeasureStatistics::PutAll(const MeasureValues& values, bool spectrum) {
    for (int m = 0; m < kMeasureCount; ++m)
        if (InSpectrum(Measure(m)) == spectrum) Put(Measure(m), values[size_t(m)]);
}

void MeasureStatistics::AddTime(const TimeMeasures& m) {
    PutAll(TimeValues(m), false);
}

void MeasureStatistics::AddSpectrum(const std::optional<SpectrumLine>& strongest) {
    PutAll(SpectrumValues(strongest), true);
}

bool MeasureStatistics::IsNewPicture(const FrameSnapshot& s) {
    // Taken is not compared: it is read afresh for each snapshot and would make every one look
    // new.
    const bool same = last_ && last_->Run == s.Run && last_->Samples == s.Samples && last_->First == s.First && last_->Spectrum == s.Spectrum &&
                      last_->TimeIndex == s.TimeIndex && last_->VoltIndex == s.VoltIndex && last_->Average == s.Average &&
                      last_->GateFirst == s.GateFirst && last_->GateLast == s.GateLast;
    if (same) return false;
    last_ = s;
    return true;
}

// Forgetting the last picture too lets the one still on the screen count as the first of the new
// series.
void MeasureStatistics::Reset() {
    for (RunningStatistics& s : stats_) s.Reset();
    last_.reset();
}

}  // namespace display
