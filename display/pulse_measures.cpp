#include "display/pulse_measures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace display {

namespace {

// Below this swing there are no two states to tell apart (as for the frequency).
constexpr double kLeastSwingCounts = 4.0;

// One transition from one state to the other: the last sample in the state it left (a), the first
// in the state it reached (b), and its crossings of the reference levels, in samples.
struct Transition {
    bool Rising = false;
    size_t A = 0, B = 0;
    double At10 = 0, At50 = 0, At90 = 0;
};

// Where the line from sample k - 1 to sample k passes `level`.
double Between(std::span<const double> v, size_t k, double level) {
    const double d = v[k] - v[k - 1];
    return d == 0 ? double(k) : double(k - 1) + (level - v[k - 1]) / d;
}

// The first place after sample a, up to b, where the signal passes `level` in the transition's
// direction.
double Crossing(std::span<const double> v, size_t a, size_t b, double level, bool rising) {
    for (size_t k = a + 1; k <= b; ++k)
        if (rising ? v[k] >= level : v[k] <= level) return Between(v, k, level);
    return double(b);
}

// The state levels: the most common value of each half of the swing, the histogram's bins whole
// counts. Ties go to the value farther from the middle.
std::pair<double, double> StateLevels(std::span<const double> v, double lo, double hi) {
    std::array<int, 256> bins{};
    for (double x : v) ++bins[size_t(std::clamp(std::lround(x), 0L, 255L))];
    const double middle = (lo + hi) / 2;
    int base = int(std::lround(lo)), top = int(std::lround(hi));
    for (int c = base; c <= top; ++c) {
        if (c <= middle && bins[size_t(c)] > bins[size_t(base)]) base = c;
    }
    for (int c = top; c >= int(std::lround(lo)); --c) {
        if (c > middle && bins[size_t(c)] > bins[size_t(top)]) top = c;
    }
    return {double(base), double(top)};
}

template <class Keep>
std::optional<double> Mean(const std::vector<double>& xs, Keep keep) {
    double sum = 0;
    int n = 0;
    for (double x : xs)
        if (keep(x)) sum += x, ++n;
    if (n == 0) return std::nullopt;
    return sum / n;
}

}  // namespace

PulseMeasures MeasurePulses(std::span<const double> v, double voltsPerCount,
                            const std::function<double(double)>& secondsAt) {
    PulseMeasures m;
    if (v.size() < 2) return m;
    const auto [loAt, hiAt] = std::minmax_element(v.begin(), v.end());
    const double lo = *loAt, hi = *hiAt;
    if (hi - lo < kLeastSwingCounts) return m;
    const auto volts = [voltsPerCount](double count) { return (count - 128.0) * voltsPerCount; };
    const auto [base, top] = StateLevels(v, lo, hi);
    const double amplitude = top - base;
    m.BaseV = volts(base);
    m.TopV = volts(top);
    m.AmplitudeV = amplitude * voltsPerCount;
    const double l10 = base + 0.1 * amplitude, l50 = base + 0.5 * amplitude, l90 = base + 0.9 * amplitude;

    // The transitions: low at or below 10 %, high at or above 90 %, unchanged in between.
    std::vector<Transition> ts;
    enum { Unknown, Low, High } state = Unknown;
    size_t lastLow = 0, lastHigh = 0;
    // A transition from the last sample in the state left (`from`) to sample k, the first in the
    // state reached: the level left is passed after `from`, the level reached just before k.
    const auto reach = [&](bool rising, size_t from, size_t k) {
        Transition t{rising, from, k};
        const double left = rising ? l10 : l90, reached = rising ? l90 : l10;
        const double atLeft = Crossing(v, from, k, left, rising), atReached = Between(v, k, reached);
        t.At50 = Crossing(v, from, k, l50, rising);
        t.At10 = rising ? atLeft : atReached;
        t.At90 = rising ? atReached : atLeft;
        ts.push_back(t);
    };
    for (size_t k = 0; k < v.size(); ++k) {
        if (v[k] <= l10) {
            if (state == High) reach(false, lastHigh, k);
            state = Low;
            lastLow = k;
        } else if (v[k] >= l90) {
            if (state == Low) reach(true, lastLow, k);
            state = High;
            lastHigh = k;
        }
    }
    if (ts.empty()) return m;
    m.OvershootPct = 100.0 * (hi - top) / amplitude;
    m.PreshootPct = 100.0 * (base - lo) / amplitude;

    // Rise and fall: the 10 to 90 % time, or where no sample lies between the two, a bound.
    for (bool rising : {true, false}) {
        std::vector<double> seen;
        double bound = 0;
        int count = 0;
        for (const Transition& t : ts) {
            if (t.Rising != rising) continue;
            ++count;
            if (t.B - t.A >= 2)
                seen.push_back(rising ? secondsAt(t.At90) - secondsAt(t.At10) : secondsAt(t.At10) - secondsAt(t.At90));
            else
                bound = std::max(bound, secondsAt(double(t.B)) - secondsAt(double(t.A)));
        }
        (rising ? m.RisingEdges : m.FallingEdges) = count;
        std::optional<TransitionTime> time;
        if (!seen.empty()) time = TransitionTime{*Mean(seen, [](double) { return true; }), false};
        else if (count > 0) time = TransitionTime{bound, true};
        (rising ? m.RiseS : m.FallS) = time;
    }

    // Widths between successive 50 % crossings; periods from rising to rising.
    std::vector<double> positive, negative, periods;
    double high = 0, firstRise = -1, lastRise = -1;
    for (size_t i = 1; i < ts.size(); ++i) {
        const double d = secondsAt(ts[i].At50) - secondsAt(ts[i - 1].At50);
        (ts[i - 1].Rising ? positive : negative).push_back(d);
    }
    for (size_t i = 0; i < ts.size(); ++i) {
        if (!ts[i].Rising) continue;
        if (lastRise >= 0) periods.push_back(secondsAt(ts[i].At50) - secondsAt(lastRise));
        else firstRise = ts[i].At50;
        // The time high in the period this rising edge starts: to the falling edge after it,
        // counted once the next rising edge has closed the period.
        if (i + 2 < ts.size() && !ts[i + 1].Rising && ts[i + 2].Rising)
            high += secondsAt(ts[i + 1].At50) - secondsAt(ts[i].At50);
        lastRise = ts[i].At50;
    }
    const auto any = [](double) { return true; };
    m.PositiveWidthS = Mean(positive, any);
    m.NegativeWidthS = Mean(negative, any);
    if (!periods.empty()) {
        double spanned = 0;
        for (double p : periods) spanned += p;
        m.PeriodS = spanned / double(periods.size());
        m.FrequencyHz = 1.0 / *m.PeriodS;
        m.Duty = high / spanned;
        // The samples of the whole periods, from the first rising crossing to the last.
        double sum = 0, squares = 0;
        int n = 0;
        for (size_t k = size_t(std::ceil(firstRise)); double(k) < lastRise && k < v.size(); ++k) {
            const double x = volts(v[k]);
            sum += x, squares += x * x, ++n;
        }
        if (n > 0) {
            m.CycleMeanV = sum / n;
            m.CycleRmsV = std::sqrt(squares / n);
        }
    }
    return m;
}

PulseMeasures MeasurePulses(std::span<const double> counts, double secondsPerSample, double voltsPerCount) {
    return MeasurePulses(counts, voltsPerCount, [secondsPerSample](double x) { return x * secondsPerSample; });
}

}  // namespace display
