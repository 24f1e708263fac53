#include "workers/workers.h"

#include <array>
#include <chrono>
#include <system_error>
#include <thread>

#include <pthread.h>

#include "acquisition/worker_threads.h"
#include "display/display_thread.h"
#include "display/trigger_state.h"
#include "instrument/instrument.h"

namespace workers {

namespace {

struct Procedure {
    TWorker Worker;
    const char* Name;  // as top -H, perf and gdb show the thread (15 characters at most)
    std::thread TInstrument::*Handle;
    void (*Run)(TInstrument&);
    TEventSlot Exited;
};

constexpr std::array<Procedure, kWorkerCount> kProcedures{{
    {TWorker::Reader, "reader", &TInstrument::hReaderThread, ReaderThread, ReaderExited},
    {TWorker::Writer, "writer", &TInstrument::hWriterThread, WriterThread, WriterExited},
    {TWorker::Control, "control", &TInstrument::hControlThread, ControlThread, ControlExited},
    {TWorker::Display, "display", &TInstrument::hDisplayThread, DisplayThread, DisplayExited},
}};

bool Launch(TInstrument& f, const Procedure& p) {
    if (f.Workers.Refused[static_cast<int>(p.Worker)]) return false;
    try {
        f.*p.Handle = std::thread(p.Run, std::ref(f));
        (void)pthread_setname_np((f.*p.Handle).native_handle(), p.Name);  // a name only helps
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool StartedWorker(const TInstrument& f, TWorker w) {
    return f.Workers.Started[static_cast<int>(w)];
}

}  // namespace

void StartThreads(TInstrument& f, Set which) {
    f.Running = 0;
    // Before the control thread copies its first block.
    f.BlockGate = display::GateBlock;
    for (const Procedure& p : kProcedures) {
        if (p.Worker == TWorker::Control && which == Set::WithoutControl) continue;
        f.Workers.Started[static_cast<int>(p.Worker)] = Launch(f, p);
        // The program runs on without a worker that could not be started; the display one
        // costs nothing, the others a beep.
        if (!StartedWorker(f, p.Worker) && p.Worker != TWorker::Display) f.Ui.Beep();
    }
    f.Workers.Stop = StopThreads;
    // BufferLock and DisplayLock exist with the instrument; nothing can take them before
    // the user acts.
}

void StopThreads(TInstrument& f) {
    if (f.Workers.Stopped) return;
    f.Workers.Stopped = true;
    if (!f.Events[0]) return;  // never constructed

    f.Signal(DisplayStop);
    f.Signal(ControlStop);
    f.Signal(Redraw);
    // A moment for the workers to see their stop while Running still holds: the display thread
    // finishes the redraw that the Redraw above completes, and the control thread, if idle,
    // leaves through its main wait rather than by a transfer cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    f.Running = 0;
    // The control thread stops the reader and writer; without one, nobody else would.
    if (!StartedWorker(f, TWorker::Control)) {
        f.Signal(WriterStop);
        f.Signal(ReaderStop);
    }

    // Each exit event once, in any order. A worker that never started never signals: it is not
    // waited for, or the stop would hang.
    std::array<bool, kWorkerCount> pending = f.Workers.Started;
    const auto anyPending = [&] {
        for (bool p : pending)
            if (p) return true;
        return false;
    };
    while (anyPending()) {
        const TEventSlot exited = f.WaitForAny({ReaderExited, WriterExited, ControlExited, DisplayExited});
        for (const Procedure& p : kProcedures)
            if (p.Exited == exited) pending[static_cast<int>(p.Worker)] = false;
    }
    for (const Procedure& p : kProcedures)
        if ((f.*p.Handle).joinable()) (f.*p.Handle).join();
    f.hPort.Close();
    f.RxBuffer.reset();
    f.ScreenBuffer.reset();
}

void ConstructWithoutWindow(TInstrument& f, bool startThreads, Set which) {
    f.AllocateBuffers();
    f.CreateEvents();
    f.Running = 0;
    f.BlockGate = display::GateBlock;
    if (startThreads) StartThreads(f, which);
    f.TimeIndex = kInitialTimeIndex;
    f.FillCalibres();
    f.VoltIndex = kInitialVoltIndex;
    f.CreatePens();
    f.TriggerArmed = 0;
}

}  // namespace workers
