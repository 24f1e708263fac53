// What leaves the program from the frame on the screen: its snapshot, its measurements and its
// CSV text.
#include <charconv>
#include <clocale>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/frame_csv.h"
#include "display/frame_measures.h"
#include "display/frame_snapshot.h"
#include "platform/number_format.h"
#include "tests/display/display_fixture.h"

using display::FrameSnapshot;

namespace {

// Board counts of a waveform sampled every `dt` seconds: 128 + volts / perCount, rounded and
// kept to 0..255, as the board gives them.
enum class Shape { Sine, Square };
std::array<uint8_t, kScreenSamples> Sampled(Shape shape, double hz, double volts, double duty, double dt, double perCount,
                                            double phase = 0.1) {
    std::array<uint8_t, kScreenSamples> out{};
    for (int i = 0; i < kScreenSamples; ++i) {
        const double cycles = hz * i * dt + phase;
        const double frac = cycles - std::floor(cycles);
        const double v = shape == Shape::Sine ? volts * std::sin(2 * M_PI * cycles) : (frac < duty ? volts : -volts);
        out[size_t(i)] = uint8_t(std::clamp(std::lround(128 + v / perCount), 0L, 255L));
    }
    return out;
}

FrameSnapshot Snapshot(const std::array<uint8_t, kScreenSamples>& samples, int time, int volt, bool spectrum = false) {
    FrameSnapshot s;
    s.Samples = samples;
    s.TimeIndex = time;
    s.VoltIndex = volt;
    s.SecondsPerSample = 2 * kTimeCalibres[size_t(time)].HalfPixelPeriod;
    s.VoltsPerCount = kVoltCalibres[size_t(volt)].VoltsPerCount;
    s.Spectrum = spectrum;
    s.First = 0;
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<double> Fields(const std::string& line) {
    std::vector<double> out;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        double v = 0;
        const auto r = std::from_chars(p, end, v);
        EXPECT_EQ(r.ec, std::errc()) << line;
        out.push_back(v);
        p = r.ptr + (r.ptr < end ? 1 : 0);
        if (r.ec != std::errc()) break;
    }
    return out;
}

}  // namespace

TEST(FrameMeasures, SinesAndSquaresWithinTheSamplingsResolution) {
    struct Case {
        const char* what;
        Shape shape;
        double hz, volts, duty;
        int time, volt;
    } cases[] = {
        {"1 kHz sine, 3 V, at 0.5 ms and 1.25 V", Shape::Sine, 1000, 3, 0.5, 2, 2},
        {"1 kHz sine, 1 V, at 0.25 ms and 312 mV", Shape::Sine, 1000, 1, 0.5, 1, 4},
        {"250 Hz square, 1.5 V, at 2.5 ms and 1.25 V", Shape::Square, 250, 1.5, 0.5, 4, 2},
        {"3.3 kHz square, 2 V, a quarter high, at 0.15 ms and 2.5 V", Shape::Square, 3300, 2, 0.25, 0, 1},
        {"40 Hz square, 4 V, three quarters high, at 10 ms and 5 V", Shape::Square, 40, 4, 0.75, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double dt = 2 * kTimeCalibres[size_t(c.time)].HalfPixelPeriod;
        const double q = kVoltCalibres[size_t(c.volt)].VoltsPerCount;
        const auto m = display::MeasureShown(Snapshot(Sampled(c.shape, c.hz, c.volts, c.duty, dt, q), c.time, c.volt));
        const double samplesPerPeriod = 1 / (c.hz * dt);
        const double periodsShown = kScreenWidth / samplesPerPeriod;
        ASSERT_TRUE(m.FrequencyHz.has_value());
        // Edges are placed to a sample at worst, over at least one whole period.
        EXPECT_NEAR(*m.FrequencyHz, c.hz, c.hz / (samplesPerPeriod * std::floor(periodsShown - 1)));
        EXPECT_NEAR(m.PeakToPeakV, 2 * c.volts, 2 * q);
        // Mean and RMS over a part of a period more or less than whole ones.
        const double rms = c.shape == Shape::Sine ? c.volts / std::sqrt(2.0) : c.volts;
        EXPECT_NEAR(m.RmsV, rms, rms * 0.05 + q);
        const double mean = c.shape == Shape::Sine ? 0.0 : c.volts * (2 * c.duty - 1);
        EXPECT_NEAR(m.MeanV, mean, c.volts / periodsShown + q);
        ASSERT_TRUE(m.DutyCycle.has_value());
        EXPECT_NEAR(*m.DutyCycle, c.duty, 1.0 / samplesPerPeriod + 0.01);
    }
}

TEST(FrameMeasures, NoPeriodOnTheScreenMeansNoFrequencyAndNoDuty) {
    const double dt = 2 * kTimeCalibres[2].HalfPixelPeriod;
    const double q = kVoltCalibres[2].VoltsPerCount;
    struct Case {
        const char* what;
        std::array<uint8_t, kScreenSamples> samples;
    } cases[] = {
        {"flat", Sampled(Shape::Square, 0, 0, 0.5, dt, q)},
        {"under one period shown", Sampled(Shape::Sine, 150, 3, 0.5, dt, q)},
        {"a swing of 3 counts", Sampled(Shape::Sine, 1000, 1.5 * q, 0.5, dt, q)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = display::MeasureShown(Snapshot(c.samples, 2, 2));
        EXPECT_FALSE(m.FrequencyHz.has_value());
        EXPECT_FALSE(m.DutyCycle.has_value());
    }
}

// At the rolling calibres a sample is taken when it is asked for: a machine that stalls between
// two requests leaves a hole in the samples, where the signal went on unseen. Periods are counted
// between the holes, never across one (across them a 20 Hz square read 17 Hz).
TEST(FrameMeasures, SamplesTakenOneARequestAreMeasuredBetweenTheHolesAStallLeft) {
    struct Hole {
        size_t after;   // the sample before it
        double extraS;  // beyond the usual spacing
    };
    struct Case {
        const char* what;
        double hz, duty, spacingS;
        std::vector<Hole> holes;
        double tolerance;  // Hz
    } cases[] = {
        {"20 Hz square, no hole", 20, 0.5, 0.003, {}, 0.2},
        {"20 Hz square, two stalls of 125 ms and some of 30 ms", 20, 0.5, 0.003,
         {{148, 0.125}, {150, 0.03}, {152, 0.03}, {175, 0.131}, {300, 0.03}}, 0.2},
        {"20 Hz square a quarter high, a stall of 400 ms before its first edge", 20, 0.25, 0.003, {{2, 0.4}}, 0.2},
        {"0.2 Hz square at 20 ms a sample, a stall of 100 ms that hid none of it", 0.2, 0.5, 0.02, {{240, 0.1}}, 0.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> times;
        std::vector<uint8_t> counts;
        double t = 0.0;
        for (size_t k = 0; k < size_t(kScreenWidth); ++k) {
            // The usual spacing, a little uneven, as requests come.
            t += c.spacingS * (k % 3 == 0 ? 1.1 : 0.95);
            for (const Hole& h : c.holes)
                if (h.after + 1 == k) t += h.extraS;
            times.push_back(t);
            const double phase = t * c.hz - std::floor(t * c.hz);
            counts.push_back(phase < c.duty ? 188 : 68);
        }
        const auto m = display::MeasureCounts(counts, 0.002, 0.02, times);
        ASSERT_TRUE(m.FrequencyHz.has_value());
        EXPECT_NEAR(*m.FrequencyHz, c.hz, c.tolerance);
        ASSERT_TRUE(m.DutyCycle.has_value());
        EXPECT_NEAR(*m.DutyCycle, c.duty, 0.05);
    }
}

TEST(FrameMeasures, TheStrongestSpectralLineIsTheSinesFrequencyAndAmplitude) {
    // 1 kHz at "0.5 ms" (10 us a sample) falls on line 5.12 of 512 points: line 5, 195.3 Hz apart.
    const int time = 2, volt = 2;
    const double dt = 2 * kTimeCalibres[time].HalfPixelPeriod, q = kVoltCalibres[volt].VoltsPerCount;
    const double lineHz = 1 / (display::kSpectrumSamples * dt);
    for (int line : {5, 40, 200}) {
        SCOPED_TRACE(line);
        const auto s = Snapshot(Sampled(Shape::Sine, line * lineHz, 2.5, 0.5, dt, q), time, volt, true);
        const auto lines = display::SpectrumLines(s);
        ASSERT_EQ(lines.size(), size_t(kScreenWidth / 2));
        EXPECT_DOUBLE_EQ(lines[1].FrequencyHz, lineHz);
        EXPECT_NEAR(lines[0].Magnitude, 0.0, q) << "a sine has no mean";
        const auto best = display::StrongestLine(lines);
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->Index, line);
        EXPECT_NEAR(best->FrequencyHz, line * lineHz, 0.01 * lineHz);
        EXPECT_DOUBLE_EQ(best->SpacingHz, lineHz);
        EXPECT_NEAR(best->Magnitude, 2.5, 0.02 * 2.5);
    }
    // Between two lines: 1 kHz is line 5.12, and the others no line at all. Read within a
    // twentieth of the spacing, where the nearest line is up to half of it away.
    for (double hz : {1000.0, 1234.5, 7777.0, 23456.0}) {
        SCOPED_TRACE(hz);
        const auto best = display::StrongestLine(display::SpectrumLines(
            Snapshot(Sampled(Shape::Sine, hz, 2.5, 0.5, dt, q), time, volt, true)));
        ASSERT_TRUE(best.has_value());
        EXPECT_NEAR(best->FrequencyHz, hz, lineHz / 20);
    }
    EXPECT_FALSE(display::StrongestLine(display::SpectrumLines(Snapshot({}, time, volt, true))));
}

TEST(FrameCsv, TimeViewRowsAreTheShownSamplesWithTimesAndVoltsInTheCLocale) {
    // The user's separator is a comma, and so is the C library's if it can be: the file keeps '.'.
    platform::SetDecimalSeparator(",");
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string keep = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    auto s = Snapshot(Sampled(Shape::Sine, 1000, 3, 0.5, 1e-5, 0.039), 2, 2);
    s.First = 37;
    s.TriggerPosition = 100;
    s.TriggerArmed = true;
    const auto lines = Lines(display::FrameCsv(s));
    std::setlocale(LC_NUMERIC, keep.c_str());
    platform::SetDecimalSeparator(".");

    ASSERT_EQ(lines.size(), size_t(display::kCsvHeaderLines + 1 + kScreenWidth));
    for (int i = 0; i < display::kCsvHeaderLines; ++i) EXPECT_EQ(lines[size_t(i)].rfind("# ", 0), 0u) << lines[size_t(i)];
    const std::string header = [&] {
        std::string h;
        for (int i = 0; i < display::kCsvHeaderLines; ++i) h += lines[size_t(i)] + "\n";
        return h;
    }();
    for (const char* expected : {"vue temporelle", "calibre de temps : 0.5 ms", "calibre de tension : 1.25 V",
                                 "secondes par échantillon : 1e-05", "volts par unité : 0.039",
                                 "niveau de déclenchement : 1.092 V (unité 156)", "armé", "échantillons 37 à 536"})
        EXPECT_NE(header.find(expected), std::string::npos) << expected << " missing from\n" << header;
    EXPECT_EQ(lines[size_t(display::kCsvHeaderLines)], "index,time_s,volts,count");
    for (int i = 0; i < kScreenWidth; ++i) {
        const auto f = Fields(lines[size_t(display::kCsvHeaderLines + 1 + i)]);
        ASSERT_EQ(f.size(), 4u);
        const int count = s.Samples[size_t(37 + i)];
        EXPECT_EQ(f[0], i);
        EXPECT_DOUBLE_EQ(f[1], i * 1e-5);
        EXPECT_NEAR(f[2], (count - 128) * 0.039, 1e-9);
        EXPECT_EQ(f[3], count);
    }
}

// The file says the level the board is sent: at the top of the scroll bar the screen's line is
// above every sample (256), but the board is sent its highest level, 255.
TEST(FrameCsv, TheTriggerLevelLineSaysTheLevelTheBoardIsSent) {
    const struct {
        int position;
        const char* line;
    } cases[] = {
        {0, "niveau de déclenchement : 4.953 V (unité 255)"},
        {1, "niveau de déclenchement : 4.953 V (unité 255)"},
        {2, "niveau de déclenchement : 4.914 V (unité 254)"},
        {128, "niveau de déclenchement : 0 V (unité 128)"},
        {255, "niveau de déclenchement : -4.953 V (unité 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        auto s = Snapshot(Sampled(Shape::Sine, 1000, 3, 0.5, 1e-5, 0.039), 2, 2);
        s.TriggerPosition = c.position;
        const std::string text = display::FrameCsv(s);
        EXPECT_NE(text.find(c.line), std::string::npos) << text.substr(0, 600);
    }
}

TEST(FrameCsv, SpectrumViewRowsAreTheShownLines) {
    const auto s = Snapshot(Sampled(Shape::Sine, 1000, 3, 0.5, 1e-5, 0.039), 2, 2, true);
    const auto lines = Lines(display::FrameCsv(s));
    ASSERT_EQ(lines.size(), size_t(display::kCsvHeaderLines + 1 + kScreenWidth / 2));
    EXPECT_NE(lines[0].find("vue spectre"), std::string::npos);
    EXPECT_EQ(lines[size_t(display::kCsvHeaderLines)], "index,frequency_hz,magnitude");
    const auto expected = display::SpectrumLines(s);
    for (size_t k = 0; k < expected.size(); ++k) {
        const auto f = Fields(lines[size_t(display::kCsvHeaderLines) + 1 + k]);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0], double(k));
        EXPECT_NEAR(f[1], k / (512 * 1e-5), 1e-6 * (1 + f[1]));
        EXPECT_NEAR(f[2], expected[k].Magnitude, 1e-8 * (1 + f[2]));
    }
}

// The snapshot is what the time view draws: each column's trace point is its row's count.
TEST_F(DisplayTest, TheSnapshotHoldsTheSamplesTheTimeViewDraws) {
    for (int position : {127, 110, 150}) {
        SCOPED_TRACE(position);
        const auto wave = Sampled(Shape::Sine, 1000, 3, 0.5, 1e-5, 0.039, 0.37);
        SetFrame(std::vector<int>(wave.begin(), wave.end()));
        f.TriggerPosition = position;
        f.TimeIndex = 2;
        f.VoltIndex = 2;
        Refresh();
        const auto s = display::TakeSnapshot(f);
        ASSERT_TRUE(s.has_value());
        EXPECT_GT(s->First, 0) << "this frame has a trigger point past its start";
        // Every segment of the trace starts on its column's point; the last point ends one
        // and is not drawn; the trigger line is drawn over the trace.
        const uint32_t trace = f.TracePen.Rgb();
        for (int x = 0; x + 1 < kScreenWidth; ++x) {
            const int row = 276 - s->Shown()[size_t(x)];
            if (row == position + kScreenTop) continue;
            ASSERT_EQ(At(kScreenLeft + x, row), trace) << "column " << x;
        }
    }
}

TEST_F(DisplayTest, NoSnapshotOnceTheInstrumentHasLetGoOfItsBuffers) {
    f.ScreenBuffer.reset();
    EXPECT_FALSE(display::TakeSnapshot(f).has_value());
}
