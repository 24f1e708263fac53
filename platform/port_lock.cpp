#include "platform/port_lock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The locks this process holds: a lock with our own PID is live only when it is one of them
// (otherwise it was left by an earlier process that had our PID). The mutex also serialises
// our takers, so that two ports of this process never race for one lock or one temporary name.
std::mutex& OwnMutex() {
    static std::mutex m;
    return m;
}
std::set<std::string>& Own() {
    static std::set<std::string> own;
    return own;
}

enum class Found { None, Live, Stale };

}  // namespace

std::function<void(const std::string&)>& TakeOverHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

namespace {

// A program that has just made its lock with O_CREAT|O_EXCL may not have written its PID yet:
// an empty lock younger than this is taken as live.
constexpr time_t kFreshSeconds = 2;

std::string ProgramOf(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f) return {};
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, f) != nullptr;
    std::fclose(f);
    if (!got) return {};
    std::string name = buf;
    while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
    return name;
}

// The PID a lock file holds: ten ASCII characters and a newline, or (from old programs) the
// four bytes of a binary int. 0 when it holds neither.
pid_t PidIn(const char* data, size_t size) {
    // A binary PID may hold the byte of a newline (PID 10, 266, ...): only bytes that are all
    // text make a text lock.
    if (size == sizeof(int)) {
        bool text = true;
        for (size_t i = 0; i < size; ++i)
            text = text && (data[i] == ' ' || data[i] == '\n' || (data[i] >= '0' && data[i] <= '9'));
        if (!text) {
            int binary = 0;
            std::memcpy(&binary, data, sizeof binary);
            return binary > 0 ? binary : 0;
        }
    }
    size_t i = 0;
    while (i < size && (data[i] == ' ' || data[i] == '\t')) ++i;
    long long pid = 0;
    size_t digits = 0;
    for (; i < size && data[i] >= '0' && data[i] <= '9' && digits < 10; ++i, ++digits) pid = pid * 10 + (data[i] - '0');
    if (digits == 0 || pid <= 0 || pid > 0x7fffffff) return 0;
    return static_cast<pid_t>(pid);
}

// Looks at the lock file `path`: none, held by a live program (told in `holder`), or stale
// (its inode in `ino`, so that only that very file is removed).
Found Inspect(const std::string& path, LockHolder* holder, ino_t* ino) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return Found::None;
        // There, but not ours to read: someone holds it, we cannot tell who.
        holder->Pid = 0;
        holder->File = path;
        return Found::Live;
    }
    struct stat st {};
    char data[64];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0) n = ::read(fd, data, sizeof data);
    ::close(fd);
    *ino = st.st_ino;
    holder->File = path;
    holder->Pid = 0;
    holder->Program.clear();
    if (n < 0) return Found::Live;
    const pid_t pid = PidIn(data, static_cast<size_t>(n));
    if (pid == 0) {
        const bool fresh = n == 0 && std::time(nullptr) - st.st_mtime < kFreshSeconds;
        return fresh ? Found::Live : Found::Stale;
    }
    holder->Pid = pid;
    if (pid == getpid()) return Own().count(path) ? Found::Live : Found::Stale;
    if (kill(pid, 0) == 0 || errno != ESRCH) {
        holder->Program = ProgramOf(pid);
        return Found::Live;
    }
    return Found::Stale;
}

// Removes a stale lock, unless another program has put a fresh one in its place meanwhile. A
// look and then an unlink would race with another program taking over the same stale lock: it
// may remove the stale file and link its fresh lock between our look and our unlink, and we
// would remove the winner's lock. So the file is first moved aside under a name of our own, in
// one rename, and only then looked at: the moved file is the one we judged stale (removed), or
// the winner's fresh lock, put back under its name (link never replaces a file) before our name
// goes.
void RemoveStale(const std::string& path, ino_t ino) {
    static std::atomic<unsigned> serial{0};
    const std::string aside = path + ".stale." + std::to_string(getpid()) + "." + std::to_string(serial++);
    if (TakeOverHook()) TakeOverHook()(path);
    if (rename(path.c_str(), aside.c_str()) != 0) return;
    struct stat st {};
    if (lstat(aside.c_str(), &st) == 0 && st.st_ino != ino && link(aside.c_str(), path.c_str()) != 0) {
        // Only a failing folder refuses it; nothing more can be done here.
    }
    (void)unlink(aside.c_str());
}

// A file of ours holding our PID in the usual form, to be linked under the lock's name: the
// lock then appears whole, never empty. Empty string when the folder does not let us.
std::string MakeTemporary(const std::string& folder) {
    const std::string tmp = folder + "/LTMP." + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EEXIST) {  // left by an earlier process with our PID
        (void)unlink(tmp.c_str());
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    }
    if (fd < 0) return {};
    char text[16];
    const int len = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool written = ::write(fd, text, static_cast<size_t>(len)) == len;
    // The mode stays 0644 whatever the umask, so that every program can read who holds it.
    const bool ok = written && fchmod(fd, 0644) == 0;
    ::close(fd);
    if (!ok) {
        (void)unlink(tmp.c_str());
        return {};
    }
    return tmp;
}

}  // namespace

std::vector<std::string> LockFolders() {
    const char* env = std::getenv("TARNVALE_LOCK_DIRS");
    if (!env) return {"/run/lock", "/var/lock"};
    std::vector<std::string> folders;
    std::string rest = env;
    for (size_t start = 0; start <= rest.size();) {
        const size_t end = std::min(rest.find(':', start), rest.size());
        if (end > start) folders.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

std::string LockFileName(const std::string& devicePath) {
    std::string name;
    if (devicePath.rfind("/dev/", 0) == 0) {
        name = devicePath.substr(5);
        for (char& c : name)
            if (c == '/') c = '_';
    } else {
        const size_t slash = devicePath.find_last_of('/');
        name = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    }
    return "LCK.." + name;
}

PortLock::Outcome PortLock::Take(const std::string& devicePath, const std::vector<std::string>& folders,
                                 LockHolder* holder) {
    Release();
    std::lock_guard g(OwnMutex());
    const std::string name = LockFileName(devicePath);
    LockHolder found;
    // A live holder in any folder refuses, even one we could not write to.
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        ino_t ino = 0;
        switch (Inspect(path, &found, &ino)) {
            case Found::Live:
                if (holder) *holder = found;
                return Outcome::Held;
            case Found::Stale: RemoveStale(path, ino); break;
            case Found::None: break;
        }
    }
    for (const std::string& folder : folders) {
        const std::string tmp = MakeTemporary(folder);
        if (tmp.empty()) continue;
        const std::string path = folder + "/" + name;
        // A few rounds: each one that fails on EEXIST has removed a stale lock, or met a live one.
        for (int round = 0; round < 3; ++round) {
            if (link(tmp.c_str(), path.c_str()) == 0) {
                (void)unlink(tmp.c_str());
                file_ = path;
                Own().insert(path);
                return Outcome::Taken;
            }
            if (errno != EEXIST) break;
            ino_t ino = 0;
            const Found f = Inspect(path, &found, &ino);
            if (f == Found::Live) {
                (void)unlink(tmp.c_str());
                if (holder) *holder = found;
                return Outcome::Held;
            }
            if (f == Found::Stale) RemoveStale(path, ino);
        }
        (void)unlink(tmp.c_str());
    }
    return Outcome::NoFolder;
}

void PortLock::Release() {
    if (file_.empty()) return;
    std::lock_guard g(OwnMutex());
    // Only a lock that still holds our PID is removed: never another program's.
    char data[64];
    ssize_t n = -1;
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        n = ::read(fd, data, sizeof data);
        ::close(fd);
    }
    if (n > 0 && PidIn(data, static_cast<size_t>(n)) == getpid()) (void)unlink(file_.c_str());
    Own().erase(file_);
    file_.clear();
}

}  // namespace platform
