// The SCPI server's hold on a running instrument: TScopeControl through the same widget-free
// entry points the window's controls call (acquisition/control_handlers.h), each change posted
// through the window link so that it runs between two of the user's actions (on the window
// thread in the window; at once without one). The latest frame and its measurements are copies
// taken as an export takes them (display/frame_snapshot.h). A thread of its own follows the
// block stream to tell when a Single or a Digitize has its frame.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "instrument/instrument.h"
#include "platform/sync.h"
#include "remote/scope_control.h"

namespace remote {

// What the window shows of a change made over the network; called where the window link runs
// posted calls (the window thread). The default shows nothing (no window).
class TControlMirror {
public:
    virtual ~TControlMirror() = default;
    virtual void ShowTimeItem(int item) { (void)item; }
    virtual void ShowVoltItem(int item) { (void)item; }
    virtual void ShowTriggerPosition(int position) { (void)position; }
};

class TInstrumentControl : public TScopeControl {
public:
    // `mirror` (may be null) must outlive Close().
    explicit TInstrumentControl(TInstrument& f, TControlMirror* mirror = nullptr);
    ~TInstrumentControl() override;
    // Stops following the instrument; a change still on its way is dropped. Before the
    // instrument goes; also called by the destructor.
    void Close();

    bool Connected() override;
    int TimeIndex() override;
    void SetTimeIndex(int item) override;
    int VoltIndex() override;
    void SetVoltIndex(int item) override;
    void Run() override;
    void Stop() override;
    void Single() override;
    void Digitize() override;
    TAcquisitionState AcquisitionState() override;
    // Sweep (the trigger mode: Auto, Normal, Unique), slope, level and position are the
    // instrument's, changed through the entry points of the window's "Déclenchement" menu.
    TSweep Sweep() override;
    void SetSweep(TSweep sweep) override;
    TSlope Slope() override;
    void SetSlope(TSlope slope) override;
    int TriggerLevelCount() override;
    void SetTriggerLevelCount(int count) override;
    double TriggerPositionPercent() override;
    void SetTriggerPositionPercent(double percent) override;
    TTriggerStatus TriggerStatus() override;
    TTriggerCounts TriggerCounts() override;
    std::optional<TFrameCopy> LatestFrame() override;
    std::optional<display::TimeMeasures> Measures(bool betweenCursors) override;
    bool Settled() override;
    bool OperationsComplete() override;
    uint64_t OperationsAborted() override;
    // The board failed or is being let go of: a Single or a Digitize waiting for its frame will
    // never have it. Both end, counted in OperationsAborted(), and the listener is told. Any
    // thread; never waits.
    void AbortOperations();
    void SetListener(std::function<void()> changed) override;

private:
    struct TShared;
    // Runs `action` where the window link runs posted calls, counted until it has run or been
    // dropped.
    void Apply(std::function<void(TInstrument&)> action);
    void Follow();  // the block-stream thread

    TInstrument& f_;
    std::shared_ptr<TShared> shared_;
    platform::Event stop_{platform::Event::Reset::Manual};
    std::thread follower_;
};

}  // namespace remote
