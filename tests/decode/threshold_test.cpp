// The trace made one logic channel: the band about the level holds the state, so that noise and
// ringing inside it make no edge.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "decode/threshold.h"

namespace {

using decode::TThreshold;

std::vector<uint8_t> Logic(const std::vector<uint8_t>& counts, TThreshold t) {
    std::vector<uint8_t> out;
    decode::ToLogic(counts, t, &out);
    return out;
}

int Edges(const std::vector<uint8_t>& logic) {
    int n = 0;
    for (size_t i = 1; i < logic.size(); ++i) n += logic[i] != logic[i - 1];
    return n;
}

struct BandCase {
    const char* What;
    std::vector<uint8_t> Counts;
    TThreshold Threshold;
    std::vector<uint8_t> Expected;
};

TEST(Threshold, ASampleGoesHighAtTheBandsTopLowAtItsFootAndKeepsItsStateInside) {
    const BandCase cases[] = {
        {"at level + h: high; at level - h: low", {100, 110, 120, 140, 150, 130, 120, 110}, {130, 20}, {0, 0, 0, 0, 1, 1, 1, 0}},
        {"inside the band from the start: the first sample against the level", {135, 149, 111}, {130, 20}, {1, 1, 1}},
        {"below the level inside the band: low", {125, 149, 150}, {130, 20}, {0, 0, 1}},
        {"no band: the level alone", {129, 130, 129}, {130, 0}, {0, 1, 0}},
        {"a fractional level", {127, 128, 129}, {128.5, 0}, {0, 0, 1}},
    };
    for (const BandCase& c : cases) EXPECT_EQ(Logic(c.Counts, c.Threshold), c.Expected) << c.What;
}

TEST(Threshold, ARingingNoisyEdgeIsOneEdge) {
    // A step from 60 to 200 that rings back to 30 % of its height and carries ±6 counts of noise.
    std::vector<uint8_t> counts;
    for (int i = 0; i < 40; ++i) counts.push_back(uint8_t(60 + (i % 3 - 1) * 6));
    const int ring[] = {200, 150, 190, 165, 185, 175, 182, 178};
    for (int r : ring) counts.push_back(uint8_t(r));
    for (int i = 0; i < 40; ++i) counts.push_back(uint8_t(200 + (i % 3 - 1) * 6));
    const TThreshold automatic = decode::AutoThreshold(counts);
    EXPECT_EQ(Edges(Logic(counts, automatic)), 1);
    // Without a band the same edge is several.
    EXPECT_GT(Edges(Logic(counts, {170, 0})), 1);
    EXPECT_GT(Edges(Logic(counts, {175, 0})), 1);
}

TEST(Threshold, AutoIsTheMiddleOfTheExtremesWithABandOfAFifthOfTheSwingEitherSide) {
    const std::vector<uint8_t> counts = {90, 128, 190, 100};
    const TThreshold t = decode::AutoThreshold(counts);
    EXPECT_DOUBLE_EQ(t.Level, 140);
    EXPECT_DOUBLE_EQ(t.Half, 20);
    // A flat trace: half a count, so that it stays one state.
    const std::vector<uint8_t> flat(10, 77);
    EXPECT_DOUBLE_EQ(decode::AutoThreshold(flat).Level, 77);
    EXPECT_EQ(Edges(Logic(flat, decode::AutoThreshold(flat))), 0);
}

}  // namespace
