#include <vector>

#include <gtest/gtest.h>

#include "display/measurements.h"
#include "tests/display/display_fixture.h"

namespace {

int Period(const std::vector<int>& samples, int start = 1) {
    const std::vector<double> v(samples.begin(), samples.end());
    return MeasurePeriod(v.data(), int(v.size()), start);
}

// Ten periods of 100, high for the first half of each, then 24 samples at 128; for
// high + low = 256 the mean is exactly 128.
std::vector<int> BalancedSquare(int high, int low) {
    std::vector<int> v(kScreenSamples, 128);
    for (int i = 0; i < 1000; ++i) v[i] = (i % 100) < 50 ? high : low;
    return v;
}

TEST(MeasurePeriod, FramesWithoutTwoPeriodsGiveMinusOne) {
    struct Case {
        const char* Name;
        std::vector<int> Samples;
    };
    const Case cases[] = {
        {"flat 127", std::vector<int>(kScreenSamples, 127)},
        {"swing of 6 counts about the mean", BalancedSquare(131, 125)},  // edges equal to mean +- 3
        {"two rises: one full period", Frame({{100, 149, 200}, {300, 349, 200}}, 50)},
        {"one rise", Frame({{500, 1023, 200}}, 50)},
    };
    for (const Case& c : cases) EXPECT_EQ(Period(c.Samples), -1) << c.Name;
}

TEST(MeasurePeriod, AveragesTheDistancesBetweenCrossings) {
    struct Case {
        const char* Name;
        std::vector<int> Samples;
        int Expected;
    };
    std::vector<int> square(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) square[i] = (i % 100) < 50 ? 50 : 200;
    const Case cases[] = {
        {"square wave of period 100", square, 100},
        {"swing of 8 counts about the mean", BalancedSquare(132, 124), 100},
        {"three rises: two full periods", Frame({{100, 149, 200}, {300, 349, 200}, {500, 549, 200}}, 50), 200},
        // rises at 10, 110, 211: differences 100 and 101, truncated mean 100
        {"differences 100 and 101", Frame({{10, 59, 200}, {110, 159, 200}, {211, 260, 200}}, 50), 100},
    };
    for (const Case& c : cases) EXPECT_EQ(Period(c.Samples), c.Expected) << c.Name;
}

// Mean 10, band 7..13. From index 1 (equal to the mean, so a rising search) the differences
// are 4, 2, 4, 2; a falling first search would give 3, 2, 4, 2.
TEST(MeasurePeriod, ASampleEqualToTheMeanStartsARisingSearch) {
    const std::vector<int> v{10, 10, 20, 10, 0, 0, 20, 0, 20, 20, 20, 0, 20, 0, 10, 0};
    EXPECT_EQ(Period(v, 1), 3);
    // From index 0 the mean still covers the whole array; the same crossings are found.
    EXPECT_EQ(Period(v, 0), 3);
    // Starting late leaves a single difference.
    EXPECT_EQ(Period(v, 9), -1);
}

class Measurements : public DisplayTest {
protected:
    void Load(const std::vector<int>& samples) {
        for (int i = 0; i < kScreenSamples; ++i) f.Samples[i] = samples[i];
        FindMinMax(f);
    }
};

TEST_F(Measurements, FindMinMaxScansTheWholeFrame) {
    Load(Frame({{0, 0, 90}, {1023, 1023, 7}, {512, 512, 240}}, 100));
    EXPECT_EQ(f.MinSample, 7.0);
    EXPECT_EQ(f.MaxSample, 240.0);
    Load(Frame({{0, 0, 3}, {1023, 1023, 251}}, 100));
    EXPECT_EQ(f.MinSample, 3.0);
    EXPECT_EQ(f.MaxSample, 251.0);
    Load(std::vector<int>(kScreenSamples, 127));
    EXPECT_EQ(f.MinSample, 127.0);
    EXPECT_EQ(f.MaxSample, 127.0);
}

TEST_F(Measurements, TriggerIndexIsTheFirstRisingPointNearTheLevel) {
    struct Case {
        const char* Name;
        std::vector<int> Samples;
        int Position, Sensitivity, Expected;
    };
    std::vector<int> ramp(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) ramp[i] = i / 4;
    std::vector<int> fromMin(kScreenSamples, 150), toMax(kScreenSamples, 50);
    for (int i = 100; i < kScreenSamples; ++i) {
        fromMin[i] = std::min(255, 100 + (i - 100) / 2);  // would qualify at 100 for level 100
        toMax[i] = std::min(200, 50 + (i - 100));         // would qualify at 246 for level 200
    }
    const Case cases[] = {
        {"ramp, level 128, sensitivity 5", ramp, 128, 5, 496},
        {"ramp, level 128, sensitivity 1", ramp, 128, 1, 512},
        {"flat frame, level 129", std::vector<int>(kScreenSamples, 127), 127, 5, 0},
        {"flat frame at the level", std::vector<int>(kScreenSamples, 128), 128, 20, 0},
        {"level equal to the minimum", fromMin, 156, 5, 0},
        {"just above the minimum", fromMin, 155, 5, 100},
        {"level equal to the maximum", toMax, 56, 5, 0},
        {"just below the maximum", toMax, 57, 5, 245},
        // Not within the band, but the step onto it from below the band passes the level.
        {"sample at level + sensitivity", Frame({{300, 304, 133}, {305, 1023, 200}}, 50), 128, 5, 300},
        {"sample one below level + sensitivity", Frame({{300, 304, 132}, {305, 1023, 200}}, 50), 128, 5, 300},
        // Not within the band: the step from it to 200 passes the level.
        {"sample at level - sensitivity", Frame({{300, 304, 123}, {305, 1023, 200}}, 50), 128, 5, 305},
        {"a step from below the band to its top edge", Frame({{300, 1023, 133}}, 50), 128, 5, 300},
        {"a step from below the band into it, flat after", Frame({{300, 1023, 132}}, 50), 128, 5, 0},
        {"sample one above level - sensitivity", Frame({{300, 304, 124}, {305, 1023, 200}}, 50), 128, 5, 300},
        {"equal five samples later", Frame({{300, 310, 128}, {311, 1023, 200}}, 50), 128, 5, 306},
        {"crossing at 523", Frame({{523, 523, 128}, {524, 1023, 200}}, 50), 128, 5, 523},
        {"crossing only beyond 523", Frame({{524, 524, 128}, {525, 1023, 200}}, 50), 128, 5, 0},
    };
    for (const Case& c : cases) {
        Load(c.Samples);
        EXPECT_EQ(FindTriggerIndex(f, c.Sensitivity, c.Position), c.Expected) << c.Name;
    }
}

TEST_F(Measurements, TriggerIndexReadsTheTriggerScrollBar) {
    std::vector<int> ramp(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i) ramp[i] = i / 4;
    Load(ramp);
    f.TriggerPosition = 156;  // level 100
    EXPECT_EQ(FindTriggerIndex(f, 1), 400);
    f.TriggerPosition = 206;  // level 50
    EXPECT_EQ(FindTriggerIndex(f, 1), 200);
}

}  // namespace
