/*
 * Hands lines from a calling thread to a writer thread through one string under a mutex. Append
 * adds to that string; Run swaps it out at each flush period, or when Stop wakes it, and writes
 * with the lock released, so a slow disk holds up no caller.
 */
#include "recording/line_writer.h"

#include <chrono>

#include <pthread.h>

namespace recording {

void TLineWriter::Start(int fd, std::string header, Options options) {
    // Joins the writer of an earlier start first: assigning over a joinable std::thread would end
    // the program.
    Stop();
    {
        std::lock_guard lock(mutex_);
        pending_.clear();
        droppedSinceMark_ = 0;
        stop_ = false;
    }
    maxPending_ = options.MaxPendingBytes;
    endedEvent_.ResetNow();
    bytes_ = dropped_ = 0;
    error_ = 0;
    ended_ = false;
    thread_ = std::thread([this, fd, h = std::move(header), o = std::move(options)]() mutable {
        Run(fd, std::move(h), std::move(o));
    });
}

void TLineWriter::Append(std::string_view lines) {
    if (ended_) return;
    std::lock_guard lock(mutex_);
    if (pending_.size() + lines.size() > maxPending_) {
        ++droppedSinceMark_;
        ++dropped_;
        return;
    }
    if (droppedSinceMark_ > 0) {
        pending_ += "# perdues : " + std::to_string(droppedSinceMark_) + " lignes\n";
        droppedSinceMark_ = 0;
    }
    pending_ += lines;
}

void TLineWriter::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Runs on the writer thread.
void TLineWriter::Run(int fd, std::string header, Options o) {
    pthread_setname_np(pthread_self(), "lignes");
    TLineFile file(fd, std::move(o.Write));
    file.Append(header);
    bool ok = file.Flush();
    bytes_ = file.Written();
    bool stopping = false;
    while (ok && !stopping) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(o.FlushMs), [this] { return stop_; });
            // Read under the same lock as the swap: once stop_ is seen, whatever was appended
            // before it goes out in this last round.
            stopping = stop_;
            // The last Flush emptied the file's buffer, so the swap leaves pending_ empty.
            file.Pending().swap(pending_);
        }
        if (file.PendingSize() > 0) ok = file.Flush();
        bytes_ = file.Written();
    }
    ended_ = true;
    if (!ok) error_ = file.Error();
    endedEvent_.Set();
    if (!ok && o.Failed) o.Failed(file.Error());
}

}  // namespace recording
