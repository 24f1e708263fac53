// Real devices' captures (tests/signals: infrared remotes, a DHT11 sensor, UART, PWM) played as
// the board's input, sampled at the board's own sample times: the trigger's crossing finds every
// edge the board's samples show, on its slope, and the measurements of a frame agree with the
// capture's own edges at its full rate.
#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/frame_measures.h"
#include "display/measurements.h"
#include "display/pulse_measures.h"
#include "display/trigger_search.h"
#include "instrument/calibres.h"
#include "sim/playback.h"
#include "sim/signal.h"

namespace {

using display::TriggerSlope;

std::shared_ptr<const sim::Playback> Load(const std::string& file, const std::string& channel) {
    sim::PlaySpec source;
    source.Path = std::string(TARNVALE_SIGNALS_DIR) + "/" + file;
    source.Channel = channel;
    std::string error;
    auto p = sim::Playback::Load(source, &error);
    EXPECT_TRUE(p) << error;
    return p;
}

int64_t Ns(double seconds) {
    return int64_t(std::llround(seconds * 1e9));
}

// `n` board samples from `start` seconds on, `period` apart, as counts at `voltsPerCount`.
std::vector<uint8_t> Sample(const sim::Playback& p, double start, double period, int n, double voltsPerCount) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[size_t(i)] = sim::SampleCount(p.Volts(Ns(start + i * period)), voltsPerCount);
    return v;
}

// The moments the line changes, seen at the board's sample period over one pass.
std::vector<double> Changes(const sim::Playback& p, double period) {
    std::vector<double> changes;
    for (double t = period; t < p.Seconds(); t += period)
        if (p.Volts(Ns(t)) != p.Volts(Ns(t - period))) changes.push_back(t);
    return changes;
}

struct Capture {
    const char* Name;
    const char* File;
    const char* Channel;
    int TimeIndex;  // the calibre it is sampled at
};

// Logic lines at 0 and 3.3 V on "1.25 V": counts 128 and 213; the level halfway, the band +-5.
constexpr int kVolt = 2;
constexpr int kLevel = 170;

const Capture kCaptures[] = {
    {"NEC remote (active low)", "ir/nec/joy-it_sbc-irc01/joy_it_sbc_irc01_enter_no_repeat.sr", "IR", 2},
    {"RC-5 remote, a button held", "ir/rc-5/hama_8in1/vcr_philips_0082_button1_hold.sr", "IR Toy IRRX", 2},
    {"DHT11 exchange", "am230x/dht11/dht11_100khz.sr", "SDA", 2},
    {"UART 19200 8N1", "uart/counter/uart_count_19200_8n1.sr", "tx", 2},
    {"PWM from a sound card", "pwm/alsa_test/pwmtest_snippet.sr", "4", 0},
};

TEST(RealCaptures, EveryEdgeTheBoardSamplesShowIsACrossingOnItsSlope) {
    for (const Capture& c : kCaptures) {
        SCOPED_TRACE(c.Name);
        const auto p = Load(c.File, c.Channel);
        ASSERT_TRUE(p);
        const double period = kTimeCalibres[size_t(c.TimeIndex)].SecondsPerSample();
        const double span = 1024 * period;
        // Where the line moves, at the board's sample period: the blocks are asked around those
        // moments (a live line is asked at any moment; most of these are idle for long stretches).
        const std::vector<double> changes = Changes(*p, period);
        ASSERT_GE(changes.size(), 20u);
        int blocks = 0, withEdges = 0;
        for (int k = 0; k < 300; ++k) {
            // A block with the k-th of 300 changes somewhere in it, not always at the same place.
            const double place = std::fmod(k * 0.618034, 1.0);
            const double start = std::max(0.0, changes[changes.size() * size_t(k) / 300] - place * span);
            const std::vector<uint8_t> v = Sample(*p, start, period, 1024, kVoltCalibres[kVolt].VoltsPerCount);
            ++blocks;
            for (TriggerSlope slope : {TriggerSlope::Rising, TriggerSlope::Falling}) {
                // The first sample past an edge of this slope, as the samples show it: the sample
                // before on one side of the level, this one on the other. None in a block that stays
                // high or low.
                int want = -1;
                for (int i = 1; i <= 1022 && want < 0; ++i) {
                    const bool before = v[size_t(i - 1)] > kLevel, now = v[size_t(i)] > kLevel;
                    if (before != now && now == (slope == TriggerSlope::Rising)) want = i;
                }
                const display::TriggerPoint got =
                    display::FindTrigger(std::span<const uint8_t>(v), display::AnywhereInBlock({kLevel, 5, slope, 0}));
                ASSERT_EQ(got.Found ? got.Sample : -1, want) << "block at " << start << " s, slope " << int(slope);
                withEdges += want >= 0;
                // The screen's search at column 0: the first such edge whose 500 samples fit.
                const display::TriggerPoint shown =
                    display::FindTrigger(std::span<const uint8_t>(v), {kLevel, 5, slope, 0});
                if (want >= 0 && want <= 523) {
                    ASSERT_EQ(shown.Sample, want) << "block at " << start << " s";
                }
            }
        }
        // Every block holds an edge of one kind at least; most hold both.
        EXPECT_GT(withEdges, blocks);
    }
}

// The capture's own edges at its full rate between two moments: the rising edges' times, the
// time high over whole periods (from each rising edge to the falling one before the next rising
// edge), and the shortest stretch between two edges.
struct Truth {
    std::vector<double> Rising;
    double HighBetween = 0;
    double Shortest = 1e9;
    std::vector<double> Highs, Lows;  // the whole pulses' widths, each way
};
Truth EdgesAtFullRate(const sim::Playback& p, double from, double to) {
    Truth t;
    const double dt = 1.0 / p.SampleRate();
    bool high = p.Volts(Ns(from)) > 1.65;
    double last = -1, fell = -1;
    for (double s = from + dt; s < to; s += dt) {
        const bool now = p.Volts(Ns(s)) > 1.65;
        if (now == high) continue;
        if (last >= 0) {
            t.Shortest = std::min(t.Shortest, s - last);
            (now ? t.Lows : t.Highs).push_back(s - last);
        }
        last = s;
        if (now) {
            if (!t.Rising.empty() && fell > t.Rising.back()) t.HighBetween += fell - t.Rising.back();
            t.Rising.push_back(s);
        } else {
            fell = s;
        }
        high = now;
    }
    return t;
}

TEST(RealCaptures, AFramesFrequencyAndDutyAgreeWithTheCapturesEdges) {
    // The mean rate of rising edges and the share of time high over whole periods, as Mesures and
    // the log give them for the 500 samples shown, against the capture's own edges at its full
    // rate over the same moments. The PWM's period is 16 us (about 5.3 samples at "0.15 ms"); the
    // remotes' bits last 0.6 to 2.3 ms ("0.5 ms": 10 us a sample).
    const struct {
        const char* Name;
        const char* File;
        const char* Channel;
        int TimeIndex;
        bool Periodic;  // Période (the window's own readout) has a meaning
    } cases[] = {
        {"PWM", "pwm/alsa_test/pwmtest_snippet.sr", "4", 0, true},
        {"RC-5 remote", "ir/rc-5/hama_8in1/vcr_philips_0082_button1_hold.sr", "IR Toy IRRX", 2, false},
        {"NEC remote", "ir/nec/joy-it_sbc-irc01/joy_it_sbc_irc01_enter_no_repeat.sr", "IR", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto p = Load(c.File, c.Channel);
        ASSERT_TRUE(p);
        const double period = kTimeCalibres[size_t(c.TimeIndex)].SecondsPerSample();
        const double vpc = kVoltCalibres[kVolt].VoltsPerCount;
        const std::vector<double> changes = Changes(*p, period);
        ASSERT_GE(changes.size(), 20u);
        int measured = 0;
        for (int k = 0; k < 40; ++k) {
            const double start = std::max(0.0, changes[changes.size() * size_t(k) / 40] - 100 * period);
            SCOPED_TRACE(start);
            const std::vector<uint8_t> v = Sample(*p, start, period, 1024, vpc);
            const std::vector<uint8_t> shown(v.begin(), v.begin() + 500);
            const display::TimeMeasures m = display::MeasureCounts(shown, period, vpc);
            // Over the moments of the 500 samples: an edge after the last one is not shown.
            const Truth t = EdgesAtFullRate(*p, start, start + 499 * period + 0.5 / p->SampleRate());
            // Two rising edges at least, and no pulse or gap so short that the board's samples
            // could step over it (a sound card's PWM near 0 or 100 %, a remote's glitch).
            if (t.Rising.size() < 3 || t.Shortest < 2 * period) continue;
            ++measured;
            const double spanned = t.Rising.back() - t.Rising.front();
            const double frequency = double(t.Rising.size() - 1) / spanned;
            ASSERT_TRUE(m.FrequencyHz);
            // Each edge is placed within a sample: the span of whole periods is off by two at most.
            EXPECT_NEAR(*m.FrequencyHz, frequency, frequency * 2 * period / spanned);
            ASSERT_TRUE(m.DutyCycle);
            // The duty cycle's high time gains or loses up to a sample at each of its edges.
            const double periods = double(t.Rising.size() - 1);
            EXPECT_NEAR(*m.DutyCycle, t.HighBetween / spanned, 2 * std::sqrt(periods) * period / spanned + 0.01);
            if (!c.Periodic) continue;
            // Période: the window's own readout, whole samples of the frame.
            std::vector<double> d(v.begin(), v.end());
            const int samples = ::MeasurePeriod(d.data(), 1024, 1);
            EXPECT_NEAR(samples, 1.0 / frequency / period, 1.0) << "in samples";
        }
        EXPECT_GE(measured, 15);
    }
}

double MeanOf(const std::vector<double>& xs) {
    double sum = 0;
    for (double x : xs) sum += x;
    return sum / double(xs.size());
}

TEST(RealCaptures, PulseWidthsAndEdgesAgreeWithTheCapturesEdges) {
    // The PWM's pulses (16 us apart, "0.15 ms": 3 us a sample) and a DHT11's reply (50 us low
    // between bits 26 or 70 us high, "0.5 ms": 10 us a sample): the widths between 50 % crossings
    // and the edges counted, against the capture at its full rate over the same moments. Each
    // crossing is placed within a sample: a width within one sample of the truth.
    const struct {
        const char* Name;
        const char* File;
        const char* Channel;
        int TimeIndex;
    } cases[] = {
        {"PWM", "pwm/alsa_test/pwmtest_snippet.sr", "4", 0},
        {"DHT11", "am230x/dht11/dht11_100khz.sr", "SDA", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto p = Load(c.File, c.Channel);
        ASSERT_TRUE(p);
        const double period = kTimeCalibres[size_t(c.TimeIndex)].SecondsPerSample();
        const std::vector<double> changes = Changes(*p, period);
        int measured = 0;
        for (int k = 0; k < 100; ++k) {
            const double start = std::max(0.0, changes[changes.size() * size_t(k) / 100] - 100 * period);
            SCOPED_TRACE(start);
            const std::vector<uint8_t> v = Sample(*p, start, period, 500, kVoltCalibres[kVolt].VoltsPerCount);
            const Truth t = EdgesAtFullRate(*p, start, start + 499 * period + 0.5 / p->SampleRate());
            if (t.Highs.empty() || t.Lows.empty() || t.Shortest < 2 * period) continue;
            ++measured;
            const display::PulseMeasures m =
                display::MeasurePulses(std::vector<double>(v.begin(), v.end()), period, kVoltCalibres[kVolt].VoltsPerCount);
            ASSERT_TRUE(m.PositiveWidthS && m.NegativeWidthS);
            EXPECT_NEAR(*m.PositiveWidthS, MeanOf(t.Highs), period);
            EXPECT_NEAR(*m.NegativeWidthS, MeanOf(t.Lows), period);
            EXPECT_EQ(m.RisingEdges + m.FallingEdges, int(t.Highs.size() + t.Lows.size() + 1));
            // Logic lines: top and base at the two volts, edges between two samples at most.
            EXPECT_NEAR(*m.TopV, 3.3, 0.05);
            EXPECT_NEAR(*m.BaseV, 0.0, 0.05);
        }
        EXPECT_GE(measured, 10);
    }
}

}  // namespace
