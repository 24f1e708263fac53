#include "display/measure_statistics.h"

#include <cmath>

namespace display {

void RunningStatistics::Add(double value) {
    current_ = value;
    ++count_;
    if (count_ == 1) {
        min_ = max_ = mean_ = value;
        m2_ = 0.0;
        return;
    }
    if (value < min_) min_ = value;
    if (value > max_) max_ = value;
    const double delta = value - mean_;
    mean_ += delta / double(count_);
    m2_ += delta * (value - mean_);
}

double RunningStatistics::StandardDeviation() const {
    return count_ < 2 ? 0.0 : std::sqrt(m2_ / double(count_ - 1));
}

void MeasureStatistics::Put(Measure m, std::optional<double> value) {
    RunningStatistics& s = stats_[size_t(m)];
    if (value)
        s.Add(*value);
    else
        s.current_.reset();
}

void MeasureStatistics::AddTime(const TimeMeasures& m) {
    Put(Measure::Frequency, m.FrequencyHz);
    Put(Measure::PeakToPeak, m.PeakToPeakV);
    Put(Measure::Mean, m.MeanV);
    Put(Measure::Rms, m.RmsV);
    Put(Measure::Duty, m.DutyCycle ? std::optional<double>(100 * *m.DutyCycle) : std::nullopt);
    const PulseMeasures& p = m.Pulse;
    Put(Measure::Top, p.TopV);
    Put(Measure::Base, p.BaseV);
    Put(Measure::Amplitude, p.AmplitudeV);
    // A transition shorter than a sample has only a bound: no value to add up.
    const auto known = [](const std::optional<TransitionTime>& t) {
        return t && !t->Below ? std::optional<double>(t->Seconds) : std::nullopt;
    };
    Put(Measure::Rise, known(p.RiseS));
    Put(Measure::Fall, known(p.FallS));
    Put(Measure::PositiveWidth, p.PositiveWidthS);
    Put(Measure::NegativeWidth, p.NegativeWidthS);
    Put(Measure::Overshoot, p.OvershootPct);
    Put(Measure::Preshoot, p.PreshootPct);
}

void MeasureStatistics::AddSpectrum(const std::optional<SpectrumLine>& strongest) {
    Put(Measure::LineFrequency, strongest ? std::optional<double>(strongest->FrequencyHz) : std::nullopt);
    Put(Measure::LineHeight, strongest ? std::optional<double>(strongest->Magnitude) : std::nullopt);
}

bool MeasureStatistics::IsNewPicture(const FrameSnapshot& s) {
    const bool same = last_ && last_->Run == s.Run && last_->Samples == s.Samples && last_->First == s.First && last_->Spectrum == s.Spectrum &&
                      last_->TimeIndex == s.TimeIndex && last_->VoltIndex == s.VoltIndex && last_->Average == s.Average &&
                      last_->GateFirst == s.GateFirst && last_->GateLast == s.GateLast;
    if (same) return false;
    last_ = s;
    return true;
}

void MeasureStatistics::Reset() {
    for (RunningStatistics& s : stats_) s.Reset();
    last_.reset();
}

}  // namespace display
