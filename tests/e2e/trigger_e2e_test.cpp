// Catching the event against the simulator's rare pulse, the window driven as a user would: in
// Normal every block that carried a pulse is counted and none other, and the screen holds the
// last one; Unique stops on the first.
#include <algorithm>
#include <set>
#include <vector>

#include <QAction>
#include <QPushButton>
#include <QScrollBar>

#include "display/frame_snapshot.h"
#include "display/trigger_state.h"
#include "history/history.h"
#include "platform/monotonic_clock.h"
#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"
#include "window/history_actions.h"
#include "window/trigger_actions.h"

namespace {

using namespace std::chrono_literals;

// Each test on the pulse with step edges (from the baseline to the top between two samples) and on
// the pulse with ramps of four samples.
class TriggerE2E : public ScopeTest, public ::testing::WithParamInterface<const char*> {
protected:
    // A pulse of 3 V (19 counts at "5 V"), every third block, over a baseline without noise; the
    // window at "0.5 ms", the trigger bar ten steps up from its start (level 139, halfway up).
    void Start(const char* mode) {
        StartSim({"--unpaced", "--signal", "pulse", "--pulse-edges", GetParam(), "--amplitude", "3", "--noise", "0",
                  "--pulse-every-blocks", "3", "--seed", "5"});
        StartScope();
        triggers = window::TriggersOf(*w);
        ASSERT_NE(triggers, nullptr);
        w->ScrollBar_Trigger->setValue(117);
        triggers->Mode[mode == std::string("normal") ? 1 : 2]->trigger();
        Open();
        Pick(w->TmpDiv, 2);  // "0.5 ms"
    }
    // The blocks the board sent (of 1024 samples, and before the pick those of one sample at the
    // start's "1s": each request is a block), and those that carried a pulse.
    std::pair<size_t, size_t> Sent() const {
        size_t blocks = 0, pulses = 0;
        for (const auto& e : sim->Records()) {
            blocks += e.Kind == "block";
            pulses += e.Kind == "pulse";
        }
        return {blocks, pulses};
    }
    window::TriggerActions* triggers = nullptr;
};

TEST_P(TriggerE2E, NormalCountsEveryPulseTheBoardSentAndNothingElse) {
    Start("normal");
    ASSERT_TRUE(sim->WaitForRecords(
        [](const auto& r) { return std::count_if(r.begin(), r.end(), [](const auto& e) { return e.Kind == "pulse"; }) >= 20; },
        30s));
    Click(w->FrezBtn);  // freeze: the block in progress is the last
    // Every whole block the board sent has been through the count once the acquisition has
    // stopped. The simulator notes a block, then its pulse, only after writing it: the counts may
    // be ahead of its notes for a moment, never behind them for good.
    ASSERT_TRUE(WaitUntil([&] { return std::pair(w->TriggerBlocks.load(), w->TriggerHits.load()) == Sent(); }, 10s))
        << w->TriggerBlocks.load() << " counted, " << Sent().first << " sent; " << w->TriggerHits.load()
        << " hits, " << Sent().second << " pulses sent";
    EXPECT_GE(Sent().second, 20u);
    EXPECT_NE(display::TriggerStateText(*w, w->TriggerLastNs.load()), "ATTENTE");
}

TEST_P(TriggerE2E, UniqueStopsOnTheFirstPulse) {
    Start("unique");
    // The button's caption comes by a post to the window thread, after the flags.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return w->Running.load() == 0 && w->TriggerCaught.load() == 1 &&
                   w->FrezBtn->text() == QStringLiteral("Oscille :)");
        },
        30s));
    // Nothing more comes once it has stopped, and the screen holds a pulse (the flags are set while
    // the block is copied, under the display lock).
    ASSERT_TRUE(WaitUntil([&] { return w->TriggerBlocks.load() == Sent().first; }, 10s))
        << w->TriggerBlocks.load() << " counted, " << Sent().first << " sent";
    const size_t sent = Sent().first;
    int high = 0;
    platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
    for (int i = 1; i <= kScreenSamples; ++i) high += w->ScreenSample(i) >= 140;
    w->DisplayLock.Release();
    EXPECT_GT(high, 5);
    // Stopped, the corner's "DÉCL. il y a N s" still grows: the held picture is drawn again
    // though no block comes.
    int pictures = 0;
    QObject::connect(w.get(), &TFenetre::PictureShown, [&pictures] { ++pictures; });
    EXPECT_TRUE(WaitUntil([&] { return pictures >= 2; }, 10s)) << pictures << " pictures while stopped";
    EXPECT_EQ(w->TriggerBlocks.load(), sent);
}

INSTANTIATE_TEST_SUITE_P(Edges, TriggerE2E, ::testing::Values("step", "ramp"));

// At the rolling calibres the same modes work on the samples in time order. A sine or a square of
// 3 V at 1 Hz at "100 ms" (2 ms a sample, 500 a period, unpaced: as fast as they are asked for)
// rises through the level 129 (the trigger bar's start) once a period: the sine slowly, the square
// from one sample to the next.
class RollingTriggerE2E : public ScopeTest, public ::testing::WithParamInterface<const char*> {
protected:
    void Start(int mode, int position) {
        StartSim({"--unpaced", "--signal", GetParam(), "--freq", "1", "--amplitude", "3", "--noise", "0"});
        StartScope();
        triggers = window::TriggersOf(*w);
        ASSERT_NE(triggers, nullptr);
        Open();
        Pick(w->TmpDiv, 9);  // "100 ms"
        triggers->Position[size_t(position)]->trigger();
        triggers->Mode[size_t(mode)]->trigger();
    }
    // The screen's samples, as the exports and Mesures take them.
    std::vector<int> Shown() const {
        const auto s = display::TakeSnapshot(*w);
        if (!s) return {};
        const auto shown = s->Shown();
        return {shown.begin(), shown.end()};
    }
    // The crossing's test at `column`: within the band about the level and rising five samples on,
    // or the first sample past a step over the band (the sample before is the window's, at 50 %).
    static ::testing::AssertionResult CrossesAt(const std::vector<int>& v, int column) {
        if (v.size() != size_t(kScreenWidth)) return ::testing::AssertionFailure() << v.size() << " samples shown";
        const int level = 129, at = v[size_t(column)], later = v[size_t(column + 5)];
        if (at > level - 5 && at < level + 5 && later > at) return ::testing::AssertionSuccess();
        if (column > 0 && v[size_t(column - 1)] <= level - 5 && at >= level + 5) return ::testing::AssertionSuccess();
        // At column 0 the sample before is not shown: a step lands on the top.
        if (column == 0 && at >= level + 5 && later >= level + 5) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "column " << column << ": " << at << ", five on: " << later;
    }
    window::TriggerActions* triggers = nullptr;
};

TEST_P(RollingTriggerE2E, NormalHoldsAWindowWithTheCrossingAtTheColumnChosen) {
    Start(1, 2);  // Normal, 50 %
    ASSERT_TRUE(WaitUntil([&] { return w->TriggerLastNs.load() != 0; }, 30s)) << "no window in 30 s";
    EXPECT_TRUE(CrossesAt(Shown(), 250));
    // The acquisition goes on, and whenever the screen is looked at it holds such a window.
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(WaitForBlocks(Blocks() + 300, 30s));
        EXPECT_TRUE(CrossesAt(Shown(), 250)) << "look " << k;
    }
    EXPECT_EQ(w->Running.load(), 1);
    EXPECT_GE(w->TriggerHits.load(), 1u);
    EXPECT_NE(display::TriggerStateText(*w, platform::MonotonicNs()), "ATTENTE");
}

TEST_P(RollingTriggerE2E, UniqueFreezesOnTheFirstWindowAndResumingReArms) {
    Start(2, 0);  // Unique, Début
    for (int shot = 0; shot < 2; ++shot) {
        SCOPED_TRACE(shot);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return w->Running.load() == 0 && w->TriggerCaught.load() == 1 &&
                       w->FrezBtn->text() == QStringLiteral("Oscille :)");
            },
            30s));
        const std::vector<int> shown = Shown();
        EXPECT_TRUE(CrossesAt(shown, 0));
        // Frozen with the window's last sample: the run's newest 500 are the window.
        std::vector<uint8_t> newest(static_cast<size_t>(kScreenWidth));
        platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
        const bool whole = w->Run.Kept() >= newest.size();
        if (whole) w->Run.CopyLatest(newest.size(), newest.data(), nullptr);
        w->DisplayLock.Release();
        ASSERT_TRUE(whole);
        EXPECT_EQ(std::vector<int>(newest.begin(), newest.end()), shown);
        Click(w->FrezBtn);  // resume: re-armed
    }
}

TEST_P(RollingTriggerE2E, FrozenTheHistoryStepsFromCrossingToCrossingAtTheColumnChosen) {
    Start(0, 2);  // Auto, 50 %: the strip chart as ever, the history kept
    ASSERT_TRUE(WaitForBlocks(Blocks() + 2000, 60s));
    Click(w->FrezBtn);
    ASSERT_TRUE(WaitUntil([&] { return w->Running.load() == 0; }, 10s));
    const history::THistory& h = window::HistoryOf(*w)->History();
    // The display thread takes the history in under the lock: read the place there too.
    auto Offset = [&] {
        platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
        const uint64_t o = h.Offset();
        w->DisplayLock.Release();
        return o;
    };
    uint64_t offset = Offset();
    // Back three times: each a period (500 samples) further, give or take the sampling, the
    // rising crossing at column 250.
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        triggers->PreviousEvent->trigger();
        EXPECT_GT(Offset(), offset);
        if (k > 0) {
            EXPECT_NEAR(double(Offset() - offset), 500.0, 10.0);
        }
        offset = Offset();
        EXPECT_TRUE(CrossesAt(Shown(), 250));
    }
    triggers->NextEvent->trigger();
    EXPECT_LT(Offset(), offset);
    EXPECT_TRUE(CrossesAt(Shown(), 250));
}

INSTANTIATE_TEST_SUITE_P(Signals, RollingTriggerE2E, ::testing::Values("sine", "square"));

}  // namespace
