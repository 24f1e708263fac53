// A scope for the SCPI tests: TScopeControl over plain fields that the tests set and read.
// Settled and OperationsComplete are what the test says; Finish() ends the operations (or aborts
// them) and tells the listener, as the instrument's block-stream thread (or a board error) does.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "instrument/calibres.h"
#include "remote/scope_control.h"

class FakeScope : public remote::TScopeControl {
public:
    bool Connected() override { return connected; }
    int TimeIndex() override { return time; }
    void SetTimeIndex(int item) override { time = item; ++changes; }
    int VoltIndex() override { return volt; }
    void SetVoltIndex(int item) override { volt = item; ++changes; }
    void Run() override { state = remote::TAcquisitionState::Running; }
    void Stop() override { state = remote::TAcquisitionState::Stopped; }
    void Single() override {
        state = remote::TAcquisitionState::Single;
        busy = true;
    }
    void Digitize() override { busy = true; }
    remote::TAcquisitionState AcquisitionState() override { return state; }
    remote::TSweep Sweep() override { return sweep; }
    void SetSweep(remote::TSweep s) override { sweep = s; }
    remote::TSlope Slope() override { return slope; }
    void SetSlope(remote::TSlope s) override { slope = s; }
    int TriggerLevelCount() override { return level; }
    void SetTriggerLevelCount(int count) override { level = count; }
    double TriggerPositionPercent() override { return position; }
    void SetTriggerPositionPercent(double p) override { position = p; }
    remote::TTriggerStatus TriggerStatus() override {
        return busy ? remote::TTriggerStatus::Wait : remote::TTriggerStatus::Stopped;
    }
    // With `countFrameReads`, the hits are the frames read so far: what another client's work
    // had reached when this one's query ran.
    remote::TTriggerCounts TriggerCounts() override { return {countFrameReads ? frameReads.load() : hits.load(), blocks}; }
    std::optional<remote::TFrameCopy> LatestFrame() override {
        ++frameReads;
        std::lock_guard g(lock);
        return frame;
    }
    std::optional<display::TimeMeasures> Measures(bool betweenCursors) override {
        gated = betweenCursors;
        return measures;
    }
    bool Settled() override { return true; }
    bool OperationsComplete() override { return !busy; }
    uint64_t OperationsAborted() override { return aborted; }
    void SetListener(std::function<void()> changed) override {
        std::lock_guard g(lock);
        listener = std::move(changed);
    }
    // The operation in progress ends (from any thread); `aborted`: without its frame, the board
    // having failed.
    void Finish(bool aborted = false) {
        if (aborted) ++this->aborted;
        busy = false;
        state = remote::TAcquisitionState::Stopped;
        std::function<void()> call;
        {
            std::lock_guard g(lock);
            call = listener;
        }
        if (call) call();
    }

    std::atomic<bool> connected{true};
    std::atomic<int> time{kInitialTimeIndex}, volt{kInitialVoltIndex};
    std::atomic<int> changes{0};
    std::atomic<remote::TAcquisitionState> state{remote::TAcquisitionState::Running};
    std::atomic<remote::TSweep> sweep{remote::TSweep::Auto};
    std::atomic<remote::TSlope> slope{remote::TSlope::Positive};
    std::atomic<int> level{129};
    std::atomic<double> position{0.0};
    std::atomic<bool> busy{false};
    std::atomic<uint64_t> hits{0}, blocks{0};
    std::atomic<uint64_t> aborted{0};
    std::atomic<uint64_t> frameReads{0};
    std::atomic<bool> countFrameReads{false};
    std::optional<display::TimeMeasures> measures;
    bool gated = false;  // the last Measures() asked for the cursors' samples
    std::mutex lock;  // guards frame and listener
    std::optional<remote::TFrameCopy> frame;
    std::function<void()> listener;
};

// A frame of `n` counts 0, 1, 2... at 0.5 ms a division and 5 V a division.
inline remote::TFrameCopy RampFrame(size_t n) {
    remote::TFrameCopy f;
    for (size_t i = 0; i < n; ++i) f.Counts.push_back(uint8_t(i));
    f.TimeIndex = 2;
    f.VoltIndex = 0;
    f.SecondsPerSample = kTimeCalibres[2].SecondsPerSample();
    f.VoltsPerCount = kVoltCalibres[0].VoltsPerCount;
    return f;
}
