#include "display/frame_measures.h"

#include <algorithm>
#include <cmath>

#include "display/fft.h"

namespace display {

namespace {

constexpr double kMinSwingCounts = 4.0;

struct Edges {
    std::vector<double> Rising, Falling;  // in samples, from the first
};

// Schmitt trigger: high above `upper`, low below `lower`, unchanged in between. An edge is
// placed where the line between two samples crosses the threshold it passed.
template <class Count>
Edges FindEdges(std::span<const Count> c, double lower, double upper) {
    Edges e;
    enum { Unknown, Low, High } state = Unknown;
    for (size_t k = 0; k < c.size(); ++k) {
        const double v = c[k];
        if (v >= upper && state != High) {
            if (state == Low) e.Rising.push_back(double(k) - 1 + (upper - c[k - 1]) / (v - c[k - 1]));
            state = High;
        } else if (v <= lower && state != Low) {
            if (state == High) e.Falling.push_back(double(k) - 1 + (c[k - 1] - lower) / (c[k - 1] - v));
            state = Low;
        }
    }
    return e;
}

// Whole periods (rising edge to rising edge) of the stretch c[a, b) and the time high within
// them, added up over the stretches of a frame; `at` gives a place's seconds in the frame.
struct PeriodSums {
    double Periods = 0.0, Spanned = 0.0, High = 0.0;
};

template <class Count, class At>
void AddPeriods(std::span<const Count> c, size_t a, size_t b, double lower, double upper, const At& at,
                PeriodSums& sums) {
    if (a >= b) return;
    const Edges e = FindEdges(c.subspan(a, b - a), lower, upper);
    if (e.Rising.size() < 2) return;
    const auto when = [&](double x) { return at(double(a) + x); };
    sums.Periods += double(e.Rising.size() - 1);
    sums.Spanned += when(e.Rising.back()) - when(e.Rising.front());
    // Each period is high from its rising edge to the falling edge that follows it.
    size_t f = 0;
    for (size_t r = 0; r + 1 < e.Rising.size(); ++r) {
        while (f < e.Falling.size() && e.Falling[f] < e.Rising[r]) ++f;
        if (f < e.Falling.size() && e.Falling[f] < e.Rising[r + 1]) sums.High += when(e.Falling[f]) - when(e.Rising[r]);
    }
}

// Samples taken one a request come as fast as the machine asks: a machine that stalls leaves a
// hole in them, where periods may pass unseen and a frequency counted across it reads low. A
// gap of more than this many times the usual spacing is such a hole.
constexpr double kHoleSpacings = 4.0;

std::vector<size_t> Holes(std::span<const double> times) {
    std::vector<size_t> holes;
    if (times.size() < 3) return holes;
    std::vector<double> gaps(times.size() - 1);
    for (size_t k = 1; k < times.size(); ++k) gaps[k - 1] = times[k] - times[k - 1];
    const auto middle = gaps.begin() + std::ptrdiff_t(gaps.size() / 2);
    std::nth_element(gaps.begin(), middle, gaps.end());
    const double usual = *middle;
    if (usual <= 0.0) return holes;
    for (size_t k = 1; k < times.size(); ++k)
        if (times[k] - times[k - 1] > kHoleSpacings * usual) holes.push_back(k);
    return holes;
}

// Periods within each stretch between breaks, never across one.
template <class Count, class At>
PeriodSums PeriodsWithin(std::span<const Count> c, std::span<const size_t> breaks, double lower, double upper,
                         const At& at) {
    PeriodSums sums;
    for (size_t k = 0; k <= breaks.size(); ++k)
        AddPeriods(c, k == 0 ? 0 : breaks[k - 1], k == breaks.size() ? c.size() : breaks[k], lower, upper, at, sums);
    return sums;
}

// Whole counts from the board, or the fractional ones of an average. `times`, when given, are
// each sample's seconds in place of secondsPerSample columns; `breaks`, where the samples are
// not one piece in time.
template <class Count>
TimeMeasures MeasureOf(std::span<const Count> c, double secondsPerSample, double voltsPerCount,
                       std::span<const double> times, std::span<const size_t> breaks) {
    TimeMeasures m;
    if (c.empty()) return m;
    const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    double sum = 0.0, squares = 0.0;
    for (Count count : c) {
        const double v = (count - 128.0) * voltsPerCount;
        sum += v;
        squares += v * v;
    }
    m.MeanV = sum / double(c.size());
    m.RmsV = std::sqrt(squares / double(c.size()));
    const double swing = double(*hi) - double(*lo);
    m.PeakToPeakV = swing * voltsPerCount;
    m.MinV = (*lo - 128.0) * voltsPerCount;
    m.MaxV = (*hi - 128.0) * voltsPerCount;
    if (swing < kMinSwingCounts) return m;

    const double middle = (double(*hi) + double(*lo)) / 2, band = std::max(1.0, swing / 10);
    // Seconds at a place between samples: a sample's own time when each has one, else columns.
    const auto at = [&](double x) {
        if (times.empty()) return x * secondsPerSample;
        const size_t k = std::min(size_t(x), times.size() - 2);
        return times[k] + (x - double(k)) * (times[k + 1] - times[k]);
    };
    std::vector<size_t> holes;
    if (breaks.empty() && !times.empty()) {
        holes = Holes(times);
        breaks = holes;
    }
    if (breaks.empty()) {
        const std::vector<double> counts(c.begin(), c.end());
        m.Pulse = MeasurePulses(counts, voltsPerCount, at);
    }
    PeriodSums sums = PeriodsWithin(c, breaks, middle - band, middle + band, at);
    // No stretch between holes holds a whole period (a slow signal, a stall that hid none of
    // it): over the whole frame.
    if (sums.Periods < 1 && !holes.empty()) sums = PeriodsWithin(c, std::span<const size_t>{}, middle - band, middle + band, at);
    if (sums.Periods < 1 || sums.Spanned <= 0) return m;
    m.FrequencyHz = sums.Periods / sums.Spanned;
    m.DutyCycle = sums.High / sums.Spanned;
    return m;
}

}  // namespace

TimeMeasures MeasureCounts(std::span<const uint8_t> counts, double secondsPerSample, double voltsPerCount,
                           std::span<const double> times) {
    return MeasureOf(counts, secondsPerSample, voltsPerCount, times, {});
}

TimeMeasures MeasureCounts(std::span<const double> counts, double secondsPerSample, double voltsPerCount) {
    return MeasureOf(counts, secondsPerSample, voltsPerCount, {}, {});
}

TimeMeasures MeasureStretches(std::span<const uint8_t> c, std::span<const size_t> breaks, double secondsPerSample,
                              double voltsPerCount) {
    return MeasureOf(c, secondsPerSample, voltsPerCount, {}, breaks);
}

TimeMeasures MeasureShown(const FrameSnapshot& s) {
    if (s.Reading && s.SamplesPerColumn > 1) {
        const TShownSpan& span = s.Span;
        if (!span.Counts.empty())
            return MeasureStretches(span.Counts, span.Breaks, span.SecondsPerSample, s.VoltsPerCount);
        TimeMeasures m;
        if (span.Count == 0) return m;
        // Too many to read at each picture: the levels from the exact sums and extremes.
        const double n = double(span.Count);
        const double mean = span.Sum / n - 128;
        const double meanSquare = span.SumOfSquares / n - 256 * (span.Sum / n) + 128.0 * 128.0;
        m.MeanV = mean * s.VoltsPerCount;
        m.RmsV = std::sqrt(std::max(0.0, meanSquare)) * s.VoltsPerCount;
        m.MinV = (span.Min - 128.0) * s.VoltsPerCount;
        m.MaxV = (span.Max - 128.0) * s.VoltsPerCount;
        m.PeakToPeakV = (double(span.Max) - double(span.Min)) * s.VoltsPerCount;
        return m;
    }
    // Between the cursors, only their samples.
    const size_t first = s.Gated() ? size_t(s.GateFirst) : 0;
    const size_t count = s.Gated() ? size_t(s.GateLast - s.GateFirst + 1) : size_t(s.ShownCount);
    if (s.Averaged()) {
        const std::span<const double> average(s.Average);
        return MeasureCounts(average.subspan(std::min(first, average.size()), std::min(count, average.size() - std::min(first, average.size()))),
                             s.SecondsPerSample, s.VoltsPerCount);
    }
    const std::span<const double> times(s.SampleTimes);
    return MeasureCounts(s.Shown().subspan(first, count), s.SecondsPerSample, s.VoltsPerCount,
                         times.empty() ? times : times.subspan(first, count));
}

std::optional<double> GateSeconds(const FrameSnapshot& s) {
    if (!s.Gated() || (s.Reading && s.SamplesPerColumn > 1)) return std::nullopt;
    if (s.TimeOrdered && size_t(s.GateLast) >= s.SampleTimes.size()) return std::nullopt;
    return s.SecondsOf(s.GateLast) - s.SecondsOf(s.GateFirst);
}

std::vector<SpectrumLine> SpectrumLines(const FrameSnapshot& s) {
    double in[kSpectrumSamples];
    std::copy(s.Samples.begin(), s.Samples.begin() + kSpectrumSamples, in);
    double out[2 * kSpectrumSamples];
    ComputeFFT(in, kSpectrumSamples, out);
    std::vector<SpectrumLine> lines(kShownLines);
    for (int k = 0; k < kShownLines; ++k) {
        SpectrumLine& l = lines[size_t(k)];
        l.Index = k;
        l.SpacingHz = 1 / (kSpectrumSamples * (s.MeasuredSpacingS > 0 ? s.MeasuredSpacingS : s.SecondsPerSample));
        l.FrequencyHz = k * l.SpacingHz;
        // The transform's line 0 is the mean count; 0 V is the count 128.
        l.Magnitude = (k == 0 ? std::fabs(out[0] - 128) : std::hypot(out[2 * k], out[2 * k + 1])) * s.VoltsPerCount;
    }
    return lines;
}

std::optional<SpectrumLine> StrongestLine(const std::vector<SpectrumLine>& lines) {
    if (lines.size() < 2) return std::nullopt;
    const auto best = std::max_element(lines.begin() + 1, lines.end(),
                                       [](const SpectrumLine& a, const SpectrumLine& b) { return a.Magnitude < b.Magnitude; });
    if (best->Magnitude <= 0.0) return std::nullopt;
    SpectrumLine line = *best;
    const auto k = size_t(best - lines.begin());
    const double below = k > 1 ? lines[k - 1].Magnitude : 0.0;
    const double above = k + 1 < lines.size() ? lines[k + 1].Magnitude : 0.0;
    if (above >= below && above > 0) line.FrequencyHz += line.SpacingHz * above / (above + line.Magnitude);
    else if (below > 0) line.FrequencyHz -= line.SpacingHz * below / (below + line.Magnitude);
    return line;
}

}  // namespace display
