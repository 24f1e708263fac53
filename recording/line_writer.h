// A writer thread ("lignes") for lines that come from another thread one at a time (the window's
// measurements log, the headless one): Append only copies the line under a short lock, so the
// caller never waits for the disk; the thread writes through a TLineFile (whole lines, cut back on
// a failed write) and flushes at least once a second. What waits is bounded: past MaxPendingBytes
// lines are dropped, counted, and a '#' line marks the place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sync.h"
#include "recording/line_file.h"

namespace recording {

class TLineWriter {
public:
    struct Options {
        uint32_t FlushMs = 1000;
        size_t MaxPendingBytes = 4 << 20;
        TWriteFn Write;  // default: write(2)
        // Called on the writer thread once, as it ends on a failed write (never on Stop).
        std::function<void(int error)> Failed;
    };

    TLineWriter() = default;
    ~TLineWriter() { Stop(); }
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    // Starts the thread on fd (not owned: the caller closes it after Stop); `header` goes first.
    void Start(int fd, std::string header, Options options);
    // Whole lines, each ending in '\n'. Nothing once the writer has ended.
    void Append(std::string_view lines);
    // Writes what is pending, flushes, and ends the thread. Returns when it has.
    void Stop();
    bool Running() const { return thread_.joinable() && !ended_.load(); }
    // The thread has ended (stopped or failed); safe from any thread.
    bool Ended() const { return ended_; }
    int Error() const { return error_; }
    uint64_t Bytes() const { return bytes_; }
    uint64_t Dropped() const { return dropped_; }
    // Set once the writer has ended (stopped or failed); for waits.
    platform::Event& EndedEvent() { return endedEvent_; }

private:
    void Run(int fd, std::string header, Options options);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string pending_;  // under mutex_
    uint64_t droppedSinceMark_ = 0;  // under mutex_
    size_t maxPending_ = 0;
    bool stop_ = false;    // under mutex_
    platform::Event endedEvent_{platform::Event::Reset::Manual};
    std::atomic<uint64_t> bytes_{0}, dropped_{0};
    std::atomic<bool> ended_{false};
    std::atomic<int> error_{0};
};

}  // namespace recording
