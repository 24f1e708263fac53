// Pulse and transition measurements against signals whose answers are known: a trapezoid with
// known ramps, a 10 % overshoot and a 10 % preshoot; a train of pulses of known widths with edges
// between two samples; a flat frame; half a period.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "display/frame_measures.h"
#include "display/pulse_measures.h"

namespace {

using display::MeasurePulses;

constexpr double kSecondsPerSample = 1e-5;  // "0.5 ms"
constexpr double kVoltsPerCount = 0.1;

double Volts(double count) {
    return (count - 128) * kVoltsPerCount;
}

// Period 200: a rise from 60 to 200 over 10 samples (14 a sample), a top at 200 with one sample
// of 214 right after the rise (10 % of the amplitude over), a fall over 20 samples (7 a sample),
// a base at 60 with one sample of 46 right before the rise (10 % under).
double Trapezoid(int i) {
    const int phase = i % 200;
    if (phase <= 10) return 60 + 14 * phase;
    if (phase == 11) return 214;
    if (phase < 100) return 200;
    if (phase <= 120) return 200 - 7 * (phase - 100);
    if (phase == 199) return 46;
    return 60;
}

TEST(PulseMeasures, ATrapezoidsLevelsTransitionsWidthsAndAberrations) {
    std::vector<double> v;
    for (int i = 50; i < 1050; ++i) v.push_back(Trapezoid(i));  // five periods, from mid-top
    const display::PulseMeasures m = MeasurePulses(v, kSecondsPerSample, kVoltsPerCount);
    ASSERT_TRUE(m.TopV && m.BaseV && m.AmplitudeV);
    EXPECT_DOUBLE_EQ(*m.TopV, Volts(200));
    EXPECT_DOUBLE_EQ(*m.BaseV, Volts(60));
    EXPECT_DOUBLE_EQ(*m.AmplitudeV, 140 * kVoltsPerCount);
    // 10 to 90 %: 74 to 186, 8 samples of the rise, 16 of the fall.
    ASSERT_TRUE(m.RiseS && m.FallS);
    EXPECT_FALSE(m.RiseS->Below);
    EXPECT_NEAR(m.RiseS->Seconds, 8 * kSecondsPerSample, 1e-12);
    EXPECT_NEAR(m.FallS->Seconds, 16 * kSecondsPerSample, 1e-12);
    // 50 % (130) at phases 5 and 110.
    ASSERT_TRUE(m.PositiveWidthS && m.NegativeWidthS);
    EXPECT_NEAR(*m.PositiveWidthS, 105 * kSecondsPerSample, 1e-12);
    EXPECT_NEAR(*m.NegativeWidthS, 95 * kSecondsPerSample, 1e-12);
    ASSERT_TRUE(m.OvershootPct && m.PreshootPct);
    EXPECT_NEAR(*m.OvershootPct, 10.0, 1e-9);
    EXPECT_NEAR(*m.PreshootPct, 10.0, 1e-9);
    ASSERT_TRUE(m.PeriodS && m.FrequencyHz && m.Duty);
    EXPECT_NEAR(*m.PeriodS, 200 * kSecondsPerSample, 1e-12);
    EXPECT_NEAR(*m.FrequencyHz, 500.0, 1e-6);
    EXPECT_NEAR(*m.Duty, 105.0 / 200.0, 1e-9);
    EXPECT_EQ(m.RisingEdges, 5);
    EXPECT_EQ(m.FallingEdges, 5);
    // Over whole periods (four of them, from the first rise's 50 % crossing): the trapezoid's mean.
    double sum = 0;
    for (int i = 0; i < 200; ++i) sum += Volts(Trapezoid(i));
    ASSERT_TRUE(m.CycleMeanV && m.CycleRmsV);
    EXPECT_NEAR(*m.CycleMeanV, sum / 200, 1e-9);
}

TEST(PulseMeasures, PulsesWithEdgesBetweenTwoSamplesHaveTheirWidthsAndTransitionsBelowASample) {
    // High (180) for 20, 35 and 50 samples, low (70) for 60 between them, steps both ways.
    std::vector<double> v(40, 70);
    for (int width : {20, 35, 50}) {
        v.insert(v.end(), size_t(width), 180);
        v.insert(v.end(), 60, 70);
    }
    const display::PulseMeasures m = MeasurePulses(v, kSecondsPerSample, kVoltsPerCount);
    ASSERT_TRUE(m.PositiveWidthS);
    EXPECT_NEAR(*m.PositiveWidthS, 35 * kSecondsPerSample, 1e-12);
    EXPECT_NEAR(*m.NegativeWidthS, 60 * kSecondsPerSample, 1e-12);
    // "< 1 échantillon": no sample between 10 and 90 %, the bound is a sample's time, not 0.
    ASSERT_TRUE(m.RiseS && m.FallS);
    EXPECT_TRUE(m.RiseS->Below);
    EXPECT_TRUE(m.FallS->Below);
    EXPECT_NEAR(m.RiseS->Seconds, kSecondsPerSample, 1e-12);
    EXPECT_EQ(m.RisingEdges, 3);
    EXPECT_EQ(m.FallingEdges, 3);
    EXPECT_DOUBLE_EQ(*m.OvershootPct, 0.0);
    // Two whole periods (80 and 95 samples), high 20 and 35 of them.
    ASSERT_TRUE(m.Duty);
    EXPECT_NEAR(*m.Duty, 55.0 / 175.0, 1e-9);
}

TEST(PulseMeasures, NothingIsGuessedWhereTheFrameHoldsNoValue) {
    // A flat frame, and one within the least swing: no levels, no transitions.
    for (const std::vector<double>& flat : {std::vector<double>(500, 127), std::vector<double>(500, 128)}) {
        const display::PulseMeasures m = MeasurePulses(flat, kSecondsPerSample, kVoltsPerCount);
        EXPECT_FALSE(m.TopV || m.BaseV || m.AmplitudeV || m.RiseS || m.FallS || m.PositiveWidthS || m.OvershootPct ||
                     m.PeriodS || m.Duty);
        EXPECT_EQ(m.RisingEdges + m.FallingEdges, 0);
    }
    // Half a period: one rise. Its levels and its rise time; no width, period or duty.
    std::vector<double> half(250, 60);
    for (int i = 0; i < 10; ++i) half.push_back(60 + 14 * i);
    half.insert(half.end(), 240, 200);
    const display::PulseMeasures m = MeasurePulses(half, kSecondsPerSample, kVoltsPerCount);
    EXPECT_TRUE(m.AmplitudeV);
    ASSERT_TRUE(m.RiseS);
    EXPECT_FALSE(m.FallS);
    EXPECT_FALSE(m.PositiveWidthS || m.NegativeWidthS || m.PeriodS || m.FrequencyHz || m.Duty || m.CycleMeanV);
    EXPECT_EQ(m.RisingEdges, 1);
    EXPECT_EQ(m.FallingEdges, 0);
}

TEST(PulseMeasures, TheFramesMeasuresCarryThem) {
    // What Mesures, the log and the server read: the frame's measurements with the pulse ones.
    std::vector<uint8_t> v;
    for (int i = 50; i < 550; ++i) v.push_back(uint8_t(Trapezoid(i)));
    const display::TimeMeasures m = display::MeasureCounts(v, kSecondsPerSample, kVoltsPerCount);
    ASSERT_TRUE(m.Pulse.RiseS);
    EXPECT_NEAR(m.Pulse.RiseS->Seconds, 8 * kSecondsPerSample, 1e-12);
    EXPECT_EQ(m.Pulse.RisingEdges, 2);
}

}  // namespace

namespace {

// Between the cursors: the snapshot's gate is all Mesures, its log and the server measure.
TEST(PulseMeasures, CursorsAroundOnePulseOfATrainGiveThatPulsesWidth) {
    // High (180) for 20, 35 and 50 samples from columns 40, 120 and 215, low (70) elsewhere.
    display::FrameSnapshot s;
    s.Samples.fill(70);
    for (const auto& [at, width] : {std::pair{40, 20}, {120, 35}, {215, 50}})
        for (int i = at; i < at + width; ++i) s.Samples[size_t(i)] = 180;
    s.First = 0;
    s.SecondsPerSample = kSecondsPerSample;
    s.VoltsPerCount = kVoltsPerCount;
    const struct {
        const char* Name;
        int First, Last;  // the cursors' columns; -1: not placed
        double Width;     // samples
        int Edges;
    } cases[] = {
        {"none: the whole screen", -1, -1, 35, 6},
        {"around the first", 30, 70, 20, 2},
        {"around the second", 100, 170, 35, 2},
        {"around the third", 200, 300, 50, 2},
        {"around the first two", 30, 170, 27.5, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        s.GateFirst = c.First;
        s.GateLast = c.Last;
        const display::TimeMeasures m = display::MeasureShown(s);
        ASSERT_TRUE(m.Pulse.PositiveWidthS);
        EXPECT_NEAR(*m.Pulse.PositiveWidthS, c.Width * kSecondsPerSample, 1e-12);
        EXPECT_EQ(m.Pulse.RisingEdges + m.Pulse.FallingEdges, c.Edges);
        if (c.First >= 0) {
            EXPECT_NEAR(*display::GateSeconds(s), (c.Last - c.First) * kSecondsPerSample, 1e-12);
        }
    }
    s.GateFirst = s.GateLast = -1;
    EXPECT_FALSE(display::GateSeconds(s));
}

}  // namespace
