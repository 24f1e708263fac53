// The blocks of the fast calibres (1024 samples each), numbered from 0 for as long as the program
// runs; past the bound the oldest goes first. A ring allocated on the first block: 1000 of them
// take 1 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "instrument/block_record.h"

namespace history {

struct TKeptBlock {
    int64_t ArrivalNs = 0;
    uint64_t Sequence = 0;  // in the block stream
    bool Triggered = false;
    uint8_t Samples[kBlockRecordSamples];
};

class TKeptBlocks {
public:
    explicit TKeptBlocks(size_t bound) : bound_(bound) {}

    void Push(const TBlockRecord& b) {
        if (!ring_) ring_ = std::make_unique<TKeptBlock[]>(bound_);
        TKeptBlock& k = ring_[end_ % bound_];
        k.ArrivalNs = b.ArrivalNs;
        k.Sequence = b.Sequence;
        k.Triggered = b.Triggered;
        std::memcpy(k.Samples, b.Samples, kBlockRecordSamples);
        ++end_;
        if (end_ - oldest_ > bound_) ++oldest_;
    }
    uint64_t Oldest() const { return oldest_; }
    uint64_t End() const { return end_; }
    // Block n, Oldest() <= n < End().
    const TKeptBlock& At(uint64_t n) const { return ring_[n % bound_]; }
    size_t Bytes() const { return ring_ ? bound_ * sizeof(TKeptBlock) : 0; }

private:
    size_t bound_;
    uint64_t oldest_ = 0, end_ = 0;
    std::unique_ptr<TKeptBlock[]> ring_;
};

}  // namespace history
