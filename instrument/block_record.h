// The stream of blocks: every block the control thread copies out of RxBuffer (continuous
// blocks and triggered frames alike), published once into a ring that readers such as the
// recorder and the history take from at their own pace.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/broadcast_ring.h"

inline constexpr int kBlockRecordSamples = 1024;

// Why the acquisition stood still before a block (the recording marks the gap).
enum class TPauseReason : uint8_t { None, Freeze, Calibre, Error };

struct TBlockRecord {
    uint64_t Sequence = 0;    // the instrument's blocks, counted from 0 without a gap
    int64_t ArrivalNs = 0;    // platform::MonotonicNs() when the block's last byte was read
    int64_t RequestNs = 0;    // platform::MonotonicNs() as the block was asked for (a frame: as armed)
    // The first block after the acquisition stood still: when it stopped (after the block
    // before this one), and why. 0 and None for a block that follows the last without a gap.
    int64_t PausedNs = 0;
    TPauseReason Paused = TPauseReason::None;
    int32_t TimeIndex = 0;    // the calibres the block was requested at
    int32_t VoltIndex = 0;
    uint64_t Run = 0;         // the run it belongs to (TSampleRun::Number)
    uint16_t Length = 0;      // samples in use, 1..1024
    bool Triggered = false;   // a triggered frame rather than a free-running block
    uint8_t Samples[kBlockRecordSamples];  // counts from the board; only the first Length hold data

    // The bytes that carry the record: a 1-sample block costs the ring a few words, not 1 KiB.
    size_t UsedBytes() const { return offsetof(TBlockRecord, Samples) + Length; }
};

using TBlockStream = platform::BroadcastRing<TBlockRecord>;
using TBlockReader = TBlockStream::Reader;

// About 14 s of blocks at the rolling calibres (one sample per block, a few hundred a second),
// minutes of 1024-sample blocks.
inline constexpr size_t kBlockStreamCapacity = 4096;
