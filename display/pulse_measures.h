// Pulse and transition measurements of a frame, by the definitions of IEEE Std 181: the two
// state levels from the histogram of the samples (base: the most common value of the lower half
// of the swing, top: of the upper half), the reference levels at 10, 50 and 90 % of the amplitude
// from the base, and the transitions between the states (the signal at or below the 10 % level,
// then at or above the 90 % level, or the other way). Each value is missing where the frame has
// none (a flat frame, no whole transition, no whole period): never a guess.
#pragma once

#include <functional>
#include <optional>
#include <span>

namespace display {

// A transition's duration. The board takes one sample now and then: a transition that has no
// sample between its 10 % and 90 % levels lasted less than the time between the two samples
// around it, and only that bound is known.
struct TransitionTime {
    double Seconds = 0.0;
    bool Below = false;  // shorter than Seconds (less than a sample)
};

struct PulseMeasures {
    std::optional<double> TopV, BaseV, AmplitudeV;
    std::optional<TransitionTime> RiseS, FallS;  // 10 to 90 %, the mean over the frame's transitions
    std::optional<double> PositiveWidthS;        // rising 50 % crossing to the next falling one, mean
    std::optional<double> NegativeWidthS;        // falling to the next rising, mean
    std::optional<double> OvershootPct;          // (maximum - top) / amplitude
    std::optional<double> PreshootPct;           // (base - minimum) / amplitude
    std::optional<double> PeriodS, FrequencyHz;  // from rising 50 % crossing to rising, mean
    std::optional<double> Duty;                  // 0..1, time high over the whole periods
    std::optional<double> CycleMeanV, CycleRmsV; // over the whole periods
    int RisingEdges = 0, FallingEdges = 0;
};

// `counts` are board samples (128 is 0 V; an average's fractional ones too), `secondsAt(x)` the
// time of place x in samples from the first (fractional between two samples).
PulseMeasures MeasurePulses(std::span<const double> counts, double voltsPerCount,
                            const std::function<double(double)>& secondsAt);
// Samples secondsPerSample apart.
PulseMeasures MeasurePulses(std::span<const double> counts, double secondsPerSample, double voltsPerCount);

}  // namespace display
