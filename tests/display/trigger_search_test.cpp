// The trigger search against a slow, obviously right reading of its rule, over a table of frames,
// levels, sensitivities, slopes and columns; and the cases that pin the rule itself.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/measurements.h"
#include "display/trigger_options.h"
#include "display/trigger_search.h"

namespace {

using display::FindTrigger;
using display::TriggerPoint;
using display::TriggerSettings;
using display::TriggerSlope;

// Sample by sample, every condition spelt out on its own: the first sample that either lies
// strictly within the band with its fifth successor inside the frame and on the slope's side, or
// that the signal reached by stepping over the whole band from the sample before (`before` for
// the first one, -1: none); and whose 500 shown samples (Shown of them), starting Column samples
// before it, stop short of the frame's last sample.
TriggerPoint Reference(const std::vector<int>& v, const TriggerSettings& s, int before = -1) {
    const int n = int(v.size());
    int lo = v[0], hi = v[0];
    for (int x : v) lo = std::min(lo, x), hi = std::max(hi, x);
    if (before >= 0) lo = std::min(lo, before), hi = std::max(hi, before);
    if (!(lo < s.Level && s.Level < hi)) return {};
    const bool rising = s.Slope == TriggerSlope::Rising;
    for (int i = 0; i < n; ++i) {
        const bool inBand = std::abs(v[i] - s.Level) < s.Sensitivity;
        const bool seenInBand = inBand && i + 5 < n && (rising ? v[i + 5] > v[i] : v[i + 5] < v[i]);
        const int previous = i > 0 ? v[i - 1] : before;
        const int low = s.Level - s.Sensitivity, high = s.Level + s.Sensitivity;
        const bool stepped = previous >= 0 && (rising ? previous <= low && v[i] >= high : previous >= high && v[i] <= low);
        if (!seenInBand && !stepped) continue;
        const int first = i - s.Column;
        const int lastShown = first + s.Shown - 1;
        if (first < 0 || lastShown > n - 2) continue;
        return {true, i, first};
    }
    return {};
}

TriggerPoint Search(const std::vector<int>& v, const TriggerSettings& s) {
    const std::vector<uint8_t> bytes(v.begin(), v.end());
    return FindTrigger(std::span<const uint8_t>(bytes), s);
}

std::vector<int> Signal(const std::string& kind) {
    std::vector<int> v(1024);
    std::mt19937 random(7);
    for (int i = 0; i < 1024; ++i) {
        if (kind == "sine") v[i] = int(std::lround(128 + 90 * std::sin(2 * M_PI * i / 151.0 + 0.3)));
        if (kind == "slow sine") v[i] = int(std::lround(128 + 100 * std::sin(2 * M_PI * i / 900.0 + 2.0)));
        if (kind == "square") v[i] = (i / 70) % 2 ? 40 : 210;
        if (kind == "ramp up") v[i] = i / 4;
        if (kind == "ramp down") v[i] = 255 - i / 4;
        if (kind == "noise") v[i] = 100 + int(random() % 60);
        if (kind == "flat") v[i] = 127;
        if (kind == "late pulse") v[i] = (i >= 900 && i < 930) ? 200 : 60 + int(random() % 3);
        // One-sample spikes up and down on a noisy baseline, and a square that rings after its edges.
        if (kind == "spikes") v[i] = i % 97 == 40 ? 230 : i % 131 == 70 ? 20 : 126 + int(random() % 5);
        if (kind == "ringing square")
            v[i] = int(std::lround((i / 64) % 2 ? 60 - 50 * std::exp(-(i % 64) / 6.0) * std::cos(i % 64 * 0.8)
                                                  : 200 + 50 * std::exp(-(i % 64) / 6.0) * std::cos(i % 64 * 0.8)));
    }
    return v;
}

TEST(TriggerSearch, AgreesWithTheSlowReadingOfItsRule) {
    int found = 0, compared = 0;
    for (const char* kind :
         {"sine", "slow sine", "square", "ramp up", "ramp down", "noise", "flat", "late pulse", "spikes", "ringing square"}) {
        const std::vector<int> v = Signal(kind);
        for (int level = 0; level <= 256; level += 3)
            for (int sensitivity : {1, 5, 20})
                for (TriggerSlope slope : {TriggerSlope::Rising, TriggerSlope::Falling})
                    for (int column : {0, 50, 250, 450, -1}) {
                        // -1: anywhere in the block.
                        const TriggerSettings s = column < 0 ? display::AnywhereInBlock({level, sensitivity, slope, 0})
                                                             : TriggerSettings{level, sensitivity, slope, column};
                        const TriggerPoint want = Reference(v, s), got = Search(v, s);
                        ASSERT_EQ(got.Found, want.Found) << kind << " level " << level << " sens " << sensitivity
                                                         << " slope " << int(slope) << " column " << column;
                        ASSERT_EQ(got.Sample, want.Sample) << kind << " level " << level << " column " << column;
                        ASSERT_EQ(got.First, want.First) << kind << " level " << level << " column " << column;
                        if (column >= 0) {
                            // The control thread's pair: the same for the screen, and the first
                            // crossing anywhere.
                            const std::vector<uint8_t> bytes(v.begin(), v.end());
                            const auto [shown, event] = display::FindTriggerAndEvent(bytes, s);
                            const TriggerPoint anywhere = Reference(v, display::AnywhereInBlock(s));
                            ASSERT_EQ(shown.Found, want.Found) << kind << " level " << level << " column " << column;
                            ASSERT_EQ(shown.Sample, want.Sample) << kind << " level " << level << " column " << column;
                            ASSERT_EQ(shown.First, want.First) << kind << " level " << level << " column " << column;
                            ASSERT_EQ(event.Found, anywhere.Found) << kind << " level " << level;
                            ASSERT_EQ(event.Sample, anywhere.Sample) << kind << " level " << level;
                        }
                        found += got.Found;
                        ++compared;
                    }
    }
    // The table exercises both outcomes plenty.
    EXPECT_GT(found, compared / 5);
    EXPECT_LT(found, compared);
}

TEST(TriggerSearch, RisingAtColumnZeroIsTheScreensSearchOfOld) {
    // The old search, read as the first shown sample, on frames where it has something to find.
    for (const char* kind : {"sine", "square", "ramp up", "noise", "late pulse"}) {
        const std::vector<int> v = Signal(kind);
        const std::vector<double> d(v.begin(), v.end());
        const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
        for (int position = 0; position <= 255; position += 5) {
            const TriggerSettings s{256 - position, 5, TriggerSlope::Rising, 0};
            EXPECT_EQ(Search(v, s).First, FindTriggerIndex(d.data(), *lo, *hi, 5, position)) << kind << " " << position;
        }
    }
}

TEST(TriggerSearch, FallingIsRisingOnTheMirroredFrame) {
    for (const char* kind : {"sine", "square", "ramp down", "noise"}) {
        const std::vector<int> v = Signal(kind);
        std::vector<double> d(v.begin(), v.end()), mirrored(v.size());
        for (size_t i = 0; i < v.size(); ++i) mirrored[i] = 256 - d[i];
        const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
        for (int level = 10; level <= 250; level += 10)
            for (int column : display::kTriggerColumns) {
                const TriggerPoint falling = FindTrigger(d, *lo, *hi, {level, 5, TriggerSlope::Falling, column});
                const TriggerPoint rising =
                    FindTrigger(mirrored, 256 - *hi, 256 - *lo, {256 - level, 5, TriggerSlope::Rising, column});
                EXPECT_EQ(falling.Found, rising.Found) << kind << " " << level;
                EXPECT_EQ(falling.Sample, rising.Sample) << kind << " " << level;
            }
    }
}

TEST(TriggerSearch, PlacesTheCrossingWhereAsked) {
    // A trapezoid of period 140: high (210) for 60 samples, a fall of 17 counts a sample through
    // level 125 at phase 65, low (40) for 60, a rise through 125 at phase 135.
    std::vector<int> t(1024);
    for (int i = 0; i < 1024; ++i) {
        const int phase = i % 140;
        t[i] = phase < 60 ? 210 : phase < 70 ? 210 - (phase - 60) * 17 : phase < 130 ? 40 : 40 + (phase - 130) * 17;
    }
    struct Case {
        const char* Name;
        TriggerSlope Slope;
        int Column, Sample;
    };
    const Case cases[] = {
        {"rising, start", TriggerSlope::Rising, 0, 135},
        {"falling, start", TriggerSlope::Falling, 0, 65},
        {"rising, 10 %", TriggerSlope::Rising, 50, 135},
        {"rising, 50 %: the rise at 135 cannot be drawn at column 250", TriggerSlope::Rising, 250, 275},
        {"falling, 90 %", TriggerSlope::Falling, 450, 485},
    };
    for (const Case& c : cases) {
        const TriggerPoint p = Search(t, {125, 5, c.Slope, c.Column});
        ASSERT_TRUE(p.Found) << c.Name;
        EXPECT_EQ(p.Sample, c.Sample) << c.Name;
        EXPECT_EQ(p.First, c.Sample - c.Column) << c.Name;
    }
    // A square's edges step over the whole band between two samples: each is a crossing, the
    // first sample past the edge (the square is 210 from 0 to 69, 40 from 70 to 139, ...).
    EXPECT_EQ(Search(Signal("square"), {125, 20, TriggerSlope::Rising, 0}).Sample, 140);
    EXPECT_EQ(Search(Signal("square"), {125, 20, TriggerSlope::Falling, 0}).Sample, 70);
}

TEST(TriggerSearch, AStepOverTheWholeBandIsOneCrossingWhateverComesFiveSamplesOn) {
    // Level 128, sensitivity 5: the band's edges are 123 and 133.
    struct Case {
        const char* Name;
        std::vector<std::pair<int, int>> Samples;  // (index, value) over a baseline of 60
        TriggerSlope Slope;
        int Want;  // -1: none
    };
    const Case cases[] = {
        {"a rising step", {{300, 200}, {301, 200}, {302, 200}, {1023, 200}}, TriggerSlope::Rising, 300},
        {"a one-sample spike, rising", {{400, 230}}, TriggerSlope::Rising, 400},
        {"a one-sample spike, falling", {{400, 230}}, TriggerSlope::Falling, 401},
        {"from the band's low edge to its high edge", {{200, 123}, {201, 133}}, TriggerSlope::Rising, 201},
        {"a step from inside the band is not one", {{200, 124}, {201, 133}}, TriggerSlope::Rising, -1},
        {"a step onto the band's edge is not one", {{200, 123}, {201, 132}}, TriggerSlope::Rising, -1},
        {"a spike back down five samples on still counts", {{300, 200}, {305, 0}}, TriggerSlope::Rising, 300},
        {"a spike on the last sample the screen may start 500 before", {{523, 200}}, TriggerSlope::Rising, 523},
        {"but not past it", {{524, 200}}, TriggerSlope::Rising, -1},
        // A slow edge seen in the band before the step: the sample it always gave.
        {"an in-band crossing first", {{100, 127}, {105, 140}, {300, 200}}, TriggerSlope::Rising, 100},
    };
    for (const Case& c : cases) {
        std::vector<int> v(1024, 60);
        for (const auto& [i, x] : c.Samples) v[size_t(i)] = x;
        const TriggerPoint p = Search(v, {128, 5, c.Slope, 0});
        EXPECT_EQ(p.Found ? p.Sample : -1, c.Want) << c.Name;
    }
}

TEST(TriggerSearch, ASquareWithEdgesBetweenSamplesIsHeldStill) {
    // A 0..5 V square sampled at 61.3 samples a period, from many phases, as a generator's square
    // reaches the board: every edge goes from one sample to the next. Auto at column 0 (and the
    // other columns) must draw the same picture each time: the shown samples equal, not drifting.
    for (int column : display::kTriggerColumns) {
        std::vector<uint8_t> firstPicture;
        for (int k = 0; k < 40; ++k) {
            const double phase = k * 0.137;
            std::vector<int> v(1024);
            for (int i = 0; i < 1024; ++i) v[size_t(i)] = std::fmod(i / 61.3 + phase, 1.0) < 0.5 ? 255 : 128;
            const TriggerPoint p = Search(v, {192, 5, TriggerSlope::Rising, column});
            ASSERT_TRUE(p.Found) << "phase " << phase << " column " << column;
            // The crossing's sample is the first high one after a low one.
            EXPECT_EQ(v[size_t(p.Sample)], 255);
            EXPECT_EQ(v[size_t(p.Sample - 1)], 128);
            std::vector<uint8_t> picture(v.begin() + p.First, v.begin() + p.First + 500);
            // The period is not a whole number of samples: a picture may move by one sample's
            // rounding, never by more.
            if (firstPicture.empty()) firstPicture = picture;
            int differing = 0;
            for (size_t i = 0; i < picture.size(); ++i) differing += picture[i] != firstPicture[i];
            EXPECT_LE(differing, 20) << "phase " << phase << " column " << column;
        }
    }
}

TEST(TriggerSearch, AFrameCutFromAStreamSeesTheStepOntoItsFirstSample) {
    std::vector<int> v(1024, 200);
    std::fill(v.begin() + 600, v.end(), 60);
    const TriggerSettings rising{128, 5, TriggerSlope::Rising, 0};
    // Without the sample before, the frame starts high: no rising crossing, the falling one at 600.
    EXPECT_FALSE(Search(v, rising).Found);
    const std::vector<uint8_t> bytes(v.begin(), v.end());
    const TriggerPoint p = FindTrigger(std::span<const uint8_t>(bytes), rising, 60);
    ASSERT_TRUE(p.Found);
    EXPECT_EQ(p.Sample, 0);
    EXPECT_EQ(p.Sample, Reference(v, rising, 60).Sample);
}

TEST(TriggerSearch, PercentsAndColumns) {
    EXPECT_EQ(display::TriggerColumnOfPercent(0), 0);
    EXPECT_EQ(display::TriggerColumnOfPercent(10), 50);
    EXPECT_EQ(display::TriggerColumnOfPercent(50), 250);
    EXPECT_EQ(display::TriggerColumnOfPercent(90), 450);
    EXPECT_EQ(display::TriggerColumnOfPercent(95), 450);
    EXPECT_EQ(display::TriggerPercentOfColumn(250), 50);
}

}  // namespace

namespace {

TEST(TriggerTips, TheBarsSayTheirLevelAndBandInVoltsAtTheCalibre) {
    // Position 127: level 129, one count over 0 V; at "5 V" a count is 0.1562 V.
    EXPECT_EQ(display::TriggerLevelTip(127, 0.1562).rfind("Niveau de déclenchement : 0.16 V\n", 0), 0u);
    EXPECT_EQ(display::TriggerLevelTip(0, 0.1562).rfind("Niveau de déclenchement : 19.99 V\n", 0), 0u);
    EXPECT_EQ(display::TriggerLevelTip(255, 0.0049).rfind("Niveau de déclenchement : -0.62 V\n", 0), 0u);
    EXPECT_EQ(display::SensitivityTip(5, 0.0781).rfind("Sensibilité : ± 0.39 V autour du niveau\n", 0), 0u);
}

}  // namespace
