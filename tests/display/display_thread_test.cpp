#include <thread>

#include <gtest/gtest.h>

#include "display/display_thread.h"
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
    // Every time-view redraw writes the period readout once.
    int Redraws() const { return int(link.Texts(TControl::Edit_periode).size()); }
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

}  // namespace
