#include "platform/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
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

// The data in a hidden temporary file beside t.Path, flushed to the disk: *temp its name, *made
// its device and inode. Nothing is left of it on failure.
bool WriteTemporary(const Target& t, std::string_view data, std::string* temp, struct stat* made, std::string* reason) {
    const std::string folder = FolderOf(t.Path);
    // Hidden, beside the target (a rename never crosses file systems), and short, so that a
    // name as long as the file system allows still has room for its temporary one.
    *temp = folder + "/.tarnvale-XXXXXX";
    const int fd = mkostemp(temp->data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno, reason);
    // A replaced file keeps its mode (and, where allowed, its owner); a new one gets what
    // open() would have given it.
    const bool old = t.Is == Target::Kind::File;
    if (old && (t.Stat.st_uid != ::geteuid() || t.Stat.st_gid != ::getegid()) &&
        ::fchown(fd, t.Stat.st_uid, t.Stat.st_gid) != 0) {
        // Not allowed (another user's file): the file becomes ours, as any editor's would.
    }
    const mode_t mode = old ? (t.Stat.st_mode & 07777) : NewFileMode();
    const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0 && ::fstat(fd, made) == 0;
    const int err = errno;
    if (::close(fd) != 0 && written) {
        const int closeErr = errno;
        ::unlink(temp->c_str());
        return Fail(closeErr, reason);
    }
    if (!written) {
        ::unlink(temp->c_str());
        return Fail(err, reason);
    }
    return true;
}

// The new name itself reaches the disk with the folder.
void SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

bool ReplaceWhole(const Target& t, std::string_view data, std::string* reason) {
    std::string temp;
    struct stat made {};
    if (!WriteTemporary(t, data, &temp, &made, reason)) return false;
    if (::rename(temp.c_str(), t.Path.c_str()) != 0) {
        const int renameErr = errno;
        ::unlink(temp.c_str());
        return Fail(renameErr, reason);
    }
    SyncFolder(FolderOf(t.Path));
    return true;
}

// The temporary file takes a name where nothing is, and never replaces what comes there
// meanwhile. A file system that cannot say so in one step (without RENAME_NOREPLACE) gets a
// hard link, and one without hard links a look just before the rename.
int RenameNew(const std::string& temp, const std::string& path) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(temp.c_str(), path.c_str()) == 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return errno;
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) return EEXIST;
    return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
}

// Whether the name is still the file this program made (device and inode).
bool StillOurs(const std::string& path, const struct stat& made) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_dev == made.st_dev && st.st_ino == made.st_ino;
}

}  // namespace

void HoldStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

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

struct WholeFiles::Staged {
    Target To;
    bool New = false;         // to take a free name, never to replace
    std::string Temp;         // the data, whole, under a hidden name beside To.Path
    struct stat Made {};      // the temporary file's device and inode
    std::string InPlace;      // a device, FIFO or descriptor: written at the commit
    bool Named = false;       // the name given
};

WholeFiles::WholeFiles() = default;

WholeFiles::~WholeFiles() { Discard(); }

void WholeFiles::Discard() {
    for (Staged& f : staged_)
        if (!f.Temp.empty() && !f.Named) ::unlink(f.Temp.c_str());
    staged_.clear();
}

bool WholeFiles::IsStaged(const std::string& path) const {
    for (const Staged& f : staged_)
        if (f.To.Path == path) return true;
    return false;
}

bool WholeFiles::Add(const std::string& path, std::string_view data, Replace replace, std::string* reason) {
    Staged f;
    f.New = replace == Replace::Never;
    if (f.New) {
        // Whatever has the name (a file, a link, even a dangling one) is the user's.
        struct stat there {};
        if (::lstat(path.c_str(), &there) == 0) {
            if (reason) *reason = "un fichier de ce nom existe déjà : il n'est pas remplacé";
            return false;
        }
        if (errno != ENOENT) return Fail(errno, reason);
        f.To.Path = path;
        if (const int err = MayCreate(f.To)) return Fail(err, reason);
    } else {
        if (const int err = Resolve(path, &f.To)) return Fail(err, reason);
        int err = 0;
        switch (f.To.Is) {
            case Target::Kind::Descriptor: err = MayWriteDescriptor(f.To.Fd); break;
            case Target::Kind::InPlace: err = ::faccessat(AT_FDCWD, f.To.Path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno; break;
            case Target::Kind::File: err = MayWrite(f.To); break;
            case Target::Kind::NewFile: break;
        }
        if (err) return Fail(err, reason);
    }
    if (IsStaged(f.To.Path)) return Fail(EEXIST, reason);
    if (f.To.Is == Target::Kind::Descriptor || f.To.Is == Target::Kind::InPlace) {
        f.InPlace.assign(data);
    } else if (!WriteTemporary(f.To, data, &f.Temp, &f.Made, reason)) {
        return false;
    }
    staged_.push_back(std::move(f));
    return true;
}

bool WholeFiles::Commit(std::string* reason, std::string* failed) {
    // The names are given with the stopping signals held back: a signal finds the folder
    // before the set or after it, never between (it is taken once the names are there).
    sigset_t stopping, before;
    sigemptyset(&stopping);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopping, sig);
    pthread_sigmask(SIG_BLOCK, &stopping, &before);
    // The new names first, which can be taken back; then the names replaced, then what is
    // written in place, neither of which can.
    int err = 0;
    Staged* at = nullptr;
    for (const bool first : {true, false}) {
        for (Staged& f : staged_) {
            if (err || f.Temp.empty() || f.New != first) continue;
            err = f.New ? RenameNew(f.Temp, f.To.Path) : (::rename(f.Temp.c_str(), f.To.Path.c_str()) == 0 ? 0 : errno);
            if (err) at = &f;
            else f.Named = true;
        }
    }
    if (err) {
        for (Staged& f : staged_)
            if (f.Named && f.New && StillOurs(f.To.Path, f.Made)) {
                ::unlink(f.To.Path.c_str());
                f.Named = false;
            }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!err) {
        std::vector<std::string> folders;  // each reaches the disk once, with its new names
        for (Staged& f : staged_) {
            if (f.Temp.empty()) {
                bool written = true;
                if (f.To.Is != Target::Kind::Descriptor) {
                    written = WriteInPlace(f.To, f.InPlace, reason);
                } else if (int werr = MayWriteDescriptor(f.To.Fd); werr != 0 || !WriteAll(f.To.Fd, f.InPlace)) {
                    written = Fail(werr ? werr : errno, reason);
                }
                if (!written) {
                    if (failed) *failed = f.To.Path;
                    return false;
                }
            } else if (const std::string folder = FolderOf(f.To.Path);
                       std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
                SyncFolder(folder);
            }
        }
        staged_.clear();
        return true;
    }
    if (failed && at) *failed = at->To.Path;
    Discard();
    return Fail(err, reason);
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

bool WritesOver(const std::string& path, const std::string& existing) {
    Target t;
    struct stat there {};
    if (Resolve(path, &t) != 0 || t.Is == Target::Kind::NewFile || ::stat(existing.c_str(), &there) != 0) return false;
    if (t.Is == Target::Kind::Descriptor && ::fstat(t.Fd, &t.Stat) != 0) return false;
    return t.Stat.st_dev == there.st_dev && t.Stat.st_ino == there.st_ino;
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
