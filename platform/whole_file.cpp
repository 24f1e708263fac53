#include "platform/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system_reason.h"

namespace platform {

namespace {

// The mode a new file gets from open(): 0666 less the umask, read without changing it (setting
// it to read it would race with the other threads creating files).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Umask:") {
            unsigned mask = 022;
            if (status >> std::oct >> mask) return 0666 & ~static_cast<mode_t>(mask);
            break;
        }
        status.ignore(4096, '\n');
    }
    return 0644;
}

bool Fail(int err, std::string* reason) {
    if (reason) *reason = SystemReason(err);
    return false;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(w));
    }
    return true;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view data, std::string* reason) {
    if (path.empty() || path.back() == '/') return Fail(EISDIR, reason);
    const size_t slash = path.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string folder = prefix.empty() ? "." : prefix;
    // Hidden, and beside the target: a rename never crosses file systems.
    std::string temp = prefix + "." + path.substr(prefix.size()) + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno, reason);
    // An existing file keeps its mode; a new one gets what open() would have given it.
    struct stat old {};
    const mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
    const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 && written) {
        const int closeErr = errno;
        ::unlink(temp.c_str());
        return Fail(closeErr, reason);
    }
    if (!written) {
        ::unlink(temp.c_str());
        return Fail(err, reason);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameErr = errno;
        ::unlink(temp.c_str());
        return Fail(renameErr, reason);
    }
    // The new name itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace platform
