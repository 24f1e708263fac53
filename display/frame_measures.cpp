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
Edges FindEdges(std::span<const uint8_t> c, double lower, double upper) {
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

}  // namespace

TimeMeasures MeasureCounts(std::span<const uint8_t> c, double secondsPerSample, double voltsPerCount) {
    TimeMeasures m;
    if (c.empty()) return m;
    const auto [lo, hi] = std::minmax_element(c.begin(), c.end());
    double sum = 0.0, squares = 0.0;
    for (uint8_t count : c) {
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
    const Edges e = FindEdges(c, middle - band, middle + band);
    if (e.Rising.size() < 2) return m;
    const double first = e.Rising.front(), last = e.Rising.back();
    const double periods = double(e.Rising.size() - 1);
    m.FrequencyHz = periods / ((last - first) * secondsPerSample);
    // Each period is high from its rising edge to the falling edge that follows it.
    double high = 0.0;
    size_t f = 0;
    for (size_t r = 0; r + 1 < e.Rising.size(); ++r) {
        while (f < e.Falling.size() && e.Falling[f] < e.Rising[r]) ++f;
        if (f < e.Falling.size() && e.Falling[f] < e.Rising[r + 1]) high += e.Falling[f] - e.Rising[r];
    }
    m.DutyCycle = high / (last - first);
    return m;
}

TimeMeasures MeasureShown(const FrameSnapshot& s) {
    return MeasureCounts(s.Shown(), s.SecondsPerSample, s.VoltsPerCount);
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
        l.FrequencyHz = k / (kSpectrumSamples * s.SecondsPerSample);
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
    return *best;
}

}  // namespace display
