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
#include "display/trigger_search.h"

namespace {

using display::FindTrigger;
using display::TriggerPoint;
using display::TriggerSettings;
using display::TriggerSlope;

// Sample by sample, every condition spelt out on its own: the first sample that lies strictly
// within the band, whose fifth successor exists and is on the slope's side, and whose 500 shown
// samples (Shown of them), starting Column samples before it, stop short of the frame's last sample.
TriggerPoint Reference(const std::vector<int>& v, const TriggerSettings& s) {
    const int n = int(v.size());
    int lo = v[0], hi = v[0];
    for (int x : v) lo = std::min(lo, x), hi = std::max(hi, x);
    if (!(lo < s.Level && s.Level < hi)) return {};
    for (int i = 0; i < n; ++i) {
        const bool inBand = std::abs(v[i] - s.Level) < s.Sensitivity;
        if (!inBand) continue;
        if (i + 5 >= n) continue;
        const bool onSlope = s.Slope == TriggerSlope::Rising ? v[i + 5] > v[i] : v[i + 5] < v[i];
        if (!onSlope) continue;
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
    }
    return v;
}

TEST(TriggerSearch, AgreesWithTheSlowReadingOfItsRule) {
    int found = 0, compared = 0;
    for (const char* kind : {"sine", "slow sine", "square", "ramp up", "ramp down", "noise", "flat", "late pulse"}) {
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
    // A square never lies within the band: nothing, at any slope.
    for (TriggerSlope slope : {TriggerSlope::Rising, TriggerSlope::Falling})
        EXPECT_FALSE(Search(Signal("square"), {125, 20, slope, 0}).Found);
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
