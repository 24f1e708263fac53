#include "platform/whole_file.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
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
    if (!reason) return false;
    // Two failures only writing in place meets, in words of their own.
    if (err == ENXIO) *reason = "aucun programme ne lit ce tube";
    else if (err == EBADF) *reason = "ce descripteur n'est pas ouvert en écriture";
    else *reason = SystemReason(err);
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

// What a name stands for, symbolic links followed.
struct Target {
    enum class Kind {
        NewFile,     // nothing there yet: created whole
        File,        // a plain file: replaced whole
        InPlace,     // a device, a FIFO, a socket: written as it is
        Descriptor,  // an open descriptor of ours (/dev/stdout, /dev/fd/N): written as it is
    };
    Kind Is = Kind::NewFile;
    std::string Path;  // the file to create or replace, or the node to write
    int Fd = -1;       // Descriptor
    struct stat Stat {};
};

// The descriptor N of /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N; -1 for any other
// name. Such a name reopened would start the file again from its beginning (and readlink gives
// "pipe:[N]" for a pipe): the descriptor itself is what the user means.
int DescriptorOf(std::string_view p) {
    if (p == "/dev/stdout") return STDOUT_FILENO;
    if (p == "/dev/stderr") return STDERR_FILENO;
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (!p.starts_with(folder)) continue;
        p.remove_prefix(folder.size());
        int fd = -1;
        const auto r = std::from_chars(p.data(), p.data() + p.size(), fd);
        return r.ec == std::errc() && r.ptr == p.data() + p.size() ? fd : -1;
    }
    return -1;
}

std::string FolderOf(const std::string& p) {
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// The kernel's protected-symlinks rule, which our own following of links would otherwise
// bypass: in a sticky folder that everyone may write to (/tmp), a link is followed only when
// its owner is the caller or the folder's owner. Another user's link there is a trap laid to
// make us overwrite a file of ours.
int MayFollow(const std::string& link, const struct stat& linkStat) {
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) return errno;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    if (!shared || linkStat.st_uid == ::geteuid() || linkStat.st_uid == folder.st_uid) return 0;
    return EACCES;
}

// 0, or the errno value that tells why the name cannot be written.
int Resolve(const std::string& path, Target* t) {
    if (path.empty() || path.back() == '/') return EISDIR;
    std::string p = path;
    for (int links = 0;; ++links) {
        if (const int fd = DescriptorOf(p); fd >= 0) {
            t->Is = Target::Kind::Descriptor;
            t->Fd = fd;
            t->Path = p;
            return 0;
        }
        if (::lstat(p.c_str(), &t->Stat) != 0) {
            if (errno != ENOENT) return errno;
            t->Is = Target::Kind::NewFile;  // a missing folder is told by the creation
            t->Path = p;
            return 0;
        }
        if (!S_ISLNK(t->Stat.st_mode)) break;
        if (links == 40) return ELOOP;  // as the kernel's own limit
        if (const int err = MayFollow(p, t->Stat)) return err;
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
        if (n < 0) return errno;
        to.resize(static_cast<size_t>(n));
        p = to.starts_with('/') ? to : FolderOf(p) + "/" + to;
    }
    t->Path = p;
    if (S_ISDIR(t->Stat.st_mode)) return EISDIR;
    t->Is = S_ISREG(t->Stat.st_mode) ? Target::Kind::File : Target::Kind::InPlace;
    return 0;
}

// The right to write the node itself. Root passes access(), but a file without any write bit
// was made read-only on purpose: refused all the same.
int MayWrite(const Target& t) {
    if (::faccessat(AT_FDCWD, t.Path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    if ((t.Stat.st_mode & 0222) == 0) return EACCES;
    return 0;
}

// The right to create a file in the folder of t.Path under its name.
int MayCreate(const Target& t) {
    const std::string folder = FolderOf(t.Path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t name = t.Path.size() - t.Path.rfind('/') - 1;
    if (longest > 0 && name > static_cast<size_t>(longest)) return ENAMETOOLONG;
    return 0;
}

int MayWriteDescriptor(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return EBADF;
    return 0;
}

bool WriteInPlace(const Target& t, std::string_view data, std::string* reason) {
    // A FIFO without a reader would hold the writer up for good: told at once instead.
    const bool fifo = S_ISFIFO(t.Stat.st_mode);
    const int fd = ::open(t.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
    if (fd < 0) return Fail(errno, reason);
    if (fifo) (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool written = WriteAll(fd, data);
    const int err = errno;
    if (::close(fd) != 0 && written) return Fail(errno, reason);
    return written || Fail(err, reason);
}

bool ReplaceWhole(const Target& t, std::string_view data, std::string* reason) {
    const std::string folder = FolderOf(t.Path);
    // Hidden, beside the target (a rename never crosses file systems), and short, so that a
    // name as long as the file system allows still has room for its temporary one.
    std::string temp = folder + "/.tarnvale-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno, reason);
    // A replaced file keeps its mode (and, where allowed, its owner); a new one gets what
    // open() would have given it.
    const bool old = t.Is == Target::Kind::File;
    if (old && (t.Stat.st_uid != ::geteuid() || t.Stat.st_gid != ::getegid()) &&
        ::fchown(fd, t.Stat.st_uid, t.Stat.st_gid) != 0) {
        // Not allowed (another user's file): the file becomes ours, as any editor's would.
    }
    const mode_t mode = old ? (t.Stat.st_mode & 07777) : NewFileMode();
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
    if (::rename(temp.c_str(), t.Path.c_str()) != 0) {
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

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view data, std::string* reason) {
    Target t;
    if (const int err = Resolve(path, &t)) return Fail(err, reason);
    switch (t.Is) {
        case Target::Kind::Descriptor:
            if (const int err = MayWriteDescriptor(t.Fd)) return Fail(err, reason);
            return WriteAll(t.Fd, data) || Fail(errno, reason);
        case Target::Kind::InPlace:
            return WriteInPlace(t, data, reason);
        case Target::Kind::File:
            if (const int err = MayWrite(t)) return Fail(err, reason);
            return ReplaceWhole(t, data, reason);
        case Target::Kind::NewFile:
            return ReplaceWhole(t, data, reason);
    }
    return Fail(EINVAL, reason);
}

bool CanWriteWholeFile(const std::string& path, std::string* reason) {
    Target t;
    int err = Resolve(path, &t);
    if (err == 0) {
        switch (t.Is) {
            case Target::Kind::Descriptor:
                err = MayWriteDescriptor(t.Fd);
                break;
            case Target::Kind::InPlace:
                err = ::faccessat(AT_FDCWD, t.Path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
                break;
            case Target::Kind::File:
                err = MayWrite(t);
                if (err == 0) err = MayCreate(t);
                break;
            case Target::Kind::NewFile:
                err = MayCreate(t);
                break;
        }
    }
    return err == 0 || Fail(err, reason);
}

bool CheckOutput(const std::string& path, OutputTarget* out, std::string* reason) {
    *out = OutputTarget{};
    if (!CanWriteWholeFile(path, reason)) return false;
    Target t;
    if (const int err = Resolve(path, &t)) return Fail(err, reason);
    out->Path = t.Path;
    switch (t.Is) {
        case Target::Kind::NewFile: {
            out->Is = OutputTarget::Kind::NewFile;
            char* folder = ::realpath(FolderOf(t.Path).c_str(), nullptr);
            out->Key = std::string(folder ? folder : FolderOf(t.Path).c_str()) + "/" + t.Path.substr(t.Path.rfind('/') + 1);
            std::free(folder);
            return true;
        }
        case Target::Kind::File:
            out->Is = OutputTarget::Kind::File;
            out->Device = t.Stat.st_dev;
            out->Inode = t.Stat.st_ino;
            return true;
        case Target::Kind::Descriptor:
            out->Is = OutputTarget::Kind::Descriptor;
            out->Fd = ::fcntl(t.Fd, F_DUPFD_CLOEXEC, 3);
            break;
        case Target::Kind::InPlace: {
            out->Is = OutputTarget::Kind::InPlace;
            // A FIFO without a reader would hold the writer up for good: told at once instead.
            const bool fifo = S_ISFIFO(t.Stat.st_mode);
            out->Fd = ::open(t.Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (fifo ? O_NONBLOCK : 0));
            break;
        }
    }
    struct stat st {};
    if (out->Fd < 0 || ::fstat(out->Fd, &st) != 0) {
        const int err = errno;
        if (out->Fd >= 0) ::close(out->Fd);
        out->Fd = -1;
        return Fail(err, reason);
    }
    out->Device = st.st_dev;
    out->Inode = st.st_ino;
    out->Pipe = S_ISFIFO(st.st_mode);
    return true;
}

bool SameOutput(const OutputTarget& a, const OutputTarget& b) {
    if (a.Is == OutputTarget::Kind::NewFile || b.Is == OutputTarget::Kind::NewFile)
        return a.Is == b.Is && a.Key == b.Key;
    return a.Device == b.Device && a.Inode == b.Inode;
}

int OpenOutput(OutputTarget* t, std::string* reason) {
    if (t->Fd >= 0) {
        const int fd = t->Fd;
        t->Fd = -1;
        return fd;
    }
    // The name resolved by the check, not followed again: a link put there meanwhile is refused.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY |
                      (t->Is == OutputTarget::Kind::NewFile ? O_CREAT | O_EXCL : O_TRUNC);
    const int fd = ::open(t->Path.c_str(), flags, 0666);
    if (fd < 0) Fail(errno, reason);
    return fd;
}

}  // namespace platform
