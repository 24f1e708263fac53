#include "acquisition/worker_threads.h"
#include "display/refresh.h"
#include "window/instrument.h"

// Every Redraw leads to one redraw; signals that arrive during a redraw leave the auto-reset
// event set, so they add up to one more. DisplayStop comes first in the wait, so it wins.
void DisplayThread(TInstrument& f) {
    TDisplayState state;
    for (;;) {
        const uint32_t r = tv::WaitForMultiple({&f.Ev(DisplayStop), &f.Ev(Redraw)}, false, tv::kInfinite);
        if (r == 0) break;
        if (r != 1) continue;
        tv::WaitForSingle(f.DisplayLock, tv::kInfinite);
        RefreshDisplay(f, state);
        f.DisplayLock.Release();
    }
    f.Signal(DisplayExited);
}
