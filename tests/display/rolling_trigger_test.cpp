// The trigger modes at the rolling calibres: the run's samples searched in time order as they come
// (a crossing once its window has come, each counted once, a new run searched afresh), Normal
// holding the window with the crossing at the chosen column until a newer one comes, Unique
// freezing on the first, and the counts.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/controller.h"
#include "display/frame_snapshot.h"
#include "display/trigger_search.h"
#include "display/trigger_state.h"
#include "platform/surface.h"
#include "tests/display/display_fixture.h"

namespace {

using display::TriggerMode;
using display::TriggerSlope;

constexpr int kRolling = 9;  // "100 ms": one sample a request, 2 ms apart
constexpr int64_t kSpacingNs = 2'000'000;
constexpr int64_t kStartNs = 1'000'000'000;

// `count` samples at 60 with a pulse from each of `at` on: one sample at 130 (within the band
// about the level 129), then 19 at 200. A rising crossing at each, seen in the band, and a falling
// one where the way down steps over the band (20 samples on). Mirrored (255 - v): falling, then
// rising.
std::vector<int> Pulses(int count, std::initializer_list<int> at, bool mirrored = false) {
    std::vector<int> v(size_t(count), 60);
    for (int p : at) {
        v[size_t(p)] = 130;
        for (int i = p + 1; i < std::min(p + 20, count); ++i) v[size_t(i)] = 200;
    }
    if (mirrored)
        for (int& x : v) x = 255 - x;
    return v;
}

display::TriggerSettings Settings(TriggerSlope slope, int column) {
    display::TriggerSettings s;  // level 129, sensitivity 5
    s.Slope = slope;
    s.Column = column;
    return s;
}

// What the search reports as the samples join a run one by one, as the control thread calls it.
struct Report {
    int Crossings = 0;
    uint64_t TakenWhenFound = 0, Sample = 0, First = 0;  // the first report
};
Report SearchAsTheyCome(TSampleRun& run, TRunSearch& search, const std::vector<int>& v,
                        const display::TriggerSettings& s) {
    Report r;
    for (int x : v) {
        run.Add(uint8_t(x), 0);
        const display::RunCrossings found = display::FindTriggersInRun(run, s, search);
        if (found.Found && r.Crossings == 0) r = {0, run.Taken(), found.Sample, found.First};
        r.Crossings += found.Count;
    }
    return r;
}

TEST(RollingTriggerSearch, FindsEachCrossingOnceTheSamplesAfterItHaveCome) {
    struct Case {
        const char* Name;
        TriggerSlope Slope;
        int Column;
        int Crossing;    // where the pulse's edge lies in the run
        bool Mirrored;   // a falling edge
        int Found;       // the samples taken when it is reported (-1: never)
        int Sample = -1; // the crossing reported, when not at Crossing
    };
    // Reported exactly when the last sample of its window [i - c, i - c + 499] has come.
    const Case cases[] = {
        {"RisingAtTheStart", TriggerSlope::Rising, 0, 300, false, 800},
        {"RisingAt10Percent", TriggerSlope::Rising, 50, 300, false, 750},
        {"RisingAt50Percent", TriggerSlope::Rising, 250, 300, false, 550},
        {"RisingAt90Percent", TriggerSlope::Rising, 450, 600, false, 650},
        {"FallingAt50Percent", TriggerSlope::Falling, 250, 300, true, 550},
        {"FallingAt90Percent", TriggerSlope::Falling, 450, 900, true, 950},
        // The other slope: the pulse's step back over the band, 20 samples on.
        {"FallingSlopeOnARisingPulse", TriggerSlope::Falling, 250, 300, false, 570, 320},
        {"RisingSlopeOnAFallingPulse", TriggerSlope::Rising, 0, 300, true, 820, 320},
        // The window would begin before the run's first sample.
        {"TooEarlyForTheColumn", TriggerSlope::Rising, 450, 100, false, -1},
        // Its window is not complete within the 1500 samples: it waits for later ones.
        {"TooNearTheEnd", TriggerSlope::Rising, 0, 1100, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TSampleRun run;
        run.Start(kRolling, 0, true);
        TRunSearch search;
        const Report r = SearchAsTheyCome(run, search, Pulses(1500, {c.Crossing}, c.Mirrored),
                                          Settings(c.Slope, c.Column));
        if (c.Found < 0) {
            EXPECT_EQ(r.Crossings, 0);
            continue;
        }
        EXPECT_EQ(r.Crossings, 1);
        EXPECT_EQ(r.TakenWhenFound, uint64_t(c.Found));
        const int sample = c.Sample >= 0 ? c.Sample : c.Crossing;
        EXPECT_EQ(r.Sample, uint64_t(sample));
        EXPECT_EQ(r.First, uint64_t(sample - c.Column));
    }
}

TEST(RollingTriggerSearch, AnEdgeThroughTheBandIsOneCrossing) {
    // A triangle of period 200 between 100 and 160, one count a sample for 60 samples up and 60
    // down, then 80 at 100: each way up has nine samples within the band (125..133) that rise,
    // each way down nine that fall.
    std::vector<int> v;
    for (int period = 0; period < 10; ++period) {
        for (int i = 0; i < 60; ++i) v.push_back(100 + i);
        for (int i = 0; i < 60; ++i) v.push_back(160 - i);
        for (int i = 0; i < 80; ++i) v.push_back(100);
    }
    for (TriggerSlope slope : {TriggerSlope::Rising, TriggerSlope::Falling}) {
        TSampleRun run;
        run.Start(kRolling, 0, true);
        TRunSearch search;
        const Report r = SearchAsTheyCome(run, search, v, Settings(slope, 0));
        // The windows of the first eight periods' edges have come (2000 samples, 500 a window).
        EXPECT_EQ(r.Crossings, 8) << int(slope);
        // The first sample of the edge within the band.
        EXPECT_EQ(r.Sample, slope == TriggerSlope::Rising ? 25u : 60u + 27u) << int(slope);
        // Asked again with no new sample, nothing is found twice.
        EXPECT_EQ(display::FindTriggersInRun(run, Settings(slope, 0), search).Count, 0);
    }
}

TEST(RollingTriggerSearch, AStepEdgeIsOneCrossingRingingAndAll) {
    // 30 samples at 40, then a square of period 100 between 40 and 220 whose edges go from one
    // sample to the next, then ring: after each edge the signal swings back into the band and out
    // again (220, 130, 200, 126, 215 ... up; mirrored down). One crossing an edge on each slope:
    // the band is the hysteresis, the search waits for the starting side again.
    const std::vector<int> up = {220, 130, 200, 126, 215, 150, 220}, down = {40, 128, 60, 132, 45, 100, 40};
    std::vector<int> v(30, 40);
    for (int period = 0; period < 12; ++period)
        for (int i = 0; i < 100; ++i)
            v.push_back(i < 50 ? (i < int(up.size()) ? up[size_t(i)] : 220) : (i - 50 < int(down.size()) ? down[size_t(i - 50)] : 40));
    for (TriggerSlope slope : {TriggerSlope::Rising, TriggerSlope::Falling}) {
        TSampleRun run;
        run.Start(kRolling, 0, true);
        TRunSearch search;
        const Report r = SearchAsTheyCome(run, search, v, Settings(slope, 0));
        // Windows of 500 from each edge: those of the edges up to sample 730 have come.
        EXPECT_EQ(r.Crossings, slope == TriggerSlope::Rising ? 8 : 7) << int(slope);
        EXPECT_EQ(r.Sample, slope == TriggerSlope::Rising ? 30u : 80u) << int(slope);
    }
}

TEST(RollingTriggerSearch, NoSampleIsLookedAtTwiceWhenTheColumnMoves) {
    TSampleRun run;
    run.Start(kRolling, 0, true);
    TRunSearch search;
    const std::vector<int> v = Pulses(1500, {300});
    Report r = SearchAsTheyCome(run, search, std::vector<int>(v.begin(), v.begin() + 600), Settings(TriggerSlope::Rising, 250));
    EXPECT_EQ(r.Crossings, 1);
    // At column 0 the same crossing's window would come at 800: it has been counted already.
    r = SearchAsTheyCome(run, search, std::vector<int>(v.begin() + 600, v.end()), Settings(TriggerSlope::Rising, 0));
    EXPECT_EQ(r.Crossings, 0);
}

TEST(RollingTriggerSearch, ANewRunIsSearchedAfresh) {
    TSampleRun run;
    run.Start(kRolling, 0, true);
    TRunSearch search;
    const display::TriggerSettings s = Settings(TriggerSlope::Rising, 0);
    const std::vector<int> v = Pulses(1000, {300});
    // The crossing's window has not come when the run ends: it never will.
    EXPECT_EQ(SearchAsTheyCome(run, search, std::vector<int>(v.begin(), v.begin() + 600), s).Crossings, 0);
    run.Start(kRolling, 0, true);
    EXPECT_EQ(SearchAsTheyCome(run, search, std::vector<int>(v.begin() + 600, v.end()), s).Crossings, 0);
    // A crossing of the new run, numbered from its own first sample.
    run.Start(kRolling, 0, true);
    const Report r = SearchAsTheyCome(run, search, Pulses(700, {100}), s);
    EXPECT_EQ(r.Crossings, 1);
    EXPECT_EQ(r.Sample, 100u);
    EXPECT_EQ(r.TakenWhenFound, 600u);
}

// The control thread's part, as RunAcquisition plays it at "100 ms".
class RollingTrigger : public DisplayTest {
protected:
    RollingTrigger() {
        f.TimeIndex = kRolling;
        f.Running = 1;
    }
    void Feed(const std::vector<int>& v, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (f.Running.load() == 0) return;  // frozen: nothing more is asked for
            f.RxBuffer[1] = uint8_t(v[i]);
            f.RxArrivalNs = ArrivalOf(fed_++);
            acquisition::CopyBlock(f, position_, 1);
            position_ = (position_ + 1) % 512;
        }
    }
    int64_t ArrivalOf(uint64_t sample) const { return kStartNs + int64_t(sample) * kSpacingNs; }
    // What the screen shows now, and what it would be for the stream's samples [first, end).
    std::vector<uint8_t> Shown() {
        const auto s = display::TakeSnapshot(f);
        const auto shown = s->Shown();
        return {shown.begin(), shown.end()};
    }
    static std::vector<uint8_t> Window(const std::vector<int>& v, size_t first, size_t end) {
        return {v.begin() + std::ptrdiff_t(first), v.begin() + std::ptrdiff_t(end)};
    }
    // The picture below the corner's text (whose seconds move on).
    QImage Below() const { return Picture().copy(QRect(0, 16, kScreenWidth, kPictureHeight - 16)); }

    uint64_t fed_ = 0;
    int position_ = 0;
};

TEST_F(RollingTrigger, NormalHoldsTheLastWindowWithItsCrossingAtTheColumnUntilANewerOne) {
    const std::vector<int> v = Pulses(1400, {300, 1000});
    display::SetTriggerColumn(f, 250);
    Feed(v, 0, 100);
    display::SetTriggerMode(f, TriggerMode::Normal);
    // Until a window has come, the screen holds the strip chart as it was when the mode was chosen.
    Refresh();
    EXPECT_EQ(Shown(), Window(v, 0, 100));
    EXPECT_EQ(display::TriggerStateText(f, ArrivalOf(100)), "ATTENTE");
    const QImage waiting = Below();
    Feed(v, 100, 549);
    Refresh();
    EXPECT_TRUE(SamePicture(Below(), waiting));
    // The last sample of the window [50, 549]: the crossing at 300 is drawn at column 250.
    Feed(v, 549, 550);
    Refresh();
    ASSERT_EQ(Shown(), Window(v, 50, 550));
    EXPECT_EQ(Shown()[250], 130);
    EXPECT_EQ(f.TriggerLastNs.load(), ArrivalOf(300));
    EXPECT_EQ(display::TriggerStateText(f, ArrivalOf(300) + 3'500'000'000), "DÉCL. il y a 3 s");
    // The picture is that window's trace, read with its readouts.
    const QImage held = Below();
    {
        std::vector<double> expected(v.begin() + 50, v.begin() + 550);
        platform::Surface surface(f.Screen->Back(), kScreenLeft, kScreenTop);
        f.hScreenDC = &surface;
        display::DrawTraceOf(f, expected.data(), f.TriggerPosition.load());
        f.hScreenDC = nullptr;
        EXPECT_TRUE(SamePicture(held, f.Screen->Back().copy(QRect(0, 16, kScreenWidth, kPictureHeight - 16))));
    }
    EXPECT_EQ(Last(TControl::EditMin), "-10.62 V");  // (60 - 128) counts at "5 V"
    EXPECT_EQ(Last(TControl::EditMax), "11.25 V");   // (200 - 128)
    // Between crossings the screen keeps it while the acquisition goes on.
    Feed(v, 550, 1249);
    Refresh();
    EXPECT_EQ(Shown(), Window(v, 50, 550));
    EXPECT_TRUE(SamePicture(Below(), held));
    EXPECT_EQ(f.Running.load(), 1);
    // The next crossing's window.
    Feed(v, 1249, 1400);
    EXPECT_EQ(Shown(), Window(v, 750, 1250));
    // Each request a block, each crossing once.
    EXPECT_EQ(f.TriggerBlocks.load(), 1300u);
    EXPECT_EQ(f.TriggerHits.load(), 2u);
    // Auto follows the newest samples again, and still counts.
    display::SetTriggerMode(f, TriggerMode::Auto);
    EXPECT_EQ(Shown(), Window(v, 900, 1400));
}

TEST_F(RollingTrigger, UniqueFreezesOnTheFirstWindowAndResumingReArms) {
    const std::vector<int> v = Pulses(1400, {300, 1000});
    display::SetTriggerMode(f, TriggerMode::Unique);
    Feed(v, 0, 799);
    EXPECT_EQ(f.Running.load(), 1);
    Feed(v, 799, 1400);
    // Frozen with the window's last sample, the newest the run has.
    EXPECT_EQ(fed_, 800u);
    EXPECT_EQ(f.Running.load(), 0);
    EXPECT_EQ(f.TriggerCaught.load(), 1);
    EXPECT_EQ(Last(TControl::FrezBtn), "Oscille :)");
    EXPECT_EQ(Shown(), Window(v, 300, 800));
    // Resumed: a new run; its first sample re-arms, and the screen keeps the window it caught
    // until the next one has come.
    f.Running = 1;
    acquisition::StartRun(f);
    const std::vector<int> next = Pulses(700, {100});
    fed_ = 0;
    Feed(next, 0, 1);
    EXPECT_EQ(display::TriggerStateText(f, ArrivalOf(1)), "ATTENTE");
    Feed(next, 1, 599);
    Refresh();
    EXPECT_EQ(Shown(), Window(v, 300, 800));
    Feed(next, 599, 700);
    EXPECT_EQ(f.Running.load(), 0);
    EXPECT_EQ(Shown(), Window(next, 100, 600));
}

}  // namespace
