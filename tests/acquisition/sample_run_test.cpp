// The current run as the control thread's copy keeps it: its calibres, and at the rolling
// calibres its samples in time order with their arrivals, the newest kept past the bound.
#include <gtest/gtest.h>

#include "acquisition/controller.h"
#include "instrument/instrument.h"
#include "tests/support/fake_window.h"
#include "workers/workers.h"

namespace {

constexpr int kRolling = 9;  // "100 ms"
constexpr int kFast = 3;     // "1 ms"

class SampleRunTest : public ::testing::Test {
protected:
    SampleRunTest() { workers::ConstructWithoutWindow(f, false); }
    void Sample(int n) {
        f.RxBuffer[1] = uint8_t(n % 256);
        f.RxArrivalNs = 1000 + int64_t(n) * 2'300'000;
        acquisition::CopyBlock(f, n % 512, 1);
    }
    FakeWindowLink link;
    TInstrument f{link};
};

}  // namespace

TEST_F(SampleRunTest, TheFirstCopyStartsARunAndItsSamplesStayInTimeOrderPastTheBound) {
    EXPECT_FALSE(f.Run.Started());
    f.TimeIndex = kRolling;
    f.VoltIndex = 2;
    const int total = int(kRunSamples) + 700;
    for (int n = 0; n < total; ++n) Sample(n);
    ASSERT_TRUE(f.Run.Started());
    EXPECT_TRUE(f.Run.Rolling());
    EXPECT_EQ(f.Run.TimeIndex(), kRolling);
    EXPECT_EQ(f.Run.VoltIndex(), 2);
    EXPECT_EQ(f.Run.Taken(), uint64_t(total));
    ASSERT_EQ(f.Run.Kept(), kRunSamples);
    for (size_t i = 0; i < kRunSamples; ++i) {
        const int n = total - int(kRunSamples) + int(i);
        ASSERT_EQ(f.Run.Count(i), uint8_t(n % 256)) << i;
        ASSERT_EQ(f.Run.ArrivalNs(i), 1000 + int64_t(n) * 2'300'000) << i;
    }
    uint8_t counts[3];
    int64_t arrivals[3];
    f.Run.CopyLatest(3, counts, arrivals);
    EXPECT_EQ(counts[2], uint8_t((total - 1) % 256));
    EXPECT_EQ(arrivals[0], 1000 + int64_t(total - 3) * 2'300'000);
}

TEST_F(SampleRunTest, ACalibreChangeOrAStartBeginsANewRunWithItsOwnCalibres) {
    const struct {
        const char* Name;
        int Time, Volt;
        bool Restart;  // started anew by the acquisition (a resumption), calibres unchanged
    } steps[] = {
        {"first samples", kRolling, 0, false},
        {"another voltage calibre", kRolling, 3, false},
        {"resumed after a freeze", kRolling, 3, true},
    };
    uint64_t number = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Name);
        f.TimeIndex = s.Time;
        f.VoltIndex = s.Volt;
        if (s.Restart) acquisition::StartRun(f);
        for (int n = 0; n < 10; ++n) Sample(n);
        EXPECT_EQ(f.Run.Number(), number + 1);
        number = f.Run.Number();
        EXPECT_EQ(f.Run.Kept(), 10u);
        EXPECT_EQ(f.Run.VoltIndex(), s.Volt);
    }
    // A whole block: ScreenBuffer is the frame, the run tells its calibres.
    f.TimeIndex = kFast;
    for (int i = 1; i <= kScreenSamples; ++i) f.RxBuffer[i] = 7;
    f.RxArrivalNs = 5;
    acquisition::CopyBlock(f, 0, kScreenSamples);
    EXPECT_EQ(f.Run.Number(), number + 1);
    EXPECT_FALSE(f.Run.Rolling());
    EXPECT_EQ(f.Run.TimeIndex(), kFast);
    EXPECT_EQ(f.Run.Taken(), 1u);
    EXPECT_EQ(f.Run.Kept(), 0u);
    // Each block published says its run.
    TBlockReader reader = f.Blocks->Attach();
    acquisition::CopyBlock(f, 0, kScreenSamples);
    TBlockRecord b;
    ASSERT_TRUE(reader.TryTake(b).Got);
    EXPECT_EQ(b.Run, f.Run.Number());
}
