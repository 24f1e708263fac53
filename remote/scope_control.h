// What the SCPI server may read and change of the instrument: a small interface that the window
// and the headless runner each implement through the same entry points as the window's controls,
// so that a script's change shows in the window and a click shows in the next query. The server
// calls it from its own thread only, one command at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "display/frame_measures.h"

namespace remote {

enum class TAcquisitionState { Running, Stopped, Single };  // Single: armed, waiting for its frame
enum class TSweep { Auto, Normal, Single };
enum class TSlope { Positive, Negative };
enum class TTriggerStatus { Wait, Triggered, Stopped };

// The latest complete frame, copied out: at the fast calibres the whole block, at the rolling
// calibres the shown samples in time order.
// The counts of the Mesures line "Déclenchements : N sur M blocs": whole blocks seen, and those
// with a crossing anywhere in them, since the trigger mode was chosen or the counts reset.
struct TTriggerCounts {
    uint64_t Hits = 0;
    uint64_t Blocks = 0;
};

struct TFrameCopy {
    std::vector<uint8_t> Counts;  // board counts; 128 is 0 V
    int TimeIndex = 0;
    int VoltIndex = 0;
    double SecondsPerSample = 0.0;
    double VoltsPerCount = 0.0;
};

class TScopeControl {
public:
    virtual ~TScopeControl() = default;

    // False while no board is open: the calibre boxes and the acquisition buttons do nothing then.
    virtual bool Connected() = 0;

    // Items of the calibre boxes (kTimeCalibres, kVoltCalibres). A set takes effect as a pick in
    // the box does, and the box shows it.
    virtual int TimeIndex() = 0;
    virtual void SetTimeIndex(int item) = 0;
    virtual int VoltIndex() = 0;
    virtual void SetVoltIndex(int item) = 0;

    virtual void Run() = 0;
    virtual void Stop() = 0;
    // The Unique trigger mode, at every calibre: the operation ends once the first crossing has
    // frozen the acquisition.
    virtual void Single() = 0;
    // Takes one fresh block, then stops; the operation ends when it is in.
    virtual void Digitize() = 0;
    virtual TAcquisitionState AcquisitionState() = 0;

    // The trigger. The level is a board count 0..256 (128 is 0 V; 256 is the top of the screen),
    // as the trigger bar sets it; the position is the trigger's place across the screen, 0..100 %.
    virtual TSweep Sweep() = 0;
    virtual void SetSweep(TSweep sweep) = 0;
    virtual TSlope Slope() = 0;
    virtual void SetSlope(TSlope slope) = 0;
    virtual int TriggerLevelCount() = 0;
    virtual void SetTriggerLevelCount(int count) = 0;
    virtual double TriggerPositionPercent() = 0;
    virtual void SetTriggerPositionPercent(double percent) = 0;
    virtual TTriggerStatus TriggerStatus() = 0;
    virtual TTriggerCounts TriggerCounts() = 0;

    // Copies, never a view into what the acquisition or the display uses: none before any frame.
    virtual std::optional<TFrameCopy> LatestFrame() = 0;
    // The "Mesures" values of the latest frame: of the whole screen, or with `betweenCursors` of
    // the samples between the window's two cursors when both are placed (:MEASure:GATE ON).
    virtual std::optional<display::TimeMeasures> Measures(bool betweenCursors = false) = 0;

    // Every change asked for above has taken effect (the window may apply them a moment later,
    // on its own thread).
    virtual bool Settled() = 0;
    // Settled, and no Single or Digitize waits for its frame.
    virtual bool OperationsComplete() = 0;
    // Single and Digitize given up without their frame, counted from the start: the board failed
    // (the acquisition ended on an error) or was let go of, or was gone when the operation came
    // to be applied. Such an end completes them, as an instrument completes an operation it
    // aborts; the count moves before OperationsComplete becomes true.
    virtual uint64_t OperationsAborted() = 0;
    // Called (on any thread, never under a lock of the caller's) whenever Settled or
    // OperationsComplete may have become true. Set before the server starts.
    virtual void SetListener(std::function<void()> changed) = 0;
};

}  // namespace remote
