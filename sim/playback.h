// A captured signal played as the board's input: a sigrok session (one logic channel, given its
// low and high volts, or one analog channel), a WAV file or a Tarnvale recording, looped. The
// board samples it at its own sample times, as it samples a live line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct PlaySpec {
    std::string Path;
    std::string Channel;  // the session's channel by name; empty: its only analog channel
    double LowVolts = 0.0;   // a logic channel's 0
    double HighVolts = 3.3;  // and its 1
};

class Playback {
public:
    // Reads the whole file; nothing with a message for the user when it cannot be played.
    static std::shared_ptr<const Playback> Load(const PlaySpec& source, std::string* error);

    // The input tNs after the start, the capture looped: its sample at or before that moment.
    double Volts(int64_t tNs) const;
    double SampleRate() const { return rate_; }
    uint64_t Samples() const { return samples_; }
    // One pass of the capture, in seconds.
    double Seconds() const { return double(samples_) / rate_; }

    // The pieces, for the loaders.
    static std::shared_ptr<Playback> Analog(double rate, std::vector<float> volts);
    // A logic channel as the samples where it changes: level `first` up to toggles[0], then the other...
    static std::shared_ptr<Playback> Logic(double rate, uint64_t samples, bool first, std::vector<uint64_t> toggles,
                                           double low, double high);

private:
    double rate_ = 1.0;
    uint64_t samples_ = 0;
    bool logic_ = false;
    bool first_ = false;
    std::vector<uint64_t> toggles_;
    double low_ = 0.0, high_ = 0.0;
    std::vector<float> volts_;
};

// The parts, tested on their own: a sigrok samplerate ("1 MHz", "100 kHz", "8000"), in hertz, or 0.
double SigrokRate(const std::string& text);

}  // namespace sim
