// The measurements' trends: where the line breaks (a missing value, a new run, the other view),
// what is forgotten, and that a long log stays bounded without losing its extremes.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "display/measure_trend.h"

using display::Measure;
using display::MeasureTrends;
using display::MeasureValues;

namespace {

MeasureValues Frequency(std::optional<double> hz) {
    MeasureValues v;
    v[size_t(Measure::Frequency)] = hz;
    v[size_t(Measure::PeakToPeak)] = 2.0;
    return v;
}

// The lines a plot draws: pairs of values joined, in order.
std::vector<std::pair<double, double>> Lines(const std::vector<display::TrendPoint>& points) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 1; i < points.size(); ++i)
        if (MeasureTrends::Joined(points, i)) out.push_back({points[i - 1].Low, points[i].Low});
    return out;
}

}  // namespace

TEST(MeasureTrends, TheLineBreaksAtAMissingValueANewRunAndTheOtherView) {
    MeasureTrends t;
    double now = 1000.0;
    const auto add = [&](uint64_t run, std::optional<double> hz, bool spectrum = false) {
        t.Add(now, run, spectrum ? MeasureValues{} : Frequency(hz), spectrum);
        now += 0.1;
    };
    add(1, 10.0);
    add(1, 11.0);
    add(1, std::nullopt);  // "---": a break, however long it lasts
    add(1, std::nullopt);
    add(1, 12.0);
    add(1, 13.0);
    add(2, 14.0);  // another calibre: no line from 13 to 14
    add(2, 15.0);
    add(2, {}, true);  // the spectrum view for a picture
    add(2, 16.0);
    const auto& f = t.Of(Measure::Frequency);
    EXPECT_EQ(Lines(f), (std::vector<std::pair<double, double>>{{10, 11}, {12, 13}, {14, 15}}));
    EXPECT_EQ(std::count_if(f.begin(), f.end(), [](const auto& p) { return p.Break(); }), 2) << "one break each time";
    // A measure of the other view is not measured in this one: a break, not a value.
    const auto& line = t.Of(Measure::LineFrequency);
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](const auto& p) { return p.Break(); }));
    // The peak-to-peak was there all along: broken only by the run and the view.
    EXPECT_EQ(Lines(t.Of(Measure::PeakToPeak)).size(), 5u + 1u + 0u);
}

TEST(MeasureTrends, WhatIsOlderIsForgottenAndALongLogStaysBoundedWithItsExtremes) {
    MeasureTrends t;
    const size_t n = MeasureTrends::kMaxPoints * 3;
    for (size_t i = 0; i < n; ++i) {
        // A steady 1 kHz with one spike, and a calibre change two thirds of the way.
        const double hz = i == n / 2 + 1 ? 5000.0 : 1000.0;
        t.Add(double(i), i < 2 * n / 3 ? 1 : 2, Frequency(hz), false);
    }
    const auto& f = t.Of(Measure::Frequency);
    EXPECT_LE(f.size(), MeasureTrends::kMaxPoints);
    EXPECT_GE(f.size(), MeasureTrends::kMaxPoints / 2);
    double highest = 0;
    for (const auto& p : f) highest = std::max(highest, p.High);
    EXPECT_EQ(highest, 5000.0) << "the spike survives the merging";
    // Times in order, the runs never merged together: one place where the run changes.
    int changes = 0;
    for (size_t i = 1; i < f.size(); ++i) {
        ASSERT_LT(f[i - 1].Seconds, f[i].Seconds);
        ASSERT_LE(f[i - 1].Run, f[i].Run);
        changes += f[i].Run != f[i - 1].Run;
        if (f[i].Run != f[i - 1].Run) {
            EXPECT_EQ(f[i].Seconds, double(2 * n / 3)) << "the run's first point";
        }
    }
    EXPECT_EQ(changes, 1);

    t.DropBefore(double(n - 10));
    EXPECT_LE(t.Of(Measure::Frequency).size(), 10u);
    for (const auto& p : t.Of(Measure::Frequency)) EXPECT_GE(p.Seconds, double(n - 10));
}
