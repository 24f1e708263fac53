#include "acquisition/controller.h"

#include <atomic>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include "acquisition/apply_calibres.h"
#include "acquisition/protocol.h"
#include "acquisition/worker_threads.h"
#include "instrument/board_bytes.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"

using namespace acquisition;

namespace {

constexpr uint32_t kGreetingTimeoutMs = 500;
constexpr uint32_t kBlockTimeoutMs = 3000;
constexpr int kRollingPositions = 512;

// A pause that the stop of the program cuts short; false when it did.
bool Pause(TInstrument& f, uint32_t ms) {
    return platform::WaitForSingle(f.Ev(ControlStop), ms) == platform::kWaitTimeout;
}

// The acquisition stands still from now: the next block published carries the gap.
void MarkPause(TInstrument& f, TPauseReason why) {
    f.PauseReason = why;
    f.PausedNs = platform::MonotonicNs();
}

void SetStatus(TInstrument& f, std::string text) {
    f.Ui.SetText(TControl::StatusBar, std::move(text));
}

// Opens and configures the port `name`, then pulses RTS, which resets the board.
bool OpenPort(TInstrument& f, const std::string& name) {
    if (f.hPort.IsOpen()) f.hPort.Close();
    if (!Pause(f, 100)) return false;
    f.PortName = name;
    std::string detail;
    if (!f.hPort.Open(f.PortName, &detail)) {
        AskUser(f, {"Pb à l'ouverture du port serie", detail, "Pb !", TBoxButtons::Ok});
        return false;
    }
    f.DCB = platform::SerialConfig{};
    f.DCB.BaudRate = board::kBaud;
    f.DCB.ByteSize = 8;
    f.DCB.Parity = 0;
    f.DCB.StopBits = 0;
    if (!f.hPort.Configure(f.DCB, &detail)) {
        AskUser(f, {"Pb pdt config du port serie", detail, "Pb !", TBoxButtons::Ok});
        return false;
    }
    // Lines without modem control (a pseudo-terminal) cannot pulse RTS; the pauses still hold.
    f.hPort.SetRts(true);
    if (!Pause(f, 100)) return false;
    f.hPort.SetRts(false);
    if (!Pause(f, 200)) return false;
    // What the board sent while it reset, or late from before, would be read as its greeting.
    f.hPort.DiscardInput();
    return true;
}

// Connected and acquiring, with the board greeted.
bool Connect(TInstrument& f, const std::string& port) {
    f.ReadTimeout = kGreetingTimeoutMs;
    f.Ui.SetEnabled(TControl::Ouvre_Com, false);
    if (!OpenPort(f, port)) return false;
    if (!Greet(f)) return false;
    f.Connected = 1;
    f.Running = 1;
    f.Signal(Start);
    f.Ui.SetEnabled(TControl::TmpDiv, true);
    f.Ui.SetEnabled(TControl::VDiv, true);
    return true;
}

// The instrument without its board: no calibre changes, "Ouvre Com" available, the trigger
// disarmed. Running and the freeze caption are left as they are.
void ShowDisconnected(TInstrument& f) {
    f.Connected = 0;
    // Flag and caption change together on the window thread: a click there in between would
    // otherwise arm the trigger under a caption that says it is not.
    f.Ui.Post([&f] {
        f.TriggerArmed = 0;
        f.Ui.SetText(TControl::ButtonTrig, "Activer Trigger");
    });
    f.Ui.SetEnabled(TControl::TmpDiv, false);
    f.Ui.SetEnabled(TControl::VDiv, false);
    f.Ui.SetEnabled(TControl::Ouvre_Com, true);
}

}  // namespace

namespace {

// With DisplayLock held, on the control thread.
void StartRunLocked(TInstrument& f) {
    f.Run.Start(f.TimeIndex.load(), f.VoltIndex.load(), f.TimeCalibre().BlockLength == 1);
}

}  // namespace

void acquisition::StartRun(TInstrument& f) {
    platform::WaitForSingle(f.DisplayLock, platform::kInfinite);
    StartRunLocked(f);
    f.DisplayLock.Release();
}

void acquisition::CopyBlock(TInstrument& f, int firstPosition, int len, bool triggered) {
    platform::WaitForMultiple({&f.DisplayLock, &f.BufferLock}, true, platform::kInfinite);
    // In the Normal and Unique trigger modes a block without a crossing leaves the screen's frame
    // as it is, and the run that frame belongs to; it still goes to the stream (the recording,
    // the history). The board's own triggered frame always goes on the screen, and a sample of
    // the rolling calibres always joins the run: the gate looks at it there, in time order.
    const bool rolling = len == 1;
    const bool shown =
        triggered || rolling || f.BlockGate == nullptr || f.BlockGate(f, &f.RxBuffer[1], len, f.RxArrivalNs);
    if (shown) {
        for (int i = 1; i <= len; ++i) f.ScreenSample(firstPosition + i) = f.RxBuffer[i];
        // The control thread is the only one that changes the calibres: those of the block are the
        // ones selected now.
        if (f.RunDue.exchange(0) || !f.Run.Started() || f.Run.TimeIndex() != f.TimeIndex.load() ||
            f.Run.VoltIndex() != f.VoltIndex.load() || f.Run.Rolling() != rolling)
            StartRunLocked(f);
        if (rolling)
            f.Run.Add(f.RxBuffer[1], f.RxArrivalNs);
        else
            f.Run.AddBlock(f.RxArrivalNs);
    }
    if (rolling && f.BlockGate != nullptr) f.BlockGate(f, &f.RxBuffer[1], len, f.RxArrivalNs);
    f.DisplayLock.Release();
    PublishBlock(f, len, triggered);
    f.BufferLock.Release();
}

void acquisition::PublishBlock(TInstrument& f, int len, bool triggered) {
    // One block on the stack per call: the control thread is the ring's only producer.
    TBlockRecord b;
    b.Sequence = f.Blocks->Published();
    b.ArrivalNs = f.RxArrivalNs;
    b.RequestNs = f.RequestNs;
    // The first block after a stop carries it; the acquisition runs again from here.
    b.Paused = f.PauseReason.load();
    b.PausedNs = f.PausedNs.exchange(0);
    if (b.PausedNs == 0) b.Paused = TPauseReason::None;
    b.TimeIndex = f.TimeIndex;
    b.VoltIndex = f.VoltIndex;
    b.Run = f.Run.Number();  // the control thread's own writing: no lock needed to read it
    b.Length = static_cast<uint16_t>(len);
    b.Triggered = triggered;
    std::memcpy(b.Samples, &f.RxBuffer[1], static_cast<size_t>(len));
    f.Blocks->Publish(b, b.UsedBytes());
}

TBoxAnswer acquisition::AskUser(TInstrument& f, TBoxRequest request) {
    // The answer may come after we gave up waiting for it (the program stopping): keep its
    // landing place alive as long as the box.
    struct Reply {
        platform::Event Answered;
        std::atomic<TBoxAnswer> Answer{TBoxAnswer::None};
    };
    auto reply = std::make_shared<Reply>();
    const uint64_t id = f.Ui.ShowBox(std::move(request), [reply](TBoxAnswer a) {
        reply->Answer = a;
        reply->Answered.Set();
    });
    if (platform::WaitForMultiple({&f.Ev(ControlStop), &reply->Answered}, false, platform::kInfinite) != 1) {
        f.Ui.CloseBox(id);
        return TBoxAnswer::None;
    }
    return reply->Answer;
}

bool CalibresPending(const TInstrument& f) {
    return f.TmpDivItem.load() != f.TimeIndex.load() || f.VDivItem.load() != f.VoltIndex.load();
}

bool OpenBoard(TInstrument& f) {
    return Connect(f, f.PortText());
}

bool RunAcquisition(TInstrument& f) {
    // Calibres picked and not yet applied: applied now, and the Start that follows begins the run
    // at them. Their CalibreChange may be on its way (it then finds nothing left to apply), or
    // was taken while no board was connected and applied nothing (a pick before "Ouvre Com"):
    // waiting for it would leave the acquisition stopped for good.
    if (CalibresPending(f)) {
        ApplyCalibres(f);
        return true;
    }
    f.ReadTimeout = kBlockTimeoutMs;
    // Every start (a resumption, a calibre change, a reconnection) is a new run: no picture
    // and no measurement spans the gap. It begins with its first block (CopyBlock): until then
    // the screen's frame stays the last one, read with the calibres it was taken at.
    f.RunDue = 1;
    f.Acquiring = 1;
    struct Ended {
        TInstrument& F;
        ~Ended() {
            F.Acquiring = 0;
            F.Blocks->Nudge();
        }
    } ended{f};
    int p = 0;
    // A pick ends the run even when Running was set again since (a resume, a script's :RUN):
    // the calibres in use then differ from those picked.
    while (f.Running && !StopAsked(f) && !CalibresPending(f)) {
        const int len = f.TimeCalibre().BlockLength;
        f.RequestNs = platform::MonotonicNs();
        if (!RequestBlock(f, len)) return StopAsked(f);
        CopyBlock(f, p, len);
        // Blocks of one sample roll over the first 512 positions; a whole frame fills them all.
        p += len;
        if (p >= kRollingPositions) p = 0;
        f.Signal(Redraw);
    }
    // Stopped by the user: a freeze, a calibre picked (its copy differs from the calibre in use
    // until the change is applied), or an armed trigger.
    if (!StopAsked(f)) MarkPause(f, CalibresPending(f) ? TPauseReason::Calibre : TPauseReason::Freeze);
    return true;
}

bool CaptureTriggered(TInstrument& f) {
    if (f.TimeCalibre().BlockLength != board::kFrameSamples) return true;
    f.ReadTimeout = platform::kInfinite;
    f.RequestNs = platform::MonotonicNs();
    switch (RequestTriggeredFrame(f)) {
        case TTriggeredEnd::Frame:
            break;
        case TTriggeredEnd::Failed:
            return StopAsked(f);
        case TTriggeredEnd::Stopped:
            return true;
        case TTriggeredEnd::Cancelled:
            // The board may still send its frame later: reset and greet it again, so that a
            // late frame is never taken for the answer to a later request. The port is the one
            // in use, whatever the port box shows by now.
            return Connect(f, f.PortName) || StopAsked(f);
    }
    acquisition::StartRun(f);
    CopyBlock(f, 0, board::kFrameSamples, true);
    MarkPause(f, TPauseReason::Freeze);  // one frame, then nothing until the next arm or the disarm
    f.Signal(Redraw);
    return true;
}

void ReportBoardError(TInstrument& f) {
    MarkPause(f, TPauseReason::Error);
    ShowDisconnected(f);
    SetStatus(f, " Erreur avec la carte :(");
    // Under the message, what the user can act on: a port that has vanished is a cable or an
    // adapter pulled out; one still there has a board that stopped answering.
    const std::string device = platform::SerialPort::DevicePath(f.PortName);
    struct stat st {};
    const std::string reason = stat(device.c_str(), &st) != 0
                                   ? "Le port " + device + " n'existe plus : l'adaptateur ou le câble a été débranché."
                                   : "La carte ne répond plus sur le port " + device + ".";
    TBoxRequest box{"Erreur pendant la communication avec la carte", reason, "Pb !", TBoxButtons::RetryCancel};
    box.BoardFault = true;
    if (AskUser(f, std::move(box)) == TBoxAnswer::Retry)
        f.Signal(OpenRequest);
}

void ControlThread(TInstrument& f) {
    for (;;) {
        const TEventSlot woke = f.WaitForAny({ControlStop, OpenRequest, Start, CalibreChange, TriggerArm});
        if (woke == ControlStop) break;
        switch (woke) {
            case OpenRequest:
                SetStatus(f, " Port de communication fermé");
                if (OpenBoard(f)) {
                    SetStatus(f, " Carte initialisée sur le port " + f.PortName + " :)");
                    f.Ui.PortOpened(f.PortName);
                } else if (!StopAsked(f)) {
                    // An open can come while connected ("Ouvre Com" clicked twice before it was
                    // disabled); once it has failed, the earlier connection is gone too.
                    if (f.Connected) ShowDisconnected(f);
                    SetStatus(f, " La carte agonise, ou elle ne répond pas...");
                    f.Ui.SetEnabled(TControl::Ouvre_Com, true);
                }
                break;
            case Start:
                // Whoever signals Start has set Running first. Setting it again here would undo
                // a freeze or a calibre pick made since (right after "Ouvre Com", say): the pick's
                // CalibreChange would then wait behind an acquisition that never ends. A Start whose
                // Running was cleared again is taken back: a resume within the request on its way
                // (the run went on) followed by a freeze, say. Starting then would be a new, empty run.
                if (!f.Connected || !f.Running) break;
                if (!RunAcquisition(f)) ReportBoardError(f);
                break;
            case CalibreChange:
                if (f.Connected) ApplyCalibres(f);
                break;
            case TriggerArm:
                // A TriggerArm left over from an arm the user has taken back is no request.
                if (!f.Connected || !f.TriggerArmed) break;
                if (CaptureTriggered(f))
                    f.Signal(Redraw);
                else
                    ReportBoardError(f);
                break;
            default:
                break;  // any other wait result: wait again
        }
    }
    f.Signal(WriterStop);
    f.Signal(ReaderStop);
    f.Signal(ControlExited);
}
