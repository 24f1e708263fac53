#include "display/display_thread.h"

#include "display/refresh.h"
#include "instrument/instrument.h"

// Every Redraw leads to one redraw; signals that arrive during a redraw leave the auto-reset
// event set, so they add up to one more. DisplayStop comes first in the wait, so it wins.
void DisplayThread(TInstrument& f) {
    display::TDisplayState state;
    for (;;) {
        const TEventSlot woke = f.WaitForAny({DisplayStop, Redraw});
        if (woke == DisplayStop) break;
        if (woke != Redraw) continue;
        platform::WaitForSingle(f.DisplayLock, platform::kInfinite);
        RefreshDisplay(f, state);
        f.DisplayLock.Release();
    }
    f.Signal(DisplayExited);
}
