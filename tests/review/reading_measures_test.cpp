// A recording read back, zoomed out: Mesures reads every sample the screen shows (one a column
// would be an alias), never counts a period across the board's turnaround between two blocks,
// and beyond what it can read at each picture keeps exact levels and gives no frequency; a
// reference kept from it is drawn at the file's own scales.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "display/comparison.h"
#include "display/frame_measures.h"
#include "display/frame_snapshot.h"
#include "display/reference_trace.h"
#include "review/recording_view.h"
#include "tests/display/display_fixture.h"

namespace {

constexpr double kSpacing = 1e-5;
constexpr double kVolts = 0.0781;

// A sine of `hz` sampled every 10 µs, blocks of 1024 samples `turnaround` seconds apart.
interchange::TRecordedRun SineRun(size_t n, double hz, double turnaround = 0, double amplitude = 90) {
    interchange::TRecordedRun r;
    r.TimeIndex = 2;
    r.VoltIndex = 1;
    r.SecondsPerSample = kSpacing;
    r.VoltsPerCount = kVolts;
    r.Counts.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t block = i / 1024;
        const double t = double(i) * kSpacing + double(block) * turnaround;
        r.Counts[i] = uint8_t(std::lround(128 + amplitude * std::sin(2 * M_PI * hz * t)));
        if (i % 1024 == 0) {
            r.BlockStarts.push_back(i);
            r.BlockSeconds.push_back(t);
        }
    }
    return r;
}

std::shared_ptr<review::TRecordingView> View(interchange::TRecordedRun run) {
    interchange::TRecording rec;
    rec.Path = "/tmp/essai.csv";
    rec.Runs.push_back(std::move(run));
    return std::make_shared<review::TRecordingView>(std::move(rec));
}

}  // namespace

class ReadingMeasuresTest : public DisplayTest {
protected:
    display::TimeMeasures Measured(const std::shared_ptr<review::TRecordingView>& view) {
        f.Reading = view;
        const auto s = display::TakeSnapshot(f);
        EXPECT_TRUE(s && s->Reading);
        return s ? display::MeasureShown(*s) : display::TimeMeasures{};
    }
};

TEST_F(ReadingMeasuresTest, ZoomedOutTheFrequencyIsTheSignalsNotAnAliasOfOneSampleAColumn) {
    // 1 kHz, 100 samples a period; at 64 samples a column, one a column would read 562.5 Hz.
    auto view = View(SineRun(400'000, 1000));
    for (uint64_t zoom : {2u, 64u, 300u}) {
        view->SetZoom(zoom, 0);
        view->Pan(-1'000'000);
        const auto m = Measured(view);
        ASSERT_TRUE(m.FrequencyHz) << "zoom " << zoom;
        EXPECT_NEAR(*m.FrequencyHz, 1000, 1) << "zoom " << zoom;
        ASSERT_TRUE(m.DutyCycle);
        EXPECT_NEAR(*m.DutyCycle, 0.5, 0.02);
        EXPECT_NEAR(m.MeanV, 0, 2 * kVolts);
        EXPECT_NEAR(m.RmsV, 90 * kVolts / std::sqrt(2.0), 2 * kVolts);
        EXPECT_NEAR(m.PeakToPeakV, 180 * kVolts, 1e-9);
    }
}

TEST_F(ReadingMeasuresTest, NoPeriodIsCountedAcrossTheTurnaroundBetweenTwoBlocks) {
    // 2.55 ms between blocks: the sine jumps by half a period at each; a count across them would be
    // some 5 % off.
    auto view = View(SineRun(200 * 1024, 1000, 2.55e-3));
    view->SetZoom(16, 0);
    view->Pan(-1'000'000);
    const auto m = Measured(view);
    ASSERT_TRUE(m.FrequencyHz);
    EXPECT_NEAR(*m.FrequencyHz, 1000, 2);
}

TEST_F(ReadingMeasuresTest, BeyondWhatCanBeReadAtEachPictureTheLevelsStayExactAndNoFrequencyIsGiven) {
    auto run = SineRun(3'000'000, 1000);
    run.Counts[2'500'000] = 255;  // a one-sample glitch
    run.Counts[10] = 1;
    double sum = 0, squares = 0;
    for (uint8_t c : run.Counts) {
        sum += (c - 128.0) * kVolts;
        squares += (c - 128.0) * kVolts * (c - 128.0) * kVolts;
    }
    const double n = double(run.Counts.size());
    auto view = View(std::move(run));
    ASSERT_GT(view->Zoom(), 1u);  // the whole recording on the screen
    const auto m = Measured(view);
    EXPECT_FALSE(m.FrequencyHz);
    EXPECT_FALSE(m.DutyCycle);
    EXPECT_NEAR(m.MeanV, sum / n, 1e-9);
    EXPECT_NEAR(m.RmsV, std::sqrt(squares / n), 1e-9);
    EXPECT_DOUBLE_EQ(m.MaxV, 127 * kVolts);
    EXPECT_DOUBLE_EQ(m.MinV, -127 * kVolts);
    EXPECT_DOUBLE_EQ(m.PeakToPeakV, 254 * kVolts);
}

TEST_F(ReadingMeasuresTest, AReferenceKeptFromARecordingIsDrawnAtTheFilesScales) {
    // A spacing no calibre has ("0.5 ms" is 10 µs) and a volts a count of none either, while the
    // boxes show "2.5 ms" and "625 mV".
    auto run = SineRun(20'000, 1000, 0, 70);
    run.SecondsPerSample = 1.7e-5;
    run.VoltsPerCount = 0.05;
    f.TimeIndex = 5;
    f.VoltIndex = 3;
    auto view = View(std::move(run));
    view->SetZoom(1, 0);
    view->Pan(-1'000'000);
    view->Pan(123);
    f.Reading = view;
    const auto s = display::TakeSnapshot(f);
    ASSERT_TRUE(s);
    const auto kept = display::KeepShown(*s, "essai");
    // At the file's own scales it comes back sample for sample.
    const std::vector<double> columns = display::ReferenceColumnsAt(kept, 1.7e-5, 0.05);
    ASSERT_EQ(columns.size(), 500u);
    for (size_t x = 0; x < columns.size(); ++x) ASSERT_EQ(columns[x], s->Samples[x]) << x;
    // And on the screen it lies under the trace, column for column: no grey shows.
    display::SetReference(f, kept);
    Refresh();
    int grey = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 500; ++x)
            if (Picture().pixel(x, y) == display::kReferencePen.Rgb()) ++grey;
    EXPECT_EQ(grey, 0);
}
