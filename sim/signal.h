// The simulated analogue input: a waveform with offset and optional gaussian noise, read at
// moments of a signal clock in nanoseconds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>

namespace sim {

class Playback;

// Pulse: a quiet baseline (the offset and the noise) that carries a rare pulse now and then
// (the board puts it into blocks: see RarePulse); Spike: the same pulse one sample wide.
// Play: a captured signal (see Playback).
enum class Waveform { Sine, Square, Triangle, Noise, Dc, Pulse, Spike, Play };

// The rare pulse's edges: a step between two samples, as a logic line or a generator's pulse
// gives at these sample rates, or the straight ramps of kPulseEdgeSamples samples of old.
enum class PulseEdges { Step, Ramp };

std::optional<Waveform> WaveformNamed(const std::string& name);

struct SignalSpec {
    Waveform Shape = Waveform::Sine;
    double FreqHz = 1000.0;
    double Amplitude = 3.0;  // peak volts; the level of a dc signal
    double Offset = 0.0;     // volts added to every waveform
    double NoiseRms = 0.0;   // rms volts of added gaussian noise
    uint64_t Seed = 1;
    // The rare pulse of Waveform::Pulse, Amplitude volts above the baseline: every N whole blocks
    // (1024 samples), or in the block that spans each S seconds of the signal clock.
    int PulseEveryBlocks = 0;
    double PulseEverySeconds = 0.0;
    double PulseWidthUs = 200.0;  // of its top; at least one sample
    PulseEdges Edges = PulseEdges::Step;
    // Ringing after each edge of the square and the pulse: a damped oscillation whose first
    // overshoot is this share of the edge's height (0: none).
    double Ringing = 0.0;
    std::shared_ptr<const Playback> Play;  // Waveform::Play
};

// The ringing's share of an edge's height, k samples (or ringing periods / 8) after it: a cosine
// of 8 samples' period dying away over about 3 periods; 0 before the edge.
double RingShare(double k);

class SignalGenerator {
public:
    explicit SignalGenerator(const SignalSpec& params);
    // The input at time tNs. Noise is drawn in call order, so equal seeds and equal call
    // sequences give equal values.
    double Volts(int64_t tNs);
    const SignalSpec& Spec() const { return spec_; }

private:
    SignalSpec spec_;
    std::mt19937_64 random_;
    std::normal_distribution<double> gauss_;
    std::uniform_real_distribution<double> uniform_;
};

// The board's count for an input voltage: 128 is 0 V.
uint8_t SampleCount(double volts, double voltsPerCount);

}  // namespace sim
