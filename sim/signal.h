// The simulated analogue input: a waveform with offset and optional gaussian noise, read at
// moments of a signal clock in nanoseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace sim {

enum class Waveform { Sine, Square, Triangle, Noise, Dc };

std::optional<Waveform> WaveformNamed(const std::string& name);

struct SignalSpec {
    Waveform Shape = Waveform::Sine;
    double FreqHz = 1000.0;
    double Amplitude = 3.0;  // peak volts; the level of a dc signal
    double Offset = 0.0;     // volts added to every waveform
    double NoiseRms = 0.0;   // rms volts of added gaussian noise
    uint64_t Seed = 1;
};

class SignalGenerator {
public:
    explicit SignalGenerator(const SignalSpec& params);
    // The input at time tNs. Noise is drawn in call order, so equal seeds and equal call
    // sequences give equal values.
    double Volts(int64_t tNs);

private:
    SignalSpec spec_;
    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_;
    std::uniform_real_distribution<double> uniform_;
};

// The board's count for an input voltage: 128 is 0 V.
uint8_t SampleCount(double volts, double voltsPerCount);

}  // namespace sim
