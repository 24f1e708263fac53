// Start of the four worker threads and the stop sequence that ends them.
#include <chrono>
#include <system_error>
#include <thread>

#include "acquisition/worker_threads.h"
#include "window/instrument.h"

namespace {

bool Launch(std::thread& handle, void (*proc)(TInstrument&), TInstrument& f, bool refused) {
    if (refused) return false;
    try {
        handle = std::thread(proc, std::ref(f));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

void TInstrument::StartThreads(Workers which) {
    Running = 0;
    started_[0] = Launch(hReaderThread, ReaderThread, *this, StartRefused[0]);
    started_[1] = Launch(hWriterThread, WriterThread, *this, StartRefused[1]);
    started_[2] = which == Workers::All && Launch(hControlThread, ControlThread, *this, StartRefused[2]);
    started_[3] = Launch(hDisplayThread, DisplayThread, *this, StartRefused[3]);
    // BufferLock and DisplayLock exist with the instrument; nothing can take them before
    // the user acts. A worker that could not be started costs a beep (the display one: nothing).
    for (int i = 0; i < 3; ++i)
        if (!started_[i] && (i != 2 || which == Workers::All)) Ui.Beep();
}

void TInstrument::StopThreads() {
    if (stopped_) return;
    stopped_ = true;
    if (!Events[0]) return;  // never constructed

    Signal(DisplayStop);
    Signal(ControlStop);
    Signal(Redraw);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Running = 0;
    // The control thread stops the reader and writer; without one, nobody else would.
    if (!started_[2]) {
        Signal(WriterStop);
        Signal(ReaderStop);
    }

    // Each exit event once, in any order. A worker that never started never signals: it is not
    // waited for, or the stop would hang.
    bool seen[4] = {!started_[0], !started_[1], !started_[2], !started_[3]};
    tv::Waitable* exits[] = {&Ev(ReaderExited), &Ev(WriterExited), &Ev(ControlExited),
                             &Ev(DisplayExited)};
    while (!(seen[0] && seen[1] && seen[2] && seen[3])) {
        const uint32_t r = tv::WaitForMultiple(exits, false, tv::kInfinite);
        if (r < 4) seen[r] = true;
    }
    for (std::thread* t : {&hReaderThread, &hWriterThread, &hControlThread, &hDisplayThread})
        if (t->joinable()) t->join();
    hPort.Close();
    RxBuffer.reset();
    ScreenBuffer.reset();
}
