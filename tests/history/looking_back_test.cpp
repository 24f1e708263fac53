// Looking back on the screen: a block stepped back to is drawn exactly as it was drawn when it
// came, readouts, spectrum and snapshot included; the rolling calibres move their 500 samples
// by a division; resuming shows the live signal again.
#include <cmath>
#include <memory>
#include <vector>

#include "acquisition/controller.h"
#include "display/frame_snapshot.h"
#include "history/history.h"
#include "tests/display/display_fixture.h"

using history::TStep;

namespace {

constexpr int kFast = 2;     // "0.5 ms"
constexpr int kRolling = 9;  // "100 ms"

// A frame unlike its neighbours: its own period, phase and swing.
std::vector<uint8_t> Frame(int n) {
    std::vector<uint8_t> s(kScreenSamples);
    for (int i = 0; i < kScreenSamples; ++i)
        s[size_t(i)] = uint8_t(128 + (30 + 5 * n) * std::sin(2 * M_PI * i / (40.0 + 7 * n) + n));
    return s;
}

uint8_t RollingSample(int n) {
    return uint8_t(128 + 70 * std::sin(2 * M_PI * n / 130.0));
}

QImage ScreenOf(const QImage& picture) {
    return picture.copy(0, 0, kScreenWidth, kScreenHeight);
}

class LookingBackTest : public DisplayTest {
protected:
    LookingBackTest() {
        f.Recall = std::make_unique<history::THistory>(*f.Blocks);
        h = static_cast<history::THistory*>(f.Recall.get());
    }
    // A block as the control thread brings it: into ScreenBuffer from `position`, and the stream.
    void Arrive(const std::vector<uint8_t>& samples, int position, int64_t arrivalNs) {
        for (size_t i = 0; i < samples.size(); ++i) f.RxBuffer[i + 1] = samples[i];
        f.RxArrivalNs = arrivalNs;
        acquisition::CopyBlock(f, position, int(samples.size()));
    }
    struct Seen {
        QImage Trace, Spectrum;
        std::string Period, Min, Max;
    };
    Seen Look() {
        Seen s;
        f.SpectrumView = 1;
        Refresh();
        s.Spectrum = ScreenOf(Picture());
        f.SpectrumView = 0;
        Refresh();
        s.Trace = ScreenOf(Picture());
        s.Period = Last(TControl::Edit_periode);
        s.Min = Last(TControl::EditMin);
        s.Max = Last(TControl::EditMax);
        return s;
    }
    history::THistory* h;
};

}  // namespace

TEST_F(LookingBackTest, SteppingBackShowsEachKeptBlockExactlyAsItWasDrawn) {
    f.TimeIndex = kFast;
    f.TriggerPosition = 110;
    f.Cursor1X = 120, f.Cursor1Y = 40, f.Cursor1Placed = 1;
    constexpr int kBlocks = 12;
    std::vector<Seen> live;
    f.Running = 1;
    for (int n = 0; n < kBlocks; ++n) {
        Arrive(Frame(n), 0, 1'000'000'000 + n * 90'000'000);
        live.push_back(Look());
    }
    f.Running = 0;  // frozen
    for (int k = 1; k < kBlocks + 3; ++k) {
        SCOPED_TRACE(k);
        h->Step(TStep::Back);
        const int shown = std::max(0, kBlocks - 1 - k);
        const Seen now = Look();
        EXPECT_TRUE(now.Trace == live[size_t(shown)].Trace);
        EXPECT_TRUE(now.Spectrum == live[size_t(shown)].Spectrum);
        EXPECT_EQ(now.Period, live[size_t(shown)].Period);
        EXPECT_EQ(now.Min, live[size_t(shown)].Min);
        EXPECT_EQ(now.Max, live[size_t(shown)].Max);
        // What is taken from the screen is that block too, and says where it lies.
        const auto snap = display::TakeSnapshot(f);
        ASSERT_TRUE(snap);
        const auto frame = Frame(shown);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), snap->Samples.begin()));
        EXPECT_EQ(snap->Where, "trame \u2212" + std::to_string(kBlocks - 1 - shown) + " / " + std::to_string(kBlocks));
    }
    h->Step(TStep::Latest);
    EXPECT_TRUE(Look().Trace == live.back().Trace);
    EXPECT_EQ(display::TakeSnapshot(f)->Where, "");
    // Resuming shows the live signal, whatever step the user was at.
    h->Step(TStep::Back);
    h->Step(TStep::Back);
    f.Running = 1;
    EXPECT_TRUE(Look().Trace == live.back().Trace);
    acquisition::StartRun(f);  // a resumption is a new run
    Arrive(Frame(40), 0, 3'000'000'000);
    const Seen latest = Look();
    f.Running = 0;
    EXPECT_EQ(h->Offset(), 0u) << "a new run brings the history back to the latest";
    EXPECT_TRUE(Look().Trace == latest.Trace);
}

TEST_F(LookingBackTest, AtTheRollingCalibresTheShownSamplesMoveByADivisionAndAScreenInTimeOrder) {
    f.TimeIndex = kRolling;
    f.TriggerPosition = 0;  // a level no signal reaches: the screen starts at its first sample
    constexpr int kSamples = 1300;
    f.Running = 1;
    int p = 0;
    for (int n = 0; n < kSamples; ++n) {
        Arrive({RollingSample(n)}, p, 1'000'000'000 + int64_t(n) * 2'600'000);
        p = (p + 1) % 512;  // the rolling display
    }
    const Seen rolling = Look();
    f.Running = 0;
    const struct {
        TStep step;
        int back;  // samples back from the latest
    } steps[] = {{TStep::Back, 50}, {TStep::Back, 100}, {TStep::ScreenBack, 600}, {TStep::Forward, 550},
                 {TStep::ScreenBack, 800}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.back);
        h->Step(s.step);
        const Seen now = Look();
        // The same picture and readouts as the live strip chart of those samples at their times.
        FakeWindowLink otherLink;
        TInstrument other{otherLink};
        workers::ConstructWithoutWindow(other, false);
        other.TimeIndex = kRolling;
        other.TriggerPosition = 0;
        const int first = kSamples - s.back - 500;
        for (int i = 0; i < 500; ++i) {
            other.RxBuffer[1] = RollingSample(first + i);
            other.RxArrivalNs = 1'000'000'000 + int64_t(first + i) * 2'600'000;
            acquisition::CopyBlock(other, i, 1);
        }
        display::TDisplayState otherState;
        RefreshDisplay(other, otherState);
        EXPECT_TRUE(now.Trace == ScreenOf(other.Screen->LastPublished()));
        EXPECT_EQ(now.Period, otherLink.Text(TControl::Edit_periode).value_or(""));
        EXPECT_EQ(now.Min, otherLink.Text(TControl::EditMin).value_or(""));
        EXPECT_EQ(now.Max, otherLink.Text(TControl::EditMax).value_or(""));
        const auto snap = display::TakeSnapshot(f);
        ASSERT_TRUE(snap);
        ASSERT_EQ(snap->ShownCount, 500);
        EXPECT_EQ(snap->Shown()[0], RollingSample(first));
        EXPECT_NEAR(snap->SampleTimes[499], 499 * 0.0026, 1e-6);
        EXPECT_NE(snap->Where.find("\u2212" + std::to_string(s.back) + " / 1300"), std::string::npos) << snap->Where;
    }
    h->Step(TStep::Latest);
    EXPECT_TRUE(Look().Trace == rolling.Trace) << "the rolling display, as it was";
}
