#include <algorithm>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "display/refresh.h"
#include "platform/number_format.h"
#include "tests/display/display_fixture.h"

namespace {

using TimeView = DisplayTest;

// The trigger pen's pixel at offset i from the start of its line.
uint32_t TriggerPixel(const TInstrument& f, int i) {
    const int p = i % 24;
    const bool on = p < 9 || (p >= 12 && p < 15) || (p >= 18 && p < 21);
    return on ? f.TriggerPen.Rgb() : platform::kWhite;
}

// White screen with the time view's grid.
Expected TimeGrid(const TInstrument& f) {
    Expected e;
    for (int y = 52; y <= 244; y += 32) e.Row(y, 43, 542, f.GridPen.Rgb());
    for (int x = 93; x <= 493; x += 50) e.Column(x, 20, 275, f.GridPen.Rgb());
    return e;
}

void TriggerLine(Expected& e, const TInstrument& f, int position) {
    for (int i = 0; i < 500; ++i) e.Set(43 + i, position + 20, TriggerPixel(f, i));
}

TEST_F(TimeView, InitialBufferDrawsGridFlatTraceAndTriggerLine) {
    Refresh();  // every sample 127, trigger scroll bar at 127
    Expected e = TimeGrid(f);
    e.Row(149, 43, 541, f.TracePen.Rgb());  // 276 - 127; the last point (542) is never lit
    TriggerLine(e, f, 127);
    EXPECT_TRUE(SamePicture(Picture(), e.Image()));
    EXPECT_EQ(link.FramesReady(), 1);
    EXPECT_EQ(f.hScreenDC, nullptr);
}

TEST_F(TimeView, TriggerLineFollowsTheScrollBarToBothEnds) {
    for (int position : {0, 255, 60}) {
        f.TriggerPosition = position;
        Refresh();
        Expected e = TimeGrid(f);
        e.Row(149, 43, 541, f.TracePen.Rgb());
        TriggerLine(e, f, position);
        EXPECT_TRUE(SamePicture(Picture(), e.Image())) << "position " << position;
    }
}

TEST_F(TimeView, SampleZeroLiesOnTheRowBelowTheScreenWhichTheClearCovers) {
    SetFlatFrame(0);
    Refresh();
    Expected e = TimeGrid(f);
    e.Row(276, 43, 541, f.TracePen.Rgb());
    TriggerLine(e, f, 127);
    EXPECT_TRUE(SamePicture(Picture(), e.Image()));
}

TEST_F(TimeView, TraceStartsAtTheTriggerIndexAndNeverReachesTheLastSample) {
    // Rising through level 128 at index 523 only; the last sample (10) would show on row 266.
    SetFrame(Frame({{523, 523, 128}, {524, 1022, 200}, {1023, 1023, 10}}, 50));
    f.TriggerPosition = 128;
    f.SensiblePosition = 5;
    Refresh();
    const uint32_t trace = f.TracePen.Rgb();
    // Samples[523] sits under the trigger line (row 148); its segment climbs from there.
    EXPECT_EQ(At(43, 147), trace);
    EXPECT_NE(At(43, 149), trace);
    for (int x = 45; x <= 541; ++x) ASSERT_EQ(At(x, 76), trace) << x;
    EXPECT_NE(At(542, 76), trace);
    for (int x = 43; x <= 542; ++x) ASSERT_NE(At(x, 226), trace) << "Samples[0..522] drawn at " << x;
    for (int x = 43; x <= 542; ++x) ASSERT_NE(At(x, 266), trace) << "Samples[1023] drawn at " << x;
}

TEST_F(TimeView, WithoutATriggerPointTheTraceStartsAtSampleZero) {
    SetFrame(Frame({{0, 0, 20}, {1, 1023, 30}}));  // level 129 lies above the whole frame
    Refresh();
    EXPECT_EQ(At(43, 256), f.TracePen.Rgb());
    for (int x = 44; x <= 541; ++x) ASSERT_EQ(At(x, 246), f.TracePen.Rgb()) << x;
}

// Between two columns the trace runs as one connected line: each column's pixels form one
// run, and the two runs together cover every row from one sample up to (not including) the next.
TEST_F(TimeView, SteepSegmentsJoinConsecutiveSamples) {
    std::vector<int> v(kScreenSamples);
    const int pattern[] = {10, 250, 3, 3, 130, 129, 0, 255, 100, 101};
    for (int i = 0; i < kScreenSamples; ++i) v[i] = pattern[i % 10];
    SetFrame(v);
    f.TriggerPosition = 0;  // level 256: no trigger point, line on row 20
    Refresh();
    const uint32_t trace = f.TracePen.Rgb();
    auto rowsOf = [&](int x) {
        std::vector<int> rows;
        for (int y = 21; y <= 276; ++y)
            if (At(x, y) == trace) rows.push_back(y);
        return rows;
    };
    for (int i = 0; i < 499; ++i) {
        const int y0 = 276 - v[i], y1 = 276 - v[i + 1];
        const int lo = std::min(y0, y1), hi = std::max(y0, y1);
        ASSERT_EQ(At(43 + i, y0), trace) << "sample " << i;
        std::vector<int> here = rowsOf(43 + i);
        ASSERT_FALSE(here.empty());
        ASSERT_EQ(here.back() - here.front() + 1, int(here.size())) << "column " << 43 + i << " not one run";
        // Rows of this segment: the start row and onwards towards the next sample, short of it.
        int covered = 0;
        for (int y = lo; y <= hi; ++y) {
            if (y == y1 && y0 != y1) continue;
            if (At(43 + i, y) == trace || At(44 + i, y) == trace) ++covered;
        }
        ASSERT_EQ(covered, std::max(1, hi - lo)) << "segment " << i;
    }
}

TEST_F(TimeView, ReadoutsShowPeriodMinimumAndMaximum) {
    struct Case {
        const char* Name;
        std::vector<int> Samples;
        int TimeIndex, VoltIndex;
        const char *Period, *Min, *Max;
    };
    std::vector<int> square(kScreenSamples), ramp(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) {
        square[i] = (i % 100) < 50 ? 0 : 255;
        ramp[i] = i / 4;
    }
    const Case cases[] = {
        {"period 100 at 1 ms, full swing at 5 V", square, 3, 0, "2.0E-03 s", "-19.99 V", "19.84 V"},
        {"period 100 at 1 s", square, 12, 5, "2.0E+00 s", "-0.63 V", "0.62 V"},
        {"flat 127 at 5 V", std::vector<int>(kScreenSamples, 127), 12, 0, "--- s", "-0.16 V", "-0.16 V"},
        {"flat 127 at 156 mV", std::vector<int>(kScreenSamples, 127), 12, 5, "--- s", "0.00 V", "0.00 V"},
        {"one ramp: no period", ramp, 12, 0, "--- s", "-19.99 V", "19.84 V"},
        // (203 - 128) x 0.1562 = 11.715: a tie that double rounds down.
        {"flat 203 at 5 V", std::vector<int>(kScreenSamples, 203), 12, 0, "--- s", "11.72 V", "11.72 V"},
    };
    for (const Case& c : cases) {
        SetFrame(c.Samples);
        f.TimeIndex = c.TimeIndex;
        f.VoltIndex = c.VoltIndex;
        Refresh();
        EXPECT_EQ(Last(TControl::Edit_periode), c.Period) << c.Name;
        EXPECT_EQ(Last(TControl::EditMin), c.Min) << c.Name;
        EXPECT_EQ(Last(TControl::EditMax), c.Max) << c.Name;
    }
}

TEST_F(TimeView, ReadoutsUseTheDecimalSeparator) {
    std::vector<int> square(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) square[i] = (i % 100) < 50 ? 0 : 255;
    SetFrame(square);
    f.TimeIndex = 3;
    platform::SetDecimalSeparator(",");
    Refresh();
    platform::SetDecimalSeparator(".");
    EXPECT_EQ(Last(TControl::Edit_periode), "2,0E-03 s");
    EXPECT_EQ(Last(TControl::EditMin), "-19,99 V");
}

TEST_F(TimeView, AReadoutIsOnlyWrittenWhenItsTextChanges) {
    Refresh();
    Refresh();  // the same frame: nothing to tell the window
    for (TControl c : {TControl::Edit_periode, TControl::EditMin, TControl::EditMax})
        EXPECT_EQ(link.Texts(c).size(), 1u);
    std::vector<int> frame(kScreenSamples, 127);
    frame[700] = 200;  // the maximum alone moves
    SetFrame(frame);
    Refresh();
    EXPECT_EQ(link.Texts(TControl::Edit_periode).size(), 1u);
    EXPECT_EQ(link.Texts(TControl::EditMin).size(), 1u);
    EXPECT_EQ(link.Texts(TControl::EditMax), (std::vector<std::string>{"-0.16 V", "11.25 V"}));
}

TEST_F(TimeView, EveryRefreshRewritesTheReadoutsAndMeasuresTheNewFrame) {
    Refresh();
    SetFlatFrame(128);
    Refresh();
    EXPECT_EQ(link.Texts(TControl::EditMax), (std::vector<std::string>{"-0.16 V", "0.00 V"}));
    EXPECT_EQ(f.MinSample, 128.0);
    EXPECT_EQ(f.Samples[1023], 128.0);
}

TEST_F(TimeView, SamplesToRealCopiesEveryPositionOfTheDisplayBuffer) {
    for (int p = 1; p <= kScreenSamples; ++p) f.ScreenSample(p) = uint8_t((p * 37) % 256);
    SamplesToReal(f);
    for (int i = 0; i < kScreenSamples; ++i) ASSERT_EQ(f.Samples[i], double(((i + 1) * 37) % 256)) << i;
}

}  // namespace
