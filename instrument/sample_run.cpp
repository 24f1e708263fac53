/*
 * Keeps a rolling run's samples in a ring addressed by the running total taken_.
 */
#include "instrument/sample_run.h"

void TSampleRun::Start(int timeIndex, int voltIndex, bool rolling) {
    ++number_;
    timeIndex_ = timeIndex;
    voltIndex_ = voltIndex;
    rolling_ = rolling;
    // Zeroing the total is enough to empty the ring: Kept() becomes 0, so old entries are out of
    // reach.
    taken_ = 0;
    lastArrivalNs_ = 0;
}

void TSampleRun::Add(uint8_t count, int64_t arrivalNs) {
    const size_t slot = size_t(taken_ % kRunSamples);
    counts_[slot] = count;
    arrivals_[slot] = arrivalNs;
    ++taken_;
    lastArrivalNs_ = arrivalNs;
}

void TSampleRun::AddBlock(int64_t arrivalNs) {
    ++taken_;
    lastArrivalNs_ = arrivalNs;
}

void TSampleRun::CopyLatest(size_t n, uint8_t* counts, int64_t* arrivalsNs) const {
    // With 4096 kept and n = 500, copying starts at 3596.
    const size_t first = Kept() - n;
    for (size_t i = 0; i < n; ++i) {
        const size_t slot = Slot(first + i);
        if (counts) counts[i] = counts_[slot];
        if (arrivalsNs) arrivalsNs[i] = arrivals_[slot];
    }
}
