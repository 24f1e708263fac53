// The recorder: a writer thread ("recorder") that takes every block of the block stream at its
// own pace and appends it to a CSV (block_csv.h) through a TLineFile. The acquisition never
// waits for it: should the writer fall so far behind that the ring overwrites blocks it has not
// taken, they are counted and a '#' line marks the place. Lines reach the file at least once a
// second. A failed write ends the recording with the file cut back to its last whole line.
//
// The recording starts with the first block asked for after its start (one asked for before
// would hold samples from before it), and marks where the acquisition stood still with pause
// and resume lines (block_csv.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "instrument/block_record.h"
#include "platform/sync.h"
#include "recording/block_csv.h"
#include "recording/line_file.h"

namespace recording {

struct TRecorderStats {
    uint64_t Blocks = 0;   // written
    uint64_t Samples = 0;  // written
    uint64_t Lost = 0;     // blocks the ring overwrote before the writer took them
    uint64_t Bytes = 0;    // in the file, whole lines
    int64_t StartNs = 0;   // platform::MonotonicNs() at the start
    bool Ended = false;    // the writer thread has ended (stopped or failed)
    int Error = 0;         // errno of a failed write; 0 when none
};

class TRecorder {
public:
    struct Options {
        TRecordingHeader Header;
        uint32_t FlushMs = 1000;
        TWriteFn Write;  // default: write(2)
        // Called on the writer thread once, as it ends on a failed write (never on Stop).
        std::function<void(int error)> Failed;
        // Triggered-only recording: called on the writer thread for each block with its number
        // among every block taken; nothing: the block is left out; a line (with its end): written
        // before the block. None: every block, as it comes.
        std::function<std::optional<std::string>(const TBlockRecord& b, uint64_t block)> Select;
    };

    TRecorder() = default;
    ~TRecorder() { Stop(); }
    TRecorder(const TRecorder&) = delete;
    TRecorder& operator=(const TRecorder&) = delete;

    // Attaches to the stream and starts the writer on fd (not owned: the caller closes it after
    // Stop). False when the stream has no reader seat left.
    bool Start(TBlockStream& stream, int fd, Options options);
    // Writes what the stream holds for it, flushes, and ends the writer. Returns when it has.
    // With `pausedNs`: the acquisition has stood still since then, for `why`; the file ends
    // with that pause line (unless a block came after it).
    void Stop(int64_t pausedNs = 0, TPauseReason why = TPauseReason::None);
    bool Running() const { return thread_.joinable() && !ended_.load(); }
    TRecorderStats Stats() const;
    // Set once the writer has ended (stopped or failed); for waits.
    platform::Event& EndedEvent() { return endedEvent_; }

private:
    void Run(TBlockReader reader, int fd, Options options);

    std::thread thread_;
    platform::Event stop_{platform::Event::Reset::Manual};
    platform::Event endedEvent_{platform::Event::Reset::Manual};
    std::atomic<uint64_t> blocks_{0}, samples_{0}, lost_{0}, bytes_{0};
    std::atomic<int64_t> startNs_{0};
    std::atomic<int64_t> finalPausedNs_{0};  // set before stop_
    std::atomic<TPauseReason> finalPause_{TPauseReason::None};
    std::atomic<bool> ended_{false};
    std::atomic<int> error_{0};
};

}  // namespace recording
