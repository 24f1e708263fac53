// The lock that serial programs on Linux share for a port: a file LCK..NAME in /run/lock (or
// /var/lock) holding the owner's PID as ten characters right-aligned and a newline. Taken
// before the device is opened, since on a real line the mere opening raises DTR and RTS and
// resets the board under the program that owns it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Where locks are looked for and made, in order: the folders of $TARNVALE_LOCK_DIRS (separated
// by ':'; set but empty: none, no lock at all), else /run/lock and /var/lock.
std::vector<std::string> LockFolders();

// The lock file's name for a device, from its resolved path: /dev/ttyUSB0 -> LCK..ttyUSB0;
// below /dev the rest of the path with '/' made '_' (/dev/pts/3 -> LCK..pts_3); elsewhere the
// file's own name.
std::string LockFileName(const std::string& devicePath);

// Who holds a lock that refused us.
struct LockHolder {
    pid_t Pid = 0;
    std::string Program;  // its command name, when the system tells it
    std::string File;     // the lock file
};

// For tests: called as a lock judged stale is about to be taken over, the moment another
// program taking over the same lock may have put its fresh one in its place.
std::function<void(const std::string& lockFile)>& TakeOverHook();

class PortLock {
public:
    enum class Outcome {
        Taken,     // the lock is ours until Release
        Held,      // another live program (or another port of this one) holds it: do not open
        NoFolder,  // no folder lets us make it: go on without a lock
    };

    PortLock() = default;
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock of `devicePath` (a resolved path) in the first writable folder of `folders`,
    // after looking for a live holder in every one of them. A lock whose PID has gone is stale
    // and taken over. On Held, `holder` says who.
    Outcome Take(const std::string& devicePath, const std::vector<std::string>& folders, LockHolder* holder);

    // Removes the lock file, when it is still ours; does nothing when none is held.
    void Release();

    bool Held() const { return !file_.empty(); }
    const std::string& File() const { return file_; }

private:
    std::string file_;
};

}  // namespace platform
