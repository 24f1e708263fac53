// A file that grows by whole lines: lines gather in memory and go out together; a write that
// fails (a full disk, an I/O error) cuts the file back to the end of the last line that went
// out whole, so that every line in the file is whole. Used by the writer thread alone. A pipe
// whose reader has gone fails the write with EPIPE, never with a signal that ends the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace recording {

// write(2) as the file calls it; tests put a full or slow disk in its place.
using TWriteFn = std::function<ssize_t(int fd, const void* data, size_t size)>;

class TLineFile {
public:
    // fd: open for writing, positioned at its end (a new file, or standard output). Not owned.
    explicit TLineFile(int fd, TWriteFn write = {});

    // Whole lines only, each ending in '\n'.
    void Append(std::string_view lines) { pending_ += lines; }
    std::string& Pending() { return pending_; }
    size_t PendingSize() const { return pending_.size(); }

    // Writes what is pending, then (for a file on a disk) asks the disk to keep it. False on
    // failure, with Error() the errno; the file is then cut back to its last whole line, and
    // nothing more is written.
    bool Flush();
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }
    // Bytes in the file that are whole lines.
    uint64_t Written() const { return written_; }

private:
    int fd_;
    TWriteFn write_;
    std::string pending_;
    uint64_t written_ = 0;
    uint64_t start_ = 0;     // where the file stood when handed over (a file opened to append)
    bool seekable_ = false;  // a file on a disk: it can be cut and synced
    int error_ = 0;
};

}  // namespace recording
