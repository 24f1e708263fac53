// The screen and the measurements at the seams: the rolling calibres drawn as a strip chart of
// the current run (newest at the right, nothing that was not measured in it), "Période" from the
// measured spacing of the samples, the spectrum of the run's newest samples, a frame read with
// the calibres it was taken at, and a freeze that starts a new run.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/control_handlers.h"
#include "acquisition/controller.h"
#include "display/frame_csv.h"
#include "display/frame_measures.h"
#include "display/frame_snapshot.h"
#include "display/view_toggle.h"
#include "history/history.h"
#include "platform/monotonic_clock.h"
#include "tests/display/display_fixture.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

constexpr int kOneSecond = 12;   // "1s": 20 ms a column, one sample a block
constexpr int kRolling = 9;      // "100 ms": 2 ms a column
constexpr int kOneMs = 3;        // "1 ms": 20 us a column, blocks of 1024
constexpr int kTwoAndAHalfMs = 4;

// The control thread's part, as RunAcquisition plays it: each sample of a rolling calibre into
// RxBuffer, copied out at its arrival, the rolling write position going round 512 places.
class RollingRun : public DisplayTest {
protected:
    void Feed(const std::vector<int>& counts, int64_t spacingNs) {
        for (int c : counts) {
            f.RxBuffer[1] = uint8_t(c);
            f.RxArrivalNs = nextNs_;
            nextNs_ += spacingNs;
            acquisition::CopyBlock(f, position_, 1);
            position_ = (position_ + 1) % 512;
        }
    }
    // Columns 43.. lit by the trace anywhere on rows 20..276.
    bool ColumnHasTrace(int x) const {
        for (int y = 20; y <= 276; ++y)
            if (At(x, y) == f.TracePen.Rgb()) return true;
        return false;
    }

    int64_t nextNs_ = 1'000'000'000;
    int position_ = 0;
};

std::vector<int> Ramp(int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(30 + (i * 7) % 200);
    return v;
}

}  // namespace

TEST_F(RollingRun, TheScreenIsAStripChartOfTheRunNewestAtTheRight) {
    f.TimeIndex = kOneSecond;
    f.TriggerPosition = 0;  // its line on row 20, where no sample of the ramp lies
    const std::vector<int> v = Ramp(700);
    // Before 500 have come: from the left edge, up to the newest, nothing past it.
    Feed(std::vector<int>(v.begin(), v.begin() + 300), 23'000'000);
    Refresh();
    // Each sample starts its segment; the newest ends the last one, which never lights its end.
    for (int i = 0; i < 299; ++i) ASSERT_EQ(At(43 + i, 276 - v[size_t(i)]), f.TracePen.Rgb()) << "sample " << i;
    for (int x = 43 + 300; x <= 542; ++x) ASSERT_FALSE(ColumnHasTrace(x)) << "column " << x << " was never measured";
    // The trigger line is still drawn.
    EXPECT_EQ(At(43, 20), f.TriggerPen.Rgb());
    // Past the 512 places of the rolling write: the last 500 in time order, whatever the level.
    Feed(std::vector<int>(v.begin() + 300, v.end()), 23'000'000);
    for (int position : {0, 255}) {
        f.TriggerPosition = position;
        Refresh();
        for (int i = 0; i < 499; ++i)
            ASSERT_EQ(At(43 + i, 276 - v[size_t(200 + i)]), f.TracePen.Rgb()) << "column " << i << ", level " << position;
    }
}

TEST_F(RollingRun, PeriodReadsTheMeasuredSpacingOfTheSamplesShown) {
    f.TimeIndex = kOneSecond;  // 20 ms a column, but the samples come 23 ms apart
    std::vector<int> square;
    for (int i = 0; i < 400; ++i) square.push_back(i % 100 < 50 ? 60 : 200);
    Feed(square, 23'000'000);
    Refresh();
    EXPECT_EQ(Last(TControl::Edit_periode), "2.3E+00 s");  // 100 samples of 23 ms
    EXPECT_EQ(Last(TControl::EditMin), "-10.62 V");        // (60 - 128) x 0.1562
    EXPECT_EQ(Last(TControl::EditMax), "11.25 V");
    const auto s = display::TakeSnapshot(f);
    ASSERT_TRUE(s);
    const auto m = display::MeasureShown(*s);
    ASSERT_TRUE(m.FrequencyHz);
    EXPECT_NEAR(*m.FrequencyHz, 1 / 2.3, 1e-3);
}

TEST_F(RollingRun, TheSpectrumTakesTheRunsNewestSamplesInTimeOrder) {
    f.TimeIndex = kRolling;
    std::vector<int> v;
    for (int i = 0; i < 700; ++i) v.push_back((i * 13) % 256);
    Feed(v, 2'300'000);
    ButtonClick(f);
    Refresh();
    for (int i = 0; i < 512; ++i) ASSERT_EQ(f.Samples[i], double(v[size_t(188 + i)])) << "transform input " << i;
    const auto s = display::TakeSnapshot(f);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->Spectrum);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(s->Samples[size_t(i)], v[size_t(188 + i)]) << "snapshot " << i;
    // Its lines on the measured spacing: line 1 is one cycle over the 512 samples' true span.
    const auto lines = display::SpectrumLines(*s);
    EXPECT_NEAR(lines[1].FrequencyHz, 1 / (512 * 2.3e-3), 1e-9);
}

TEST_F(DisplayTest, AFrameIsReadWithTheCalibresItWasTakenAtNotTheOnesSelectedSince) {
    // A 1 kHz sine at "1 ms": 50 columns a period.
    f.TimeIndex = kOneMs;
    for (int i = 1; i <= kScreenSamples; ++i)
        f.RxBuffer[i] = uint8_t(std::lround(128 + 80 * std::sin(2 * M_PI * (i - 1) / 50.0)));
    f.RxArrivalNs = platform::MonotonicNs();
    acquisition::CopyBlock(f, 0, kScreenSamples);
    // "2.5 ms" picked: ApplyCalibres takes it before the next block has come.
    f.TmpDivItem = kTwoAndAHalfMs;
    f.TimeIndex = kTwoAndAHalfMs;
    Refresh();
    EXPECT_EQ(Last(TControl::Edit_periode), "1.0E-03 s");
    const auto s = display::TakeSnapshot(f);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->TimeIndex, kOneMs);
    EXPECT_DOUBLE_EQ(s->SecondsPerSample, 2e-5);
    const auto m = display::MeasureShown(*s);
    ASSERT_TRUE(m.FrequencyHz);
    EXPECT_NEAR(*m.FrequencyHz, 1000, 5);
    EXPECT_NE(display::FrameCsv(*s).find("# calibre de temps : 1 ms\n"), std::string::npos);
}

// Against a board on a pseudo-terminal, through the control thread: freezing and resuming at a
// rolling calibre starts a new run, which is all the screen, the measurements and the history
// hold of that calibre afterwards.
TEST(RunSeams, AFreezeStartsANewRunThatNoMeasurementOrHistorySpans) {
    ScriptedBoard board;
    const int64_t t0 = platform::MonotonicNs();
    board.SetRollingSignal([t0](int64_t now) {
        return uint8_t(std::lround(128 + 60 * std::sin(2 * M_PI * 5.0 * double(now - t0) * 1e-9)));
    });
    FakeWindowLink ui;
    auto f = std::make_unique<TInstrument>(ui);
    workers::ConstructWithoutWindow(*f, true);
    auto kept = std::make_unique<history::THistory>(*f->Blocks);
    history::THistory* h = kept.get();
    {
        platform::WaitForSingle(f->DisplayLock, platform::kInfinite);
        f->Recall = std::move(kept);
        f->DisplayLock.Release();
    }
    TBlockReader reader = f->Blocks->Attach();
    int64_t resumedNs = 0;
    int before = 0, after = 0;
    const auto take = [&] {
        TBlockRecord b;
        while (reader.TryTake(b).Got) {
            if (b.TimeIndex != kRolling) continue;
            if (resumedNs && b.ArrivalNs > resumedNs)
                ++after;
            else
                ++before;
        }
    };
    // Back in the control thread's main wait: a trigger arm at a rolling calibre is taken at once.
    const auto idle = [&] {
        f->Signal(TriggerArm);
        return WaitUntil([&] { return !f->Ev(TriggerArm).IsSet(); }, 10s);
    };

    f->SetPortText(board.PortPath());
    f->Signal(OpenRequest);
    ASSERT_TRUE(WaitUntil([&] { return f->Connected.load() && !f->Ev(Start).IsSet(); }, 10s));
    f->TmpDivItem = kRolling;
    TmpDivChange(*f);
    ASSERT_TRUE(WaitUntil([&] { take(); return before >= 400; }, 20s));
    FrezBtnClick(*f);
    ASSERT_TRUE(idle());
    take();
    resumedNs = platform::MonotonicNs();
    FrezBtnClick(*f);
    ASSERT_TRUE(WaitUntil([&] { take(); return after >= 100; }, 20s));
    FrezBtnClick(*f);
    ASSERT_TRUE(idle());
    take();
    ASSERT_LT(after, 500) << "the board outran the test";

    const auto s = display::TakeSnapshot(*f);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->TimeOrdered);
    EXPECT_EQ(s->ShownCount, after) << "samples from before the freeze are in the frame";
    // The history of this calibre is the new run alone: nothing to step back to before it.
    platform::WaitForSingle(f->DisplayLock, platform::kInfinite);
    h->CatchUp();
    const uint64_t keptNow = h->KeptOf(h->Sessions().back());
    f->DisplayLock.Release();
    EXPECT_EQ(keptNow, uint64_t(after));

    reader = {};  // a reader never outlives its ring
    f.reset();
}
