// The search backwards gives the last of the crossings the search forwards finds one after the
// other, and the level and sensitivity carried to another volts per count.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "display/trigger_search.h"

TEST(TriggerSearchBackwards, TheLastOfTheCrossingsFoundForwards) {
    for (int column : {0, 50, 250, 450})
        for (auto slope : {display::TriggerSlope::Rising, display::TriggerSlope::Falling}) {
            std::vector<uint8_t> frame(1024);
            // A triangle of 74 samples from 28 to 228 and back: a rising and a falling crossing each.
            for (size_t i = 0; i < frame.size(); ++i) {
                const int t = int(i % 74);
                frame[i] = uint8_t(t < 37 ? 28 + t * 200 / 37 : 228 - (t - 37) * 200 / 37);
            }
            display::TriggerSettings s;
            s.Level = 150;
            s.Sensitivity = 20;
            s.Slope = slope;
            s.Column = column;
            // Forwards, each crossing after the one before: the frame cut there, the column kept.
            int last = -1;
            for (size_t from = 0; from + 501 <= frame.size();) {
                const auto t = display::FindTrigger(std::span<const uint8_t>(frame).subspan(from), s);
                if (!t.Found) break;
                last = int(from) + t.Sample;
                from += size_t(t.Sample) - size_t(column) + 1;
            }
            const auto back = display::FindLastTrigger(frame, s);
            ASSERT_TRUE(back.Found) << column;
            EXPECT_EQ(back.Sample, last) << "column " << column << " slope " << int(slope);
            EXPECT_EQ(back.First, back.Sample - column);
            const auto first = display::FindTrigger(frame, s);
            EXPECT_LE(first.Sample, back.Sample);
        }
}

TEST(TriggerSearchBackwards, TheLevelInVoltsAtAnotherScale) {
    const struct {
        int level, sensitivity;
        double from, to;
        int wantLevel, wantSensitivity;
    } cases[] = {
        {160, 5, 0.0781, 0.0781, 160, 5},  // the same scale: unchanged
        {160, 5, 0.125, 0.25, 144, 3},     // half as many counts a volt: 32 counts over 0 V become 16
        {96, 4, 0.25, 0.125, 64, 8},       // twice: below 0 V too
        {129, 1, 0.25, 0.5, 129, 1},       // never a band of no count (0.5 -> 1); 128.5 to the nearest
    };
    for (const auto& c : cases) {
        display::TriggerSettings s;
        s.Level = c.level;
        s.Sensitivity = c.sensitivity;
        s.Column = 250;
        const auto t = display::TriggerAtScale(s, c.from, c.to);
        EXPECT_EQ(t.Level, c.wantLevel) << c.level << " " << c.from << " -> " << c.to;
        EXPECT_EQ(t.Sensitivity, c.wantSensitivity) << c.level;
        EXPECT_EQ(t.Column, 250);
    }
}
