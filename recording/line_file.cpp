#include "recording/line_file.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recording {

namespace {

// A pipe whose reader has gone answers a write with SIGPIPE, which ends the whole program
// unless it is ignored. Held back on this thread while it writes, the signal leaves the write
// failing with EPIPE, a reason like any other; the signal it left pending is taken back.
class TNoSigpipe {
public:
    TNoSigpipe() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    }
    ~TNoSigpipe() {
        if (!sigismember(&old_, SIGPIPE)) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{0, 0};  // takes a pending one, never waits
            while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    TNoSigpipe(const TNoSigpipe&) = delete;
    TNoSigpipe& operator=(const TNoSigpipe&) = delete;

private:
    sigset_t old_;
};

}  // namespace

TLineFile::TLineFile(int fd, TWriteFn write) : fd_(fd), write_(std::move(write)) {
    if (!write_) write_ = [](int f, const void* d, size_t n) { return ::write(f, d, n); };
    struct stat st{};
    seekable_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (seekable_) {
        const off_t at = lseek(fd_, 0, SEEK_END);
        start_ = at > 0 ? static_cast<uint64_t>(at) : 0;
    }
}

bool TLineFile::Flush() {
    if (error_ != 0) return false;
    const TNoSigpipe noSigpipe;
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = write_(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;  // a write of nothing: the disk took no more
            // Part of a line may have gone out: the file ends with the last whole one.
            const size_t lastEnd = done == 0 ? std::string::npos : pending_.rfind('\n', done - 1);
            const size_t whole = lastEnd == std::string::npos ? 0 : lastEnd + 1;
            written_ += whole;
            if (seekable_ && done > whole) {
                if (ftruncate(fd_, static_cast<off_t>(start_ + written_)) == 0)
                    lseek(fd_, static_cast<off_t>(start_ + written_), SEEK_SET);
            }
            pending_.clear();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    written_ += done;
    pending_.clear();
    // What is written reaches the disk within the flush period, a pulled plug included.
    if (seekable_ && fdatasync(fd_) != 0 && errno != EINVAL) {
        error_ = errno;
        return false;
    }
    return true;
}

}  // namespace recording
