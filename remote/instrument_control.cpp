#include "remote/instrument_control.h"

#include <algorithm>
#include <cmath>

#include "acquisition/control_handlers.h"
#include "display/frame_snapshot.h"
#include "display/trigger_state.h"

namespace remote {

// What the posted changes and the block-stream thread share; posted changes hold it, so that
// one still on its way when the control goes finds it, sees it closed and does nothing.
struct TInstrumentControl::TShared {
    TShared(TInstrument& f, TControlMirror* mirror) : F(f), Mirror(mirror) {}

    TInstrument& F;
    TControlMirror* const Mirror;
    // Written on the thread that runs posted calls; Close() on the same one in the window.
    std::atomic<bool> Alive{true};
    std::atomic<int> Pending{0};  // changes posted and not yet run or dropped
    std::atomic<bool> SinglePending{false}, DigitizePending{false};
    std::atomic<uint64_t> SingleMark{0}, DigitizeMark{0};  // the first block that may end them
    std::atomic<bool> LastTriggered{false};                // the newest block was a triggered frame
    std::atomic<uint64_t> Aborted{0};                      // Single and Digitize ended without their frame
    // The calibres of the newest block published; -1 before the first, and for good when the
    // block stream has no reader's place left (then nothing waits for them).
    std::atomic<int> BlockTime{-1}, BlockVolt{-1};
    std::atomic<bool> Following{false};

    std::mutex ListenerLock;  // guards Listener
    std::function<void()> Listener;

    void Notify() {
        std::function<void()> call;
        {
            std::lock_guard g(ListenerLock);
            call = Listener;
        }
        if (call) call();
    }
};

TInstrumentControl::TInstrumentControl(TInstrument& f, TControlMirror* mirror)
    : f_(f), shared_(std::make_shared<TShared>(f, mirror)) {
    follower_ = std::thread([this] { Follow(); });
}

TInstrumentControl::~TInstrumentControl() {
    Close();
}

void TInstrumentControl::Close() {
    shared_->Alive = false;
    {
        std::lock_guard g(shared_->ListenerLock);
        shared_->Listener = nullptr;
    }
    stop_.Set();
    if (follower_.joinable()) follower_.join();
}

void TInstrumentControl::Apply(std::function<void(TInstrument&)> action) {
    struct Done {
        explicit Done(std::shared_ptr<TShared> s) : S(std::move(s)) {}
        Done(const Done&) = delete;
        std::shared_ptr<TShared> S;
        ~Done() {
            --S->Pending;
            S->Notify();
        }
    };
    std::shared_ptr<TShared> s = shared_;
    ++s->Pending;
    auto done = std::make_shared<Done>(s);
    f_.Ui.Post([s, done, action = std::move(action)] {
        if (s->Alive) action(s->F);
    });
}

// Runs on its own thread; never waits for anything but the next block or Close().
void TInstrumentControl::Follow() {
    TBlockReader reader = f_.Blocks->Attach();
    if (!reader.Attached()) return;  // every reader's place taken: Single and Digitize never end
    TShared& s = *shared_;
    s.Following = true;
    auto block = std::make_unique<TBlockRecord>();
    int32_t time = -1, volt = -1;  // the calibres of the last block
    for (;;) {
        const TBlockStream::Wake wake = reader.WaitForItem(&stop_, platform::kInfinite);
        if (wake == TBlockStream::Wake::Stopped) break;
        // Nudged: a run of blocks has ended, and with it perhaps a stop asked for.
        bool ended = wake == TBlockStream::Wake::Nudged;
        while (reader.TryTake(*block).Got) {
            s.LastTriggered = block->Triggered;
            // New calibres in force: a change asked for may have settled.
            if (block->TimeIndex != time || block->VoltIndex != volt) ended = true;
            time = block->TimeIndex;
            volt = block->VoltIndex;
            s.BlockTime = time;
            s.BlockVolt = volt;
            if (s.DigitizePending && block->Sequence >= s.DigitizeMark) {
                // The fresh block is in: stop, as a click on "Freeze" would. The operation ends
                // once that has run too (Pending counts it from now).
                Apply([](TInstrument& f) {
                    if (f.Running) ::FrezBtnClick(f);
                });
                s.DigitizePending = false;
                ended = true;
            }
            // A single shot is Unique: it is in once the first crossing since it was asked for
            // has frozen the acquisition (the gate runs before the block is published).
            if (s.SinglePending && block->Sequence >= s.SingleMark &&
                display::CurrentTriggerMode(s.F) == display::TriggerMode::Unique && s.F.TriggerCaught.load() != 0) {
                s.SinglePending = false;
                ended = true;
            }
            // The mode left Unique since (the window's menu): that shot will never come; ended
            // as :RUN or :STOP end it, complete and no error.
            if (s.SinglePending && display::CurrentTriggerMode(s.F) != display::TriggerMode::Unique) {
                s.SinglePending = false;
                ended = true;
            }
        }
        if (ended) s.Notify();
    }
}

bool TInstrumentControl::Connected() {
    return f_.Connected != 0;
}

int TInstrumentControl::TimeIndex() {
    return f_.TmpDivItem;
}

void TInstrumentControl::SetTimeIndex(int item) {
    Apply([item, mirror = shared_->Mirror](TInstrument& f) {
        // As a pick in TmpDiv: the box is greyed without a board.
        if (!f.Connected) return;
        f.TmpDivItem = item;
        ::TmpDivChange(f);
        if (mirror) mirror->ShowTimeItem(item);
    });
}

int TInstrumentControl::VoltIndex() {
    return f_.VDivItem;
}

void TInstrumentControl::SetVoltIndex(int item) {
    Apply([item, mirror = shared_->Mirror](TInstrument& f) {
        if (!f.Connected) return;
        f.VDivItem = item;
        ::VDivChange(f);
        if (mirror) mirror->ShowVoltItem(item);
    });
}

void TInstrumentControl::Run() {
    Apply([s = shared_.get()](TInstrument& f) {
        s->SinglePending = false;
        s->DigitizePending = false;
        if (!f.Connected) return;
        if (f.TriggerArmed) ::ButtonTrigClick(f);  // disarming resumes the acquisition
        else if (!f.Running) ::FrezBtnClick(f);
    });
}

void TInstrumentControl::Stop() {
    Apply([s = shared_.get()](TInstrument& f) {
        s->SinglePending = false;
        s->DigitizePending = false;
        if (!f.Connected) return;
        if (f.TriggerArmed) ::ButtonTrigClick(f);
        if (f.Running) ::FrezBtnClick(f);
    });
}

void TInstrumentControl::Single() {
    Apply([s = shared_.get()](TInstrument& f) {
        // The board gone since the command was taken: the shot can never come.
        if (!f.Connected) {
            ++s->Aborted;
            return;
        }
        s->DigitizePending = false;
        // The Unique trigger mode, as its menu item: the board's own triggered frame is let go
        // of, the mode (chosen again) re-arms, and a frozen acquisition resumes.
        if (f.TriggerArmed) ::ButtonTrigClick(f);
        s->SingleMark = f.Blocks->Published();
        // The mode first: the follower ends a pending shot whose mode is not Unique.
        display::SetTriggerMode(f, display::TriggerMode::Unique);
        s->SinglePending = true;
        if (!f.Running) ::FrezBtnClick(f);
    });
}

void TInstrumentControl::Digitize() {
    Apply([s = shared_.get()](TInstrument& f) {
        if (!f.Connected) {
            ++s->Aborted;
            return;
        }
        s->SinglePending = false;
        s->DigitizeMark = f.Blocks->Published();
        s->DigitizePending = true;
        if (f.TriggerArmed) ::ButtonTrigClick(f);
        else if (!f.Running) ::FrezBtnClick(f);
    });
}

TAcquisitionState TInstrumentControl::AcquisitionState() {
    // A board error ends the acquisition and leaves the freeze button's state (Running) as it
    // was: without a board nothing acquires, whatever that says.
    if (!f_.Connected) return TAcquisitionState::Stopped;
    if (shared_->SinglePending || (f_.TriggerArmed && !shared_->LastTriggered)) return TAcquisitionState::Single;
    return f_.Running ? TAcquisitionState::Running : TAcquisitionState::Stopped;
}

int TInstrumentControl::TriggerLevelCount() {
    return 256 - f_.TriggerPosition;
}

void TInstrumentControl::SetTriggerLevelCount(int count) {
    const int position = std::clamp(256 - count, 0, 255);
    Apply([position, mirror = shared_->Mirror](TInstrument& f) {
        // As a move of the trigger bar.
        display::SetTriggerBar(f, position);
        if (mirror) mirror->ShowTriggerPosition(position);
    });
}

TSweep TInstrumentControl::Sweep() {
    switch (display::CurrentTriggerMode(f_)) {
        case display::TriggerMode::Normal: return TSweep::Normal;
        case display::TriggerMode::Unique: return TSweep::Single;
        default: return TSweep::Auto;
    }
}

void TInstrumentControl::SetSweep(TSweep sweep) {
    const display::TriggerMode mode = sweep == TSweep::Normal   ? display::TriggerMode::Normal
                                      : sweep == TSweep::Single ? display::TriggerMode::Unique
                                                                : display::TriggerMode::Auto;
    Apply([mode, s = shared_.get()](TInstrument& f) {
        display::SetTriggerMode(f, mode);
        // Out of Unique, a single shot waiting will never come: it ends, complete (frozen, the
        // acquisition may send no block to tell the follower).
        if (mode != display::TriggerMode::Unique) s->SinglePending = false;
    });
}

TSlope TInstrumentControl::Slope() {
    return display::CurrentTrigger(f_).Slope == display::TriggerSlope::Falling ? TSlope::Negative : TSlope::Positive;
}

void TInstrumentControl::SetSlope(TSlope slope) {
    const display::TriggerSlope s =
        slope == TSlope::Negative ? display::TriggerSlope::Falling : display::TriggerSlope::Rising;
    Apply([s](TInstrument& f) { display::SetTriggerSlope(f, s); });
}

double TInstrumentControl::TriggerPositionPercent() {
    return display::TriggerPercentOfColumn(display::CurrentTrigger(f_).Column);
}

void TInstrumentControl::SetTriggerPositionPercent(double percent) {
    const int column = display::TriggerColumnOfPercent(int(std::lround(percent)));
    Apply([column](TInstrument& f) { display::SetTriggerColumn(f, column); });
}

TTriggerStatus TInstrumentControl::TriggerStatus() {
    if (shared_->SinglePending || (f_.TriggerArmed && !f_.Running && !shared_->LastTriggered))
        return TTriggerStatus::Wait;
    if (!f_.Running) return TTriggerStatus::Stopped;
    // Normal (or Unique) with no crossing since the mode was chosen or re-armed: "ATTENTE".
    if (display::CurrentTriggerMode(f_) != display::TriggerMode::Auto && f_.TriggerLastNs.load() == 0)
        return TTriggerStatus::Wait;
    return TTriggerStatus::Triggered;
}

TTriggerCounts TInstrumentControl::TriggerCounts() {
    // The control thread counts a block before its hit: read in the other order, never more hits
    // than blocks.
    TTriggerCounts c;
    // The blocks first: every crossing of a block is counted before the block.
    c.Blocks = f_.TriggerBlocks.load();
    c.Hits = f_.TriggerHits.load();
    return c;
}

std::optional<TFrameCopy> TInstrumentControl::LatestFrame() {
    if (f_.Blocks->Published() == 0) return std::nullopt;  // nothing acquired yet
    const auto snap = display::TakeSnapshot(f_);
    if (!snap) return std::nullopt;
    TFrameCopy c;
    if (snap->TimeOrdered) {
        const auto shown = snap->Shown();
        c.Counts.assign(shown.begin(), shown.end());
    } else {
        c.Counts.assign(snap->Samples.begin(), snap->Samples.end());
    }
    c.TimeIndex = snap->TimeIndex;
    c.VoltIndex = snap->VoltIndex;
    c.SecondsPerSample = snap->SecondsPerSample;
    // At the rolling calibres a sample is taken when it is asked for: the mean spacing of the
    // samples served, from their arrival times (what the measurements reckon with), never the
    // calibre's nominal one.
    if (snap->TimeOrdered && snap->ShownCount > 1)
        c.SecondsPerSample = snap->SampleTimes[size_t(snap->ShownCount - 1)] / (snap->ShownCount - 1);
    c.VoltsPerCount = snap->VoltsPerCount;
    return c;
}

std::optional<display::TimeMeasures> TInstrumentControl::Measures(bool betweenCursors) {
    if (f_.Blocks->Published() == 0) return std::nullopt;
    auto snap = display::TakeSnapshot(f_);
    if (!snap) return std::nullopt;
    // A script measures the whole screen, whatever cursors the window shows, unless it asked for
    // the cursors' samples.
    if (!betweenCursors) snap->GateFirst = snap->GateLast = -1;
    return display::MeasureShown(*snap);
}

bool TInstrumentControl::Settled() {
    // Posted and run, and the calibres picked are those the control thread acquires with (a
    // Single armed before would find the old ones). Running, a block of those calibres has come:
    // until then the frame is the one before the change, and nothing is served of it as if it
    // were new. Stopped, the request on its way still brings its block: what is queried after a
    // stop is that last one, every time.
    if (shared_->Pending != 0) return false;
    if (!f_.Connected) return true;
    const int time = f_.TmpDivItem, volt = f_.VDivItem;
    if (f_.TimeIndex != time || f_.VoltIndex != volt) return false;
    if (f_.Running == 0) return f_.Acquiring == 0;
    return !shared_->Following || (shared_->BlockTime == time && shared_->BlockVolt == volt);
}

bool TInstrumentControl::OperationsComplete() {
    return Settled() && !shared_->SinglePending && !shared_->DigitizePending;
}

uint64_t TInstrumentControl::OperationsAborted() {
    return shared_->Aborted;
}

void TInstrumentControl::AbortOperations() {
    TShared& s = *shared_;
    // Counted before the operations end, so that whoever sees them complete sees the count moved.
    if (s.SinglePending || s.DigitizePending) ++s.Aborted;
    s.SinglePending = false;
    s.DigitizePending = false;
    s.Notify();
}

void TInstrumentControl::SetListener(std::function<void()> changed) {
    std::lock_guard g(shared_->ListenerLock);
    shared_->Listener = std::move(changed);
}

}  // namespace remote
