// The acquisition state machine on the control thread.
#include "acquisition/worker_threads.h"
#include "window/instrument.h"

void ControlThread(TInstrument& f) {
    for (;;) {
        const uint32_t r = tv::WaitForMultiple({&f.Ev(ControlStop), &f.Ev(OpenRequest), &f.Ev(Start),
                                                &f.Ev(CalibreChange), &f.Ev(TriggerArm)},
                                               false, tv::kInfinite);
        if (r == 0) break;
    }
    f.Signal(WriterStop);
    f.Signal(ReaderStop);
    f.Signal(ControlExited);
}
