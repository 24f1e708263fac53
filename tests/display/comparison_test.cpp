// Comparing frames on the screen: the reference trace (kept, saved, read back, refused, drawn
// at other calibres), the running average and the statistics of the measurements.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/comparison.h"
#include "display/frame_csv.h"
#include "display/measure_statistics.h"
#include "display/reference_trace.h"
#include "tests/display/display_fixture.h"

using display::ReferenceTrace;

namespace {

constexpr int kFast = 3;  // "1 ms": whole blocks of 1024 samples

// A frame whose values stay within 30..200, so that it never touches rows 20 and 21.
std::vector<int> Wavy(double phase = 0.0) {
    std::vector<int> v(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) v[size_t(i)] = 115 + int(std::lround(80 * std::sin(i / 23.0 + phase)));
    return v;
}

class Comparing : public DisplayTest {
protected:
    Comparing() {
        f.TimeIndex = kFast;
        f.VoltIndex = 0;
    }
    display::FrameSnapshot Snapshot() {
        auto s = display::TakeSnapshot(f);
        EXPECT_TRUE(s.has_value());
        return s.value_or(display::FrameSnapshot{});
    }
    ReferenceTrace Read(const std::string& csv) {
        auto r = display::ReadReferenceCsv(csv, "trame.csv");
        EXPECT_TRUE(r.Trace.has_value()) << r.Reason;
        return r.Trace.value_or(ReferenceTrace{});
    }
};

}  // namespace

// Save the frame as CSV, read it back as the reference: drawn, its pixels are the frame's own.
TEST_F(Comparing, AReferenceReadFromTheFramesCsvDrawsExactlyTheFramesPixels) {
    f.TriggerPosition = 0;  // trigger line on row 20, above everything; no trigger point: index 0
    SetFrame(Wavy());
    Refresh();
    const auto frame = Lit(f.TracePen.Rgb());
    ASSERT_GT(frame.size(), size_t(kScreenWidth));
    const std::string csv = display::FrameCsv(Snapshot());
    display::SetReference(f, Read(csv));

    SetFlatFrame(255);  // the live trace now lies on row 21, clear of the reference
    Refresh();
    EXPECT_EQ(Lit(display::kReferencePen.Rgb()), frame);
    // Under the trace and the trigger line, over the grid.
    EXPECT_EQ(At(43, 21), f.TracePen.Rgb());
    EXPECT_EQ(At(93, 30), f.GridPen.Rgb());
    // The same frame live again: its trace covers the reference wholly.
    SetFrame(Wavy());
    Refresh();
    EXPECT_TRUE(Lit(display::kReferencePen.Rgb()).empty());
    EXPECT_EQ(Lit(f.TracePen.Rgb()), frame);

    // Kept from the screen, saved and read again: the same counts each way round.
    SetFrame(Wavy(1.3));
    const auto kept = display::KeepShown(Snapshot(), "gardée");
    const auto again = Read(display::FrameCsv(Snapshot()));
    EXPECT_EQ(again.Counts, kept.Counts);
    EXPECT_EQ(again.TimeIndex, kFast);
    EXPECT_EQ(again.VoltIndex, 0);
    EXPECT_EQ(again.Name, "trame.csv");
}

TEST_F(Comparing, WithoutReferenceOrAverageThePixelsAreThoseOfBefore) {
    SetFrame(Wavy(2.0));
    const auto other = display::KeepShown(Snapshot(), "x");
    SetFrame(Wavy());
    Refresh();  // the instrument has no comparison at all yet
    const QImage before = Picture().copy();
    // One that held a reference and an average and let go of both.
    display::SetReference(f, other);
    display::SetAveraging(f, 16);
    Refresh();
    EXPECT_FALSE(SamePicture(Picture(), before)) << "the reference and the average show";
    display::SetReference(f, std::nullopt);
    display::SetAveraging(f, 0);
    Refresh();
    EXPECT_TRUE(SamePicture(Picture(), before));
    EXPECT_FALSE(Snapshot().Averaged());
}

TEST_F(Comparing, AReferenceOfOtherCalibresIsDrawnInItsOwnTimeAndVoltsConverted) {
    ReferenceTrace r;
    r.TimeIndex = 3;  // "1 ms": 20 us a column
    r.VoltIndex = 0;  // "5 V": 0.1562 V a count
    for (int i = 0; i < kScreenWidth; ++i) r.Counts.push_back(100 + i % 50);
    struct Case {
        const char* what;
        int time, volt;
        size_t columns;
        std::vector<std::pair<int, double>> at;  // column, count
    } cases[] = {
        {"the same calibres", 3, 0, 500, {{0, 100}, {7, 107}, {499, 149}}},
        {"2.5 ms: 2.5 of its columns a column; it ends at column 199", 4, 0, 200, {{2, 105}, {1, 102.5}, {199, 147.5}}},
        {"0.5 ms: half a column a column, between them the line's middle", 2, 0, 500, {{4, 102}, {5, 102.5}, {499, 124.5}}},
        {"2.5 V: twice as tall about 0 V", 3, 1, 500, {{0, 72}, {30, 132}, {49, 170}}},
        {"625 mV: eight times as tall, kept on the screen", 3, 3, 500, {{0, 0}, {28, 128}, {49, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto v = display::ReferenceColumns(r, c.time, c.volt);
        ASSERT_EQ(v.size(), c.columns);
        for (const auto& [x, count] : c.at) EXPECT_DOUBLE_EQ(v[size_t(x)], count) << "column " << x;
    }
}

TEST(ReferenceCsv, FilesThatAreNoTimeFrameOfOursAreRefusedWithTheReason) {
    const auto frame = [](int time = 3, int volt = 0, bool spectrum = false) {
        display::FrameSnapshot s;
        for (int i = 0; i < kScreenSamples; ++i) s.Samples[size_t(i)] = uint8_t(100 + i % 40);
        s.TimeIndex = time;
        s.VoltIndex = volt;
        s.SecondsPerSample = 2 * kTimeCalibres[size_t(time)].HalfPixelPeriod;
        s.VoltsPerCount = kVoltCalibres[size_t(volt)].VoltsPerCount;
        s.Spectrum = spectrum;
        return display::FrameCsv(s);
    };
    const std::string good = frame();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const auto withoutLine = [&](const std::string& start) {
        const size_t at = good.find(start);
        return good.substr(0, at) + good.substr(good.find('\n', at) + 1);
    };
    const size_t rows = good.find("index,time_s,volts,count\n") + 25;
    const size_t row3At = good.find("\n3,") + 1;
    const std::string row3 = good.substr(row3At, good.find('\n', row3At) - row3At);  // 3,6e-05,<volts>,103
    const std::string row3Head = row3.substr(0, row3.find(',', 2) + 1);              // 3,6e-05,
    std::string longer = good;
    longer += "500,0.01,0,128\n";
    std::string headerOnly = good.substr(0, rows);
    std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "vide"},
        {"a picture", binary, "pas une trame enregistrée par Tarnvale"},
        {"someone else's CSV", "time,volts\n0,1\n", "pas une trame enregistrée par Tarnvale"},
        {"our CSV with its header cut away", good.substr(rows - 25), "pas une trame enregistrée par Tarnvale"},
        {"a spectrum", frame(3, 0, true), "vue spectre"},
        {"no time calibre", withoutLine("# calibre de temps"), "calibre de temps"},
        {"an unknown volt calibre", replaced("calibre de tension : 5 V", "calibre de tension : 7 V"),
         "Calibre de tension inconnu"},
        {"no line of columns", replaced("index,time_s,volts,count\n", ""), "index,time_s,volts,count"},
        {"a row of words", replaced("\n3,", "\ntrois,"), "Ligne 14"},
        {"a row of five fields", replaced("\n" + row3 + "\n", "\n" + row3 + ",1\n"), "Ligne 14"},
        {"a row left out", replaced("\n" + row3 + "\n", "\n"), "l'index devrait être 3"},
        {"a count off the board's range", replaced("\n" + row3 + "\n", "\n" + row3Head + "19.9936,256\n"),
         "hors de 0 à 255"},
        {"volts that are not the count's", replaced("\n" + row3 + "\n", "\n" + row3Head + "-3.5,103\n"),
         "ne correspond pas"},
        {"more rows than columns", longer, "plus de 500 lignes"},
        {"no rows", headerOnly, "aucune ligne"},
        {"too large", std::string(display::kMaxReferenceFileBytes + 1, '#'), "trop grand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = display::ReadReferenceCsv(c.text, "f.csv");
        EXPECT_FALSE(r.Trace.has_value());
        EXPECT_NE(r.Reason.find(c.reason), std::string::npos) << r.Reason;
    }
    // What an editor may do to the file and still leave it ours.
    std::string crlf;
    for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    for (const std::string& text : {good, crlf, "\xEF\xBB\xBF" + good, good.substr(0, good.size() - 1),
                                    frame(9, 5)}) {
        const auto r = display::ReadReferenceCsv(text, "f.csv");
        ASSERT_TRUE(r.Trace.has_value()) << r.Reason;
        EXPECT_EQ(r.Trace->Counts.size(), size_t(kScreenWidth));
        EXPECT_EQ(r.Trace->Counts[3], 103);
    }
    EXPECT_EQ(display::ReadReferenceCsv(frame(9, 5), "").Trace->TimeIndex, 9);
}

// ---- averaging

TEST_F(Comparing, AveragingANoisySignalCutsItsNoiseBySquareRootN) {
    // The trigger level above the signal: every frame is shown from sample 0, so that the
    // columns line up without a trigger search in the way.
    f.TriggerPosition = 0;
    std::mt19937 random(20);
    std::normal_distribution<double> noise(0.0, 8.0);
    std::vector<double> clean(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) clean[size_t(i)] = 128 + 60 * std::sin(i / 17.0);
    const auto noisy = [&] {
        std::vector<int> v(kScreenSamples);
        for (int i = 0; i < kScreenSamples; ++i) v[size_t(i)] = int(std::lround(clean[size_t(i)] + noise(random)));
        return v;
    };
    const auto residual = [&](const display::FrameSnapshot& s) {
        double squares = 0;
        for (int x = 0; x < kScreenWidth; ++x) {
            const double shown = s.Averaged() ? s.Average[size_t(x)] : s.Shown()[size_t(x)];
            squares += std::pow(shown - clean[size_t(x)], 2);
        }
        return std::sqrt(squares / kScreenWidth);
    };
    SetFrame(noisy());
    Refresh();
    const double single = residual(Snapshot());
    EXPECT_NEAR(single, 8.0, 0.8);
    for (int n : display::kAverageChoices) {
        SCOPED_TRACE(n);
        display::SetAveraging(f, n);
        for (int k = 0; k < n + 5; ++k) {  // more than n: the oldest leave
            SetFrame(noisy());
            Refresh();
        }
        const auto s = Snapshot();
        ASSERT_TRUE(s.Averaged());
        EXPECT_EQ(s.AveragedFrames, n);
        EXPECT_NEAR(residual(s), single / std::sqrt(n), 0.15 * single / std::sqrt(n));
    }
}

TEST_F(Comparing, FramesAreAlignedOnTheirTriggerPointsBeforeTheyAreAveraged) {
    // A square wave caught at another phase in every block: aligned, the frames are one.
    const auto square = [](int shift) {
        std::vector<int> v(kScreenSamples);
        for (int i = 0; i < kScreenSamples; ++i) {
            const int q = (i + shift) % 100;  // ramps of 10 samples, 11 counts a sample: 125 at q = 5
            v[size_t(i)] = q < 10 ? 70 + 11 * q : q < 50 ? 180 : q < 60 ? 180 - 11 * (q - 50) : 70;
        }
        return v;
    };
    f.TriggerPosition = 131;  // level 125, on the rising ramp
    SetFrame(square(0));
    Refresh();
    const auto one = Snapshot();
    display::SetAveraging(f, 16);
    for (int shift : {0, 13, 37, 61, 88, 5}) {
        SetFrame(square(shift));
        Refresh();
    }
    const auto s = Snapshot();
    ASSERT_EQ(s.AveragedFrames, 6);
    for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(s.Average[size_t(x)], one.Shown()[size_t(x)]) << x;
}

TEST_F(Comparing, TheAverageIsWhatTheScreenReadoutsAndCsvShowAndACalibreChangeRestartsIt) {
    f.TriggerPosition = 0;
    display::SetAveraging(f, 4);
    SetFlatFrame(100);
    Refresh();
    SetFlatFrame(111);
    Refresh();
    Refresh();  // the same frame again (a mouse move): not added twice
    auto s = Snapshot();
    ASSERT_EQ(s.AveragedFrames, 2);
    EXPECT_EQ(s.Average[0], 105.5);
    // Drawn truncated toward zero, as every count: row 276 - 105.
    EXPECT_EQ(At(100, 171), f.TracePen.Rgb());
    EXPECT_EQ(Last(TControl::EditMin), "-3.51 V");  // (105.5 - 128) x 0.1562
    EXPECT_EQ(Last(TControl::EditMax), "-3.51 V");
    const std::string csv = display::FrameCsv(s);
    EXPECT_NE(csv.find("moyenne de 2 trames"), std::string::npos);
    EXPECT_NE(csv.find("\n0,0,-3.5145,105.5\n"), std::string::npos) << csv.substr(0, 900);
    // Its CSV read back as a reference draws the same rows.
    EXPECT_EQ(display::ReadReferenceCsv(csv, "m").Trace->Counts, std::vector<double>(kScreenWidth, 105.5));

    f.VoltIndex = 1;
    Refresh();
    s = Snapshot();
    EXPECT_EQ(s.AveragedFrames, 1) << "a new calibre, a new average";
    EXPECT_EQ(s.Average[0], 111);

    f.TimeIndex = 9;  // "100 ms": one sample a block, no frames to average
    Refresh();
    EXPECT_FALSE(Snapshot().Averaged());
    EXPECT_FALSE(display::CanAverage(9));
    for (int t = 0; t < kTimeCalibreCount; ++t) EXPECT_EQ(display::CanAverage(t), t <= 8) << t;
}

// ---- statistics

TEST(MeasureStatistics, KnownSequencesGiveExactStatistics) {
    struct Case {
        const char* what;
        std::vector<double> values;
        double min, max, mean, deviation;
    } cases[] = {
        {"one value", {2.5}, 2.5, 2.5, 2.5, 0.0},
        {"eight small numbers", {2, 4, 4, 4, 5, 5, 7, 9}, 2, 9, 5, std::sqrt(32.0 / 7)},
        {"a steady 1 GHz that moves by hertz", {1e9 + 4, 1e9 + 7, 1e9 + 13, 1e9 + 16}, 1e9 + 4, 1e9 + 16, 1e9 + 10,
         std::sqrt(30.0)},
        {"negative volts", {-0.5, -1.5}, -1.5, -0.5, -1.0, std::sqrt(0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        display::RunningStatistics s;
        for (double v : c.values) s.Add(v);
        EXPECT_EQ(s.Count(), int64_t(c.values.size()));
        EXPECT_EQ(s.Minimum(), c.min);
        EXPECT_EQ(s.Maximum(), c.max);
        EXPECT_DOUBLE_EQ(s.Mean(), c.mean);
        EXPECT_DOUBLE_EQ(s.StandardDeviation(), c.deviation);
        EXPECT_EQ(s.Current(), c.values.back());
    }
}

TEST(MeasureStatistics, APictureWithoutTheValueDoesNotCountAndTheSamePictureCountsOnce) {
    display::MeasureStatistics stats;
    display::TimeMeasures m;
    m.FrequencyHz = 1000;
    m.DutyCycle = 0.25;
    m.PeakToPeakV = 2;
    stats.AddTime(m);
    m.FrequencyHz.reset();  // "---"
    m.DutyCycle.reset();
    m.PeakToPeakV = 4;
    stats.AddTime(m);
    const auto& frequency = stats.Of(display::Measure::Frequency);
    EXPECT_EQ(frequency.Count(), 1);
    EXPECT_EQ(frequency.Mean(), 1000);
    EXPECT_FALSE(frequency.Current().has_value());
    EXPECT_EQ(stats.Of(display::Measure::Duty).Mean(), 25);
    EXPECT_EQ(stats.Of(display::Measure::PeakToPeak).Count(), 2);
    EXPECT_EQ(stats.Of(display::Measure::PeakToPeak).Mean(), 3);
    stats.AddSpectrum(std::nullopt);
    EXPECT_EQ(stats.Of(display::Measure::LineFrequency).Count(), 0);

    display::FrameSnapshot a, b;
    b.Samples[7] = 1;
    EXPECT_TRUE(stats.IsNewPicture(a));
    EXPECT_FALSE(stats.IsNewPicture(a));
    EXPECT_TRUE(stats.IsNewPicture(b));
    b.First = 3;  // the same frame from another trigger point: another picture
    EXPECT_TRUE(stats.IsNewPicture(b));
    stats.Reset();
    EXPECT_EQ(stats.Of(display::Measure::PeakToPeak).Count(), 0);
    EXPECT_TRUE(stats.IsNewPicture(b));
}
