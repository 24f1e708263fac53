// The current run: what the acquisition has copied since it last started (a resumption, a
// calibre change, a reconnection after an error), with the calibres it was taken at. At the
// rolling calibres it keeps the run's latest samples in time order, each with its arrival time;
// at the block calibres the frame itself is ScreenBuffer, and the run tells its calibres.
// Everything that is drawn, measured, exported or logged reads the samples together with these
// calibres, never with the calibres selected since. Guarded by DisplayLock: the control thread
// writes it while it copies a block (CopyBlock), readers hold the lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Samples of a rolling run kept: enough for a screen (500), the spectrum (512) and a search
// for a trigger point well before the newest screen.
inline constexpr size_t kRunSamples = 4096;

class TSampleRun {
public:
    // A new run at these calibres, empty; its number is one more than the last one's.
    void Start(int timeIndex, int voltIndex, bool rolling);
    // A rolling run's next sample.
    void Add(uint8_t count, int64_t arrivalNs);
    // A block run's next block (ScreenBuffer holds it), which arrived at arrivalNs.
    void AddBlock(int64_t arrivalNs);

    // False until the first run: ScreenBuffer then holds its first contents, measured at no calibre.
    bool Started() const { return number_ != 0; }
    // Runs counted from 1; 0 before the first.
    uint64_t Number() const { return number_; }
    int TimeIndex() const { return timeIndex_; }
    int VoltIndex() const { return voltIndex_; }
    bool Rolling() const { return rolling_; }
    // Samples (rolling) or blocks taken since the run started, kept or not.
    uint64_t Taken() const { return taken_; }
    int64_t LastArrivalNs() const { return lastArrivalNs_; }

    // ---- the rolling run's samples in time order: 0 is the oldest kept, Kept() - 1 the newest
    size_t Kept() const { return !rolling_ ? 0 : taken_ < kRunSamples ? size_t(taken_) : kRunSamples; }
    uint8_t Count(size_t i) const { return counts_[Slot(i)]; }
    int64_t ArrivalNs(size_t i) const { return arrivals_[Slot(i)]; }
    // The newest n kept (n <= Kept()), oldest first; either destination may be null.
    void CopyLatest(size_t n, uint8_t* counts, int64_t* arrivalsNs) const;

private:
    size_t Slot(size_t i) const { return size_t((taken_ - Kept() + i) % kRunSamples); }

    uint64_t number_ = 0;
    int timeIndex_ = 0, voltIndex_ = 0;
    bool rolling_ = false;
    uint64_t taken_ = 0;
    int64_t lastArrivalNs_ = 0;
    std::array<uint8_t, kRunSamples> counts_{};
    std::array<int64_t, kRunSamples> arrivals_{};
};
