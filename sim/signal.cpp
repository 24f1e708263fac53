#include "sim/signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/playback.h"

namespace sim {

std::optional<Waveform> WaveformNamed(const std::string& name) {
    if (name == "sine") return Waveform::Sine;
    if (name == "square") return Waveform::Square;
    if (name == "triangle") return Waveform::Triangle;
    if (name == "noise") return Waveform::Noise;
    if (name == "dc") return Waveform::Dc;
    if (name == "pulse") return Waveform::Pulse;
    if (name == "spike") return Waveform::Spike;
    return std::nullopt;
}

SignalGenerator::SignalGenerator(const SignalSpec& params)
    : spec_(params), random_(params.Seed), gauss_(0.0, 1.0), uniform_(-1.0, 1.0) {}

double SignalGenerator::Volts(int64_t tNs) {
    // Whole cycles are dropped before the fraction is taken, so hours of signal keep their phase.
    const double cycles = static_cast<double>(tNs) * 1e-9 * spec_.FreqHz;
    const double phase = cycles - std::floor(cycles);
    const double a = spec_.Amplitude;
    double v = 0.0;
    switch (spec_.Shape) {
        case Waveform::Sine:
            v = a * std::sin(2.0 * std::numbers::pi * phase);
            break;
        case Waveform::Square:
            v = phase < 0.5 ? a : -a;
            if (spec_.Ringing > 0) {
                // After each edge: the last one, at phase 0 (rising) or 0.5 (falling), rings at 40
                // times the square's frequency; 8 ring periods' eighths make one RingShare period.
                const double since = phase < 0.5 ? phase : phase - 0.5;
                v += (phase < 0.5 ? 2 : -2) * a * spec_.Ringing * RingShare(since * 40.0 * 8.0);
            }
            break;
        case Waveform::Triangle:
            // Rises through 0 at phase 0, like the sine.
            v = a * (phase < 0.25 ? 4.0 * phase : phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0);
            break;
        case Waveform::Noise:
            v = a * uniform_(random_);
            break;
        case Waveform::Dc:
            v = a;
            break;
        case Waveform::Pulse:
        case Waveform::Spike:
            break;  // the baseline; the board adds the pulse
        case Waveform::Play:
            v = spec_.Play ? spec_.Play->Volts(tNs) : 0.0;
            break;
    }
    v += spec_.Offset;
    if (spec_.NoiseRms > 0.0) v += spec_.NoiseRms * gauss_(random_);
    return v;
}

double RingShare(double k) {
    if (k < 0) return 0.0;
    return std::exp(-k / 8.0) * std::cos(2.0 * std::numbers::pi * k / 8.0);
}

uint8_t SampleCount(double volts, double voltsPerCount) {
    const double count = std::round(128.0 + volts / voltsPerCount);
    return static_cast<uint8_t>(std::clamp(count, 0.0, 255.0));
}

}  // namespace sim
