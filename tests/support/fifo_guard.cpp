#include "tests/support/fifo_guard.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FifoGuard::FifoGuard(std::filesystem::path path) : path_(std::move(path)) {
    ::mkfifo(path_.c_str(), 0600);
    thread_ = std::thread([this] {
        std::unique_lock lock(m_);
        if (done_.wait_for(lock, std::chrono::seconds(10), [this] { return ending_; })) return;
        needed_ = true;
        // A reader never blocks in open(): it releases a writer held there. A writer opens
        // without blocking as soon as a reader waits in open().
        reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    });
}

FifoGuard::~FifoGuard() {
    {
        std::lock_guard lock(m_);
        ending_ = true;
    }
    done_.notify_all();
    thread_.join();
    if (writer_ >= 0) ::close(writer_);
    if (reader_ >= 0) ::close(reader_);
}
