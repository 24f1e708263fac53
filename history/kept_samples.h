// The samples of the rolling calibres, each with its arrival time, numbered from 0 for as long as
// the program runs; the oldest go first past a bound. Kept in chunks of 4096, a time as
// microseconds from its chunk's first (5 bytes a sample rather than 9): 20 million take 100 MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace history {

class TKeptSamples {
public:
    explicit TKeptSamples(size_t bound) : bound_(bound) {}

    void Push(uint8_t sample, int64_t arrivalNs);
    // Numbers of the oldest sample kept, and of the next one pushed.
    uint64_t Oldest() const { return oldest_; }
    uint64_t End() const { return end_; }
    // Sample n, Oldest() <= n < End().
    uint8_t Sample(uint64_t n) const;
    int64_t ArrivalNs(uint64_t n) const;
    // Samples first..last-1 (all kept) and their arrivals (`arrivalNs` may be null).
    void Copy(uint64_t first, uint64_t last, uint8_t* samples, int64_t* arrivalNs) const;
    // Memory held, in bytes.
    size_t Bytes() const { return chunks_.size() * sizeof(Chunk); }

private:
    static constexpr uint32_t kChunk = 4096;
    struct Chunk {
        uint64_t First = 0;  // number of its first sample
        uint32_t Count = 0;  // kChunk, or fewer when a later sample was too far off in time
        int64_t BaseNs = 0;  // arrival of its first sample
        uint32_t OffsetUs[kChunk];
        uint8_t Samples[kChunk];
    };
    const Chunk& ChunkOf(uint64_t n, uint32_t& at) const;

    size_t bound_;
    uint64_t oldest_ = 0, end_ = 0;
    std::deque<std::unique_ptr<Chunk>> chunks_;
    std::unique_ptr<Chunk> spare_;  // the last one let go, reused rather than freed and allocated
};

}  // namespace history
