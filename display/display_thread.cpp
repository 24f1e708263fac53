#include "display/display_thread.h"

#include <chrono>

#include "display/picture_clock.h"
#include "display/refresh.h"
#include "instrument/instrument.h"

void DisplayThread(TInstrument& f) {
    DisplayThread(f, display::SteadyPictureClock());
}

// Every Redraw leads to a picture, but no sooner than one refresh of the monitor after the
// last one: the screen could not show it. One that comes sooner is drawn at the end of that
// refresh, with everything asked for meanwhile; one that comes later is drawn at once.
// Signals that arrive while the lock is awaited leave the auto-reset event set, so they add up
// to one more. DisplayStop comes first in the wait, so it wins, and it ends the pacing too.
void DisplayThread(TInstrument& f, display::TPictureClock& clock) {
    display::TDisplayState state;
    bool drawn = false;
    display::TPictureClock::TimePoint last{};
    for (;;) {
        const TEventSlot woke = f.WaitForAny({DisplayStop, Redraw});
        if (woke == DisplayStop) break;
        if (woke != Redraw) continue;
        const auto due = last + std::chrono::nanoseconds(f.PicturePeriodNs.load(std::memory_order_relaxed));
        const bool paced = drawn && clock.Now() < due;
        if (paced && !clock.SleepUntil(due, f.Ev(DisplayStop))) break;
        platform::WaitForSingle(f.DisplayLock, platform::kInfinite);
        // What asked for a picture while it waited has its state in place (the samples are
        // copied under this lock and Redraw comes after): this picture shows it.
        if (paced) f.Ev(Redraw).ResetNow();
        last = clock.Now();
        drawn = true;
        RefreshDisplay(f, state);
        f.DisplayLock.Release();
    }
    f.Signal(DisplayExited);
}
