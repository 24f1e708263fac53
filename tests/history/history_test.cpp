// The history on its own: what it keeps and drops (the bounds, a change of calibres), the
// arrival times it keeps, how far a step goes, and what it recalls for the screen and exports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "history/history.h"

using history::THistory;
using history::TStep;

namespace {

constexpr int kFast = 2;     // "0.5 ms", 1024 samples a block
constexpr int kRolling = 9;  // "100 ms", one sample a block

TBlockRecord FastBlock(uint64_t n, int time = kFast, int volt = 0) {
    TBlockRecord b;
    b.Sequence = n;
    b.ArrivalNs = int64_t(n) * 90'000'000;
    b.TimeIndex = time;
    b.VoltIndex = volt;
    b.Length = kBlockRecordSamples;
    std::memset(b.Samples, int(n % 256), sizeof b.Samples);
    return b;
}

TBlockRecord RollingBlock(uint64_t n, int64_t arrivalNs, int time = kRolling, int volt = 0) {
    TBlockRecord b;
    b.Sequence = n;
    b.ArrivalNs = arrivalNs;
    b.TimeIndex = time;
    b.VoltIndex = volt;
    b.Length = 1;
    b.Samples[0] = uint8_t(n % 256);
    return b;
}

struct Fixture {
    explicit Fixture(size_t blocks = history::kKeptBlocks, size_t samples = 10'000)
        : stream(64), h(stream, blocks, samples) {}
    TBlockStream stream;
    THistory h;
};

}  // namespace

TEST(History, TheBoundsAreAThousandBlocksAndTwentyMillionSamples) {
    EXPECT_EQ(history::kKeptBlocks, 1000u);
    EXPECT_EQ(history::kKeptSamples, 20'000'000u);
}

TEST(History, KeepsTheLastThousandFastBlocksAndDropsTheOldestFirst) {
    Fixture x;
    for (uint64_t n = 0; n < 1234; ++n) x.h.Keep(FastBlock(n));
    ASSERT_EQ(x.h.Sessions().size(), 1u);
    const auto& s = x.h.Sessions().back();
    EXPECT_EQ(x.h.KeptOf(s), 1000u);
    EXPECT_EQ(x.h.Blocks().Oldest(), 234u);
    for (uint64_t n : {234u, 700u, 1233u}) {
        const auto& b = x.h.Blocks().At(n);
        EXPECT_EQ(b.Sequence, n);
        EXPECT_EQ(b.ArrivalNs, int64_t(n) * 90'000'000);
        EXPECT_EQ(b.Samples[0], n % 256);
        EXPECT_EQ(b.Samples[1023], n % 256);
    }
    // About 1 MB, whatever the number of blocks that came.
    EXPECT_LE(x.h.Bytes(), 1'100'000u);
}

TEST(History, KeepsEveryRollingSampleWithItsArrivalUpToTheBoundOldestFirst) {
    struct Case {
        const char* name;
        size_t bound;
        uint64_t pushed;
    } cases[] = {
        {"under the bound", 10'000, 9'999},
        {"at the bound", 10'000, 10'000},
        {"past it, across chunks", 10'000, 23'456},
        {"a bound within one chunk", 100, 5'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture x(10, c.bound);
        // Uneven steps of about 2.6 ms, as a rolling calibre brings them.
        const auto arrival = [](uint64_t n) { return int64_t(1'000'000'000) + int64_t(n) * 2'600'000 + int64_t(n % 7) * 13'000; };
        for (uint64_t n = 0; n < c.pushed; ++n) x.h.Keep(RollingBlock(n, arrival(n)));
        const auto& s = x.h.Sessions().back();
        const uint64_t kept = std::min<uint64_t>(c.pushed, c.bound);
        EXPECT_EQ(x.h.KeptOf(s), kept);
        const auto& k = x.h.Samples();
        EXPECT_EQ(k.Oldest(), c.pushed - kept);
        for (uint64_t n : {k.Oldest(), k.Oldest() + kept / 2, c.pushed - 1}) {
            EXPECT_EQ(k.Sample(n), n % 256) << n;
            EXPECT_EQ(k.ArrivalNs(n), arrival(n)) << n;
        }
    }
}

TEST(History, TimesStayExactAcrossAPauseOfHours) {
    Fixture x;
    const int64_t hour = 3'600'000'000'000;
    const int64_t arrivals[] = {5'000'000, 7'001'000, 2 * hour + 9'000, 2 * hour + 11'003'000, 9 * hour};
    for (uint64_t n = 0; n < std::size(arrivals); ++n) x.h.Keep(RollingBlock(n, arrivals[n]));
    for (uint64_t n = 0; n < std::size(arrivals); ++n) EXPECT_EQ(x.h.Samples().ArrivalNs(n), arrivals[n]);
}

TEST(History, ACalibreChangeStartsANewHistoryAndTheOldOneStaysUntilTheBoundsTakeIt) {
    Fixture x(/*blocks*/ 10, /*samples*/ 100);
    for (uint64_t n = 0; n < 6; ++n) x.h.Keep(FastBlock(n, kFast, 0));
    for (uint64_t n = 6; n < 10; ++n) x.h.Keep(FastBlock(n, kFast, 3));        // another voltage calibre
    for (uint64_t n = 10; n < 60; ++n) x.h.Keep(RollingBlock(n, int64_t(n) * 2'000'000));
    ASSERT_EQ(x.h.Sessions().size(), 3u);
    EXPECT_EQ(x.h.Sessions()[0].VoltIndex, 0);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[0]), 6u);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[1]), 4u);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[2]), 50u);
    // Back at the first calibres: a new history again, not the old one continued.
    for (uint64_t n = 60; n < 65; ++n) x.h.Keep(FastBlock(n, kFast, 0));
    ASSERT_EQ(x.h.Sessions().size(), 4u);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[0]), 1u) << "its oldest five blocks made room for the new ones";
    EXPECT_EQ(x.h.Sessions()[3].TimeIndex, kFast);
    EXPECT_EQ(x.h.Sessions()[3].VoltIndex, 0);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[3]), 5u);
    // The rolling samples' bound takes only rolling samples.
    for (uint64_t n = 65; n < 70; ++n) x.h.Keep(FastBlock(n, kFast, 0));
    ASSERT_EQ(x.h.Sessions().size(), 2u);
    EXPECT_TRUE(x.h.Sessions()[0].Rolling);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[0]), 50u);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[1]), 10u);
}

TEST(History, StepsGoAsFarAsWhatIsKeptAndANewRunBringsThemBackToTheLatest) {
    Fixture x(/*blocks*/ 1000, /*samples*/ 10'000);
    for (uint64_t n = 0; n < 20; ++n) x.h.Keep(FastBlock(n));
    struct Case {
        TStep step;
        uint64_t offset;
    } fast[] = {{TStep::Back, 1},   {TStep::Back, 2},          {TStep::ScreenBack, 12}, {TStep::ScreenBack, 19},
                {TStep::Back, 19},  {TStep::Forward, 18},      {TStep::ScreenForward, 8}, {TStep::ScreenForward, 0},
                {TStep::Forward, 0}, {TStep::ScreenBack, 10},  {TStep::Latest, 0}};
    for (const Case& c : fast) {
        x.h.Step(c.step);
        EXPECT_EQ(x.h.Offset(), c.offset);
    }
    x.h.Step(TStep::Back);
    TBlockRecord resumed = FastBlock(20);
    resumed.Run = 1;
    x.h.Keep(resumed);
    EXPECT_EQ(x.h.Offset(), 0u);

    Fixture r;
    for (uint64_t n = 0; n < 1620; ++n) r.h.Keep(RollingBlock(n, int64_t(n) * 2'000'000));
    Case rolling[] = {{TStep::Back, 50},        {TStep::ScreenBack, 550}, {TStep::ScreenBack, 1050},
                      {TStep::ScreenBack, 1120}, {TStep::Forward, 1070},  {TStep::ScreenForward, 570},
                      {TStep::Latest, 0}};
    for (const Case& c : rolling) {
        r.h.Step(c.step);
        EXPECT_EQ(r.h.Offset(), c.offset);
    }
}

// Frozen, the request on its way still brings its block: the place looked back at stays on the
// same samples (even at the oldest kept), and only a block of a new run brings the latest back.
TEST(History, TheBlockOnItsWayAtTheFreezeLeavesTheSamplesLookedBackAt) {
    auto r = std::make_unique<TRecalledFrame>();
    struct Case {
        bool rolling;
        int steps;         // Back steps before the late block
        uint64_t offset;   // after it
        bool same;         // the same samples shown: not when the oldest was the one dropped
    } cases[] = {{false, 3, 4, true}, {false, 19, 19, false}, {true, 2, 101, true}, {true, 10, 500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rolling ? "rolling " : "fast ") << c.steps);
        Fixture x(/*blocks*/ 20, /*samples*/ 1000);
        const uint64_t count = c.rolling ? 1000 : 20;
        auto block = [&](uint64_t n) { return c.rolling ? RollingBlock(n, int64_t(n) * 2'000'000) : FastBlock(n); };
        for (uint64_t n = 0; n < count; ++n) x.h.Keep(block(n));
        for (int i = 0; i < c.steps; ++i) x.h.Step(TStep::Back);
        const int time = c.rolling ? kRolling : kFast;
        x.h.Recall(*r, time, 0, true);
        const int64_t before = r->ArrivalNs[0];
        x.h.Keep(block(count));  // the late one, of the same run
        EXPECT_EQ(x.h.Offset(), c.offset);
        x.h.Recall(*r, time, 0, true);
        EXPECT_EQ(r->ArrivalNs[0] == before, c.same);
        TBlockRecord resumed = block(count + 1);
        resumed.Run = 1;
        x.h.Keep(resumed);
        EXPECT_EQ(x.h.Offset(), 0u);
    }
}

TEST(History, RecallsTheBlockSteppedBackToOnlyWhileFrozenAndAtItsCalibres) {
    Fixture x;
    for (uint64_t n = 0; n < 50; ++n) x.h.Keep(FastBlock(n));
    auto r = std::make_unique<TRecalledFrame>();
    x.h.Recall(*r, kFast, 0, true);
    EXPECT_EQ(r->Kind, TRecalledFrame::TKind::Screen) << "the latest is the screen's own";
    for (int i = 0; i < 37; ++i) x.h.Step(TStep::Back);
    x.h.Recall(*r, kFast, 0, true);
    ASSERT_EQ(r->Kind, TRecalledFrame::TKind::Block);
    EXPECT_TRUE(r->OnScreen);
    EXPECT_EQ(r->Samples[0], 50 - 1 - 37);
    EXPECT_EQ(r->ArrivalNs[0], int64_t(50 - 1 - 37) * 90'000'000);
    EXPECT_EQ(r->Where, "trame \u221237 / 50");
    x.h.Recall(*r, kFast, 0, false);
    EXPECT_EQ(r->Kind, TRecalledFrame::TKind::Screen) << "running: the live signal";
    x.h.Recall(*r, kFast + 1, 0, true);
    EXPECT_EQ(r->Kind, TRecalledFrame::TKind::Screen) << "other calibres selected: nothing of theirs is kept";
}

TEST(History, RecallsTheRollingSamplesInTimeOrderWithTheirTimes) {
    Fixture x;
    auto r = std::make_unique<TRecalledFrame>();
    // Fewer than a screen: those there are, never more.
    for (uint64_t n = 0; n < 44; ++n) x.h.Keep(RollingBlock(n, 1000 + int64_t(n) * 2'500'000));
    x.h.Recall(*r, kRolling, 0, false);
    ASSERT_EQ(r->Kind, TRecalledFrame::TKind::Rolling);
    EXPECT_FALSE(r->OnScreen) << "the rolling display stays as it is";
    EXPECT_EQ(r->Shown, 44);
    EXPECT_EQ(r->Samples[43], 43);
    EXPECT_EQ(r->ArrivalNs[43], 1000 + 43 * 2'500'000);
    for (uint64_t n = 44; n < 1700; ++n) x.h.Keep(RollingBlock(n, 1000 + int64_t(n) * 2'500'000));
    x.h.Recall(*r, kRolling, 0, true);
    EXPECT_FALSE(r->OnScreen);
    EXPECT_EQ(r->Shown, 500);
    EXPECT_EQ(r->Samples[0], (1700 - 500) % 256);
    EXPECT_EQ(r->Samples[499], 1699 % 256);
    // One division back, then a screen: the 500 shown move by 50, then by 500, and the frame
    // goes on with the samples that follow them.
    x.h.Step(TStep::Back);
    x.h.Recall(*r, kRolling, 0, true);
    EXPECT_TRUE(r->OnScreen);
    EXPECT_EQ(r->Shown, 500);
    EXPECT_EQ(r->Count, 550);
    EXPECT_EQ(r->Samples[0], (1700 - 550) % 256);
    EXPECT_EQ(r->ArrivalNs[499], 1000 + int64_t(1700 - 51) * 2'500'000);
    EXPECT_NE(r->Where.find("\u221250 / 1700"), std::string::npos) << r->Where;
    x.h.Step(TStep::ScreenBack);
    x.h.Recall(*r, kRolling, 0, true);
    EXPECT_EQ(r->Count, 1024);
    EXPECT_EQ(r->Samples[0], (1700 - 1050) % 256);
}

TEST(History, TakesTheStreamAsAReaderAndCountsWhatItLost) {
    Fixture x;
    for (uint64_t n = 0; n < 10; ++n) x.stream.Publish(FastBlock(n));
    x.h.CatchUp();
    ASSERT_EQ(x.h.Sessions().size(), 1u);
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[0]), 10u);
    EXPECT_EQ(x.h.Sessions()[0].Lost, 0u);
    // More than the ring holds before the next look: the oldest of them are lost, and said so.
    for (uint64_t n = 10; n < 10 + 64 + 5; ++n) x.stream.Publish(FastBlock(n));
    x.h.CatchUp();
    EXPECT_EQ(x.h.KeptOf(x.h.Sessions()[0]), 10u + 64u);
    EXPECT_EQ(x.h.Sessions()[0].Lost, 5u);
    for (int i = 0; i < 3; ++i) x.h.Step(TStep::Back);
    auto r = std::make_unique<TRecalledFrame>();
    x.h.Recall(*r, kFast, 0, true);
    EXPECT_NE(r->Where.find("5 blocs perdus"), std::string::npos) << r->Where;
}

TEST(History, StepsToThePreviousAndNextEventThatThePredicateNames) {
    Fixture x;
    // Blocks 0..19, each filled with its number; the "events" are the blocks 3, 11 and 17.
    for (uint64_t n = 0; n < 20; ++n) x.h.Keep(FastBlock(n));
    const auto event = [](const uint8_t* s) { return s[0] == 3 || s[0] == 11 || s[0] == 17; };
    const auto shown = [&] {
        TRecalledFrame r;
        x.h.Recall(r, kFast, 0, true);
        return r.Kind == TRecalledFrame::TKind::Block ? int(r.Samples[0]) : 19;  // the latest: ScreenBuffer
    };
    struct Move {
        bool Back, Moves;
        int Shown;
    };
    const Move moves[] = {
        {true, true, 17}, {true, true, 11}, {true, true, 3}, {true, false, 3},
        {false, true, 11}, {false, true, 17}, {false, false, 17},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(x.h.StepToEvent(m.Back, event), m.Moves) << (m.Back ? "back" : "forward");
        EXPECT_EQ(shown(), m.Shown);
    }
    // The rolling calibres have no frames to step to: their windows are another search's.
    x.h.Keep(RollingBlock(20, 0));
    EXPECT_FALSE(x.h.StepToEvent(true, [](const uint8_t*) { return true; }));
}

TEST(History, AtTheRollingCalibresStepsToTheWindowsThatTheFinderNames) {
    Fixture x;
    // 3000 samples of 100 with an "event" (200) at 700, 1500 and 2600; the finder wants one at
    // column 250 of a window of 500 that does not reach the span's last sample, as the display's does.
    for (uint64_t n = 0; n < 3000; ++n) {
        TBlockRecord b = RollingBlock(n, int64_t(n) * 2'000'000);
        b.Samples[0] = n == 700 || n == 1500 || n == 2600 ? 200 : 100;
        x.h.Keep(b);
    }
    const auto finder = [](std::span<const uint8_t> v, bool back) -> std::optional<uint64_t> {
        std::optional<uint64_t> found;
        for (size_t i = 250; i - 250 + 500 + 1 <= v.size(); ++i)
            if (v[i] == 200 && (back || !found)) found = i - 250;
        return found;
    };
    struct Move {
        bool Back, Moves;
        uint64_t First;  // of the window shown after it: 3000 - 500 - offset
    };
    const Move moves[] = {
        {true, true, 2350}, {true, true, 1250}, {true, true, 450}, {true, false, 450},
        {false, true, 1250}, {false, true, 2350}, {false, false, 2350},
    };
    for (const Move& m : moves) {
        EXPECT_EQ(x.h.StepToRollingEvent(m.Back, finder), m.Moves) << (m.Back ? "back" : "forward");
        EXPECT_EQ(2500 - x.h.Offset(), m.First);
    }
    // The fast calibres' history is not searched so.
    x.h.Keep(FastBlock(3000));
    EXPECT_FALSE(x.h.StepToRollingEvent(true, finder));
}
