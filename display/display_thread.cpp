#include "acquisition/worker_threads.h"
#include "display/refresh.h"
#include "window/instrument.h"

void DisplayThread(TInstrument& f) {
    for (;;) {
        const uint32_t r = tv::WaitForMultiple({&f.Ev(DisplayStop), &f.Ev(Redraw)}, false, tv::kInfinite);
        if (r == 0) break;
        if (r != 1) continue;
        tv::WaitForSingle(f.DisplayLock, tv::kInfinite);
        RefreshDisplay(f);
        f.DisplayLock.Release();
    }
    f.Signal(DisplayExited);
}
