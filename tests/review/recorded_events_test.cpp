// "Déclenchement précédent / suivant" on a recording read back: every crossing in turn at one
// sample a column, the first shown from a zoomed-out screen, none across a gap or too near a run's
// ends for the screen around it, the level in volts at each run's own scale, and an hour of a
// quiet signal searched through.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "display/trigger_search.h"
#include "review/recording_view.h"
#include "review/recorded_events.h"

namespace {

constexpr double kVolts = 0.0781;

// A quiet baseline at 100 with a rising step to 160 and back at each of `pulses` (the crossing of
// a level of 130 is the step's first sample, which lies at 130).
interchange::TRecordedRun Pulses(size_t n, const std::vector<size_t>& pulses, double voltsPerCount = kVolts) {
    interchange::TRecordedRun r;
    r.TimeIndex = 2;
    r.VoltIndex = 1;
    r.SecondsPerSample = 1e-5;
    r.VoltsPerCount = voltsPerCount;
    r.Counts.assign(n, 100);
    for (size_t p : pulses) {
        r.Counts[p] = 130;
        for (size_t i = p + 1; i < std::min(n, p + 40); ++i) r.Counts[i] = 160;
    }
    for (size_t b = 0; b < n; b += 1024) r.BlockStarts.push_back(b);
    return r;
}

display::TriggerSettings Rising(int column) {
    display::TriggerSettings s;
    s.Level = 130;
    s.Sensitivity = 5;
    s.Column = column;
    return s;
}

struct Found {
    size_t Run;
    uint64_t Sample;
    bool operator==(const Found&) const = default;
};

// Steps as the keys do: each event found is shown aligned, and the next search starts there.
std::vector<Found> Walk(review::TRecordingView& view, const display::TriggerSettings& s, bool back, double live = kVolts) {
    std::vector<Found> found;
    for (int guard = 0; guard < 50; ++guard) {
        const auto e = review::FindRecordedEvent(view, s, live, back);
        if (!e) break;
        found.push_back({e->Run, e->Sample});
        view.ShowAt(e->Run, e->Sample, s.Column);
        EXPECT_EQ(view.Zoom(), 1u);
        const auto at = view.PlaceOf(s.Column);
        EXPECT_EQ(at.Run, e->Run);
        EXPECT_EQ(at.Sample, e->Sample);  // drawn at the column the position asks
    }
    return found;
}

}  // namespace

TEST(RecordingEvents, EachCrossingInTurnWithinItsRunAndNeverTooNearItsEnds) {
    // Run 0: a pulse too near its start for the 90 % column (and for none other than Début), three
    // that fit, one too near its end for the screen after it; run 1 after a gap: two.
    interchange::TRecording rec;
    rec.Path = "/tmp/essai.csv";
    rec.Runs.push_back(Pulses(20'000, {100, 3000, 9000, 15'000, 19'800}));
    rec.Runs.push_back(Pulses(8000, {600, 7000}));
    const struct {
        int column;
        std::vector<Found> forward;
    } cases[] = {
        {0, {{0, 100}, {0, 3000}, {0, 9000}, {0, 15'000}, {1, 600}, {1, 7000}}},
        {250, {{0, 3000}, {0, 9000}, {0, 15'000}, {1, 600}, {1, 7000}}},
        {450, {{0, 3000}, {0, 9000}, {0, 15'000}, {0, 19'800}, {1, 600}, {1, 7000}}},
    };
    for (const auto& c : cases) {
        review::TRecordingView view{interchange::TRecording(rec)};
        ASSERT_GT(view.Zoom(), 1u);
        // From the whole recording on the screen: its first event on, then each in turn.
        EXPECT_EQ(Walk(view, Rising(c.column), false), c.forward) << "column " << c.column;
        // And back from the last, each in turn the other way.
        std::vector<Found> backward(c.forward.rbegin() + 1, c.forward.rend());
        EXPECT_EQ(Walk(view, Rising(c.column), true), backward) << "column " << c.column;
        // Zoomed out again to the whole: back finds the last of all.
        view.SetZoom(view.WholeZoom());
        const auto last = review::FindRecordedEvent(view, Rising(c.column), kVolts, true);
        ASSERT_TRUE(last);
        EXPECT_EQ((Found{last->Run, last->Sample}), c.forward.back()) << "column " << c.column;
    }
}

TEST(RecordingEvents, TheSlopeAndTheLevelInVoltsAtTheRunsOwnScale) {
    interchange::TRecording rec;
    rec.Path = "/tmp/essai.csv";
    // The step down of each pulse (160 to 100) passes 130 falling at sample p + 40, over the band
    // or through a sample in it.
    auto run = Pulses(10'000, {2000, 6000});
    for (bool inBand : {false, true}) {
        interchange::TRecording r = rec;
        r.Runs.push_back(run);
        if (inBand)
            for (size_t p : {2000, 6000}) r.Runs.back().Counts[p + 40] = 131;
        review::TRecordingView view{std::move(r)};
        auto s = Rising(250);
        s.Slope = display::TriggerSlope::Falling;
        EXPECT_EQ(Walk(view, s, false), (std::vector<Found>{{0, 2040}, {0, 6040}})) << inBand;
    }
    rec.Runs.push_back(run);
    {
        // The trigger bar's level set at twice the file's volts a count: 129 (1 count over 0 V)
        // live is 130 in the file's counts, and the sensitivity of 1 count is 2 of the file's.
        review::TRecordingView view{interchange::TRecording(rec)};
        auto s = Rising(0);
        s.Level = 129;
        s.Sensitivity = 1;
        EXPECT_EQ(Walk(view, s, false, 2 * kVolts), (std::vector<Found>{{0, 2000}, {0, 6000}}));
        // 148 live (20 counts over 0 V) is 168 in the file's counts at twice the volts, over the
        // pulse's top: none; at the file's own scale it lies on the pulse.
        s.Level = 148;
        view.SetZoom(view.WholeZoom());
        EXPECT_FALSE(review::FindRecordedEvent(view, s, 2 * kVolts, false));
        EXPECT_TRUE(review::FindRecordedEvent(view, s, kVolts, false));
    }
}

TEST(RecordingEvents, AnHourOfAQuietSignalIsSearchedThroughForItsOneEvent) {
    // 40 M samples, about an hour at "0.5 ms", one pulse near the end; and none at all.
    interchange::TRecording rec;
    rec.Path = "/tmp/heure.csv";
    constexpr size_t kHour = 40'000'000;
    rec.Runs.push_back(Pulses(kHour, {kHour - 5000}));
    review::TRecordingView view{std::move(rec)};
    const auto e = review::FindRecordedEvent(view, Rising(250), kVolts, false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Sample, kHour - 5000);
    view.ShowAt(e->Run, e->Sample, 250);
    EXPECT_FALSE(review::FindRecordedEvent(view, Rising(250), kVolts, false));
    const auto back = review::FindRecordedEvent(view, Rising(250), kVolts, true);
    EXPECT_FALSE(back);
}

TEST(RecordingEvents, ASlowPassageThroughAWideBandIsOneEventBothWays) {
    // Slow ramps from 100 to 160, each passing 130 +- 10 over some 20 samples, all of which pass the
    // crossing's test: one event each, at its first sample, whichever way it is reached.
    interchange::TRecording rec;
    rec.Path = "/tmp/essai.csv";
    auto run = Pulses(12'000, {});
    const std::vector<size_t> ramps = {2000, 5000, 8000};
    for (size_t p : ramps)
        for (size_t i = 0; i < 60; ++i) run.Counts[p + i] = uint8_t(100 + i);
    rec.Runs.push_back(run);
    review::TRecordingView view{std::move(rec)};
    auto s = Rising(250);
    s.Sensitivity = 10;
    // 121 is the first sample strictly above 120.
    const std::vector<Found> events = {{0, 2021}, {0, 5021}, {0, 8021}};
    EXPECT_EQ(Walk(view, s, false), events);
    EXPECT_EQ(Walk(view, s, true), (std::vector<Found>{{0, 5021}, {0, 2021}}));
}

TEST(RecordingEvents, AStepOverTheBandIsAnEventWhereverItFalls) {
    // Pulses from 100 to 160 and back with no sample in the band about 130: each step goes over
    // it from one sample to the next. Some start where the search's frames do (every 524 samples
    // from the first crossing a screen can show) or after long quiet stretches stepped over on
    // the pyramid, where the sample before the step lies in the stretch before.
    interchange::TRecording rec;
    rec.Path = "/tmp/essai.csv";
    const std::vector<size_t> pulses = {524, 1048, 70'000, 1'048'576, 1'600'000};
    auto run = Pulses(2'000'000, {});
    for (size_t p : pulses)
        for (size_t i = p; i < p + 40; ++i) run.Counts[i] = 160;
    rec.Runs.push_back(run);
    for (int column : {0, 250}) {
        review::TRecordingView view{interchange::TRecording(rec)};
        std::vector<Found> want;
        for (size_t p : pulses) want.push_back({0, p});
        EXPECT_EQ(Walk(view, Rising(column), false), want) << "column " << column;
        want.pop_back();
        std::reverse(want.begin(), want.end());
        EXPECT_EQ(Walk(view, Rising(column), true), want) << "column " << column;
    }
}

TEST(RecordingEvents, AStepOntoALongHighStretchIsFoundAfterAQuietOne) {
    // The search steps over quiet stretches in strides that double from 524 samples: 0, 524,
    // 1572, 3668, 7860 ... A step up at 3668 that stays up past 7860 leaves the stretch from 3668
    // wholly above the band: only the sample before it, in the stretch before, tells of the step.
    interchange::TRecording rec;
    rec.Path = "/tmp/essai.csv";
    auto run = Pulses(40'000, {});
    for (size_t i = 3668; i < 12'000; ++i) run.Counts[i] = 160;
    rec.Runs.push_back(run);
    review::TRecordingView view{std::move(rec)};
    const auto e = review::FindRecordedEvent(view, Rising(0), kVolts, false);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Sample, 3668u);
}
