#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "display/display_thread.h"
#include "display/picture_clock.h"
#include "display/spectrum.h"
#include "display/view_toggle.h"
#include "tests/display/display_fixture.h"
#include "tests/support/wait.h"

namespace {

// The display thread alone, on an instrument whose other workers are not running.
class DisplayLoop : public DisplayTest {
protected:
    DisplayLoop() : thread_([this] { DisplayThread(f); }) {}
    ~DisplayLoop() override { Stop(); }

    void Stop() {
        f.Signal(DisplayStop);
        if (thread_.joinable()) thread_.join();
    }
    // Pictures drawn (a readout is only written when its text changes, so it counts nothing).
    int Redraws() const { return int(f.Screen->Published()); }
    // Holds DisplayLock on the test thread until Release().
    void Hold() { platform::WaitForSingle(f.DisplayLock, platform::kInfinite); }
    void Release() { f.DisplayLock.Release(); }
    // The thread has taken Redraw and now waits for the lock.
    bool RedrawTaken() { return WaitUntil([&] { return !f.Ev(Redraw).IsSet(); }); }

    std::thread thread_;
};

TEST_F(DisplayLoop, OneRedrawSignalGivesOneRedraw) {
    f.Signal(Redraw);
    // The readouts go out before the picture: a redraw is complete once its frame is ready.
    ASSERT_TRUE(WaitUntil([&] { return link.FramesReady() == 1; }));
    EXPECT_EQ(Redraws(), 1);
    f.Screen->TakeLatest();  // as the window does
    f.Signal(Redraw);
    ASSERT_TRUE(WaitUntil([&] { return link.FramesReady() == 2; }));
    EXPECT_EQ(Redraws(), 2);
}

TEST_F(DisplayLoop, SignalsDuringARedrawAddUpToOneMore) {
    Hold();
    f.Signal(Redraw);
    ASSERT_TRUE(RedrawTaken());
    f.Signal(Redraw);
    f.Signal(Redraw);
    f.Signal(Redraw);
    Release();
    ASSERT_TRUE(WaitUntil([&] { return Redraws() == 2 && !f.Ev(Redraw).IsSet(); }));
    Stop();
    EXPECT_EQ(Redraws(), 2);
}

TEST_F(DisplayLoop, StopWinsOverAPendingRedraw) {
    Hold();
    f.Signal(Redraw);
    ASSERT_TRUE(RedrawTaken());
    f.Signal(DisplayStop);
    f.Signal(Redraw);
    Release();  // the redraw under way completes, then the stop is seen
    ASSERT_TRUE(WaitUntil([&] { return f.Ev(DisplayExited).IsSet(); }));
    thread_.join();
    EXPECT_EQ(Redraws(), 1);
    EXPECT_TRUE(f.Ev(Redraw).IsSet()) << "the last Redraw was never taken";
}

// The redraw that the view toggle asks for already shows the view it selected, and only the
// display thread writes the readouts.
TEST_F(DisplayLoop, TheToggleRedrawShowsTheNewView) {
    ButtonClick(f);
    ASSERT_TRUE(WaitUntil([&] { return link.FramesReady() == 1; }));
    EXPECT_EQ(At(43, 21), f.TracePen.Rgb()) << "the bar of the mean";
    EXPECT_EQ(At(45, 147), platform::kWhite) << "no trigger line";
    EXPECT_EQ(link.Texts(TControl::Edit_periode), (std::vector<std::string>{""}));

    f.Screen->TakeLatest();
    ButtonClick(f);
    ASSERT_TRUE(WaitUntil([&] { return link.FramesReady() == 2; }));
    EXPECT_EQ(At(45, 147), f.TriggerPen.Rgb());
    EXPECT_EQ(At(43, 21), platform::kWhite);
    EXPECT_EQ(link.Texts(TControl::Edit_periode), (std::vector<std::string>{"", "--- s"}));
    EXPECT_EQ(link.Texts(TControl::EditMin), (std::vector<std::string>{"", "-0.16 V"}));
}

// A clock that stands still until the test moves it; the display thread's sleeps on it end
// when it is moved past their time, or on the stop.
class FakeClock : public display::TPictureClock {
public:
    TimePoint Now() override {
        std::lock_guard g(m_);
        return now_;
    }
    bool SleepUntil(TimePoint when, platform::Waitable& stop) override {
        {
            std::lock_guard g(m_);
            ++sleeps_;
            sleepingUntil_ = when;
        }
        for (;;) {
            {
                std::lock_guard g(m_);
                if (now_ >= when) {
                    sleepingUntil_.reset();
                    return true;
                }
            }
            if (platform::WaitForMultiple({&stop, &moved_}, false, platform::kInfinite) == 0) return false;
        }
    }
    void Advance(std::chrono::nanoseconds by) {
        {
            std::lock_guard g(m_);
            now_ += by;
        }
        moved_.Set();
    }
    int Sleeps() {
        std::lock_guard g(m_);
        return sleeps_;
    }
    std::optional<TimePoint> SleepingUntil() {
        std::lock_guard g(m_);
        return sleepingUntil_;
    }
    TimePoint Start() const { return TimePoint{} + std::chrono::hours(1); }

private:
    std::mutex m_;
    TimePoint now_ = Start();
    int sleeps_ = 0;
    std::optional<TimePoint> sleepingUntil_;
    platform::Event moved_;
};

// The display thread on the fake clock, at a refresh of 10 ms.
class DisplayPacing : public DisplayTest {
protected:
    static constexpr std::chrono::milliseconds kPeriod{10};
    DisplayPacing() {
        f.PicturePeriodNs = std::chrono::nanoseconds(kPeriod).count();
        thread_ = std::thread([this] { DisplayThread(f, clock); });
    }
    ~DisplayPacing() override {
        f.Signal(DisplayStop);
        if (thread_.joinable()) thread_.join();
    }
    int Pictures() const { return int(f.Screen->Published()); }
    // The samples change as the acquisition changes them: under DisplayLock, Redraw after.
    void NewFrame(int value) {
        platform::WaitForSingle(f.DisplayLock, platform::kInfinite);
        SetFlatFrame(value);
        f.DisplayLock.Release();
        f.Signal(Redraw);
    }
    bool SleepsUntil(FakeClock::TimePoint when) {
        return WaitUntil([&] { return clock.SleepingUntil() == when; });
    }

    FakeClock clock;
    std::thread thread_;
};

TEST_F(DisplayPacing, ABurstOfRedrawsGivesOnePicturePerRefreshAndItsLastStateIsDrawn) {
    const auto t0 = clock.Start();
    NewFrame(100);
    ASSERT_TRUE(WaitUntil([&] { return Pictures() == 1; }));
    EXPECT_EQ(clock.Sleeps(), 0) << "the first picture waits for nothing";
    EXPECT_EQ(At(100, 276 - 100), f.TracePen.Rgb());

    // Within the refresh: the next picture waits for its end, whatever comes meanwhile.
    NewFrame(150);
    ASSERT_TRUE(SleepsUntil(t0 + kPeriod));
    for (int v : {160, 170, 200}) NewFrame(v);
    f.Signal(Redraw);  // a mouse move, say
    EXPECT_EQ(Pictures(), 1);

    clock.Advance(kPeriod);
    ASSERT_TRUE(WaitUntil([&] { return Pictures() == 2; }));
    EXPECT_EQ(At(100, 276 - 200), f.TracePen.Rgb()) << "the last state was not drawn";
    EXPECT_NE(At(100, 276 - 150), f.TracePen.Rgb());

    // The Redraws of the wait were served by that picture: the next one is the next request's,
    // a refresh after the second picture.
    ASSERT_TRUE(WaitUntil([&] { return !f.Ev(Redraw).IsSet(); }));
    NewFrame(50);
    ASSERT_TRUE(SleepsUntil(t0 + 2 * kPeriod));
    EXPECT_EQ(Pictures(), 2) << "a picture nobody asked for";
    EXPECT_EQ(clock.Sleeps(), 2);
    clock.Advance(kPeriod);
    ASSERT_TRUE(WaitUntil([&] { return Pictures() == 3; }));
    EXPECT_EQ(At(100, 276 - 50), f.TracePen.Rgb());
}

TEST_F(DisplayPacing, APictureAskedForAfterAWholeRefreshComesAtOnce) {
    for (int v : {10, 20, 30}) {
        NewFrame(v);
        ASSERT_TRUE(WaitUntil([&] { return Pictures() == v / 10; }));
        EXPECT_EQ(At(200, 276 - v), f.TracePen.Rgb());
        clock.Advance(kPeriod);  // the next comes a whole refresh later (or more)
    }
    EXPECT_EQ(clock.Sleeps(), 0);
}

TEST_F(DisplayPacing, TheRefreshFollowsTheScreenAndTheStopEndsItsWait) {
    NewFrame(100);
    ASSERT_TRUE(WaitUntil([&] { return Pictures() == 1; }));
    f.PicturePeriodNs = std::chrono::nanoseconds(std::chrono::milliseconds(25)).count();  // a 40 Hz screen
    NewFrame(120);
    ASSERT_TRUE(SleepsUntil(clock.Start() + std::chrono::milliseconds(25)));
    f.Signal(DisplayStop);
    ASSERT_TRUE(WaitUntil([&] { return f.Ev(DisplayExited).IsSet(); })) << "the stop did not end the wait";
    thread_.join();
    EXPECT_EQ(Pictures(), 1);
}

}  // namespace
