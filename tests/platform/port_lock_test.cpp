// The port's lock file, in folders of the test's own: its name, its form, who holds it, and
// stale locks taken over.
#include "platform/port_lock.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

using platform::LockHolder;
using platform::PortLock;

namespace {

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

std::string Ascii(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// A PID that was a process a moment ago and is none now.
pid_t GonePid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

TEST(PortLockNames, TheDevicesNameWithoutASlash) {
    const struct {
        const char* device;
        const char* lock;
    } cases[] = {
        {"/dev/ttyUSB0", "LCK..ttyUSB0"},
        {"/dev/ttyS0", "LCK..ttyS0"},
        {"/dev/pts/3", "LCK..pts_3"},
        {"/dev/serial/by-id/usb-FTDI-if00", "LCK..serial_by-id_usb-FTDI-if00"},
        {"/tmp/tarnvale/ttyFAKE", "LCK..ttyFAKE"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::LockFileName(c.device), c.lock) << c.device;
}

TEST(PortLockNames, FoldersComeFromTheEnvironmentElseTheSystemsOwn) {
    {
        ScopedEnv env("TARNVALE_LOCK_DIRS", nullptr);
        EXPECT_EQ(platform::LockFolders(), (std::vector<std::string>{"/run/lock", "/var/lock"}));
    }
    {
        ScopedEnv env("TARNVALE_LOCK_DIRS", "/a:/b/c::");
        EXPECT_EQ(platform::LockFolders(), (std::vector<std::string>{"/a", "/b/c"}));
    }
    {
        ScopedEnv env("TARNVALE_LOCK_DIRS", "");
        EXPECT_TRUE(platform::LockFolders().empty()) << "set but empty: no lock";
    }
}

TEST(PortLock, TakenAsTheUsualAsciiFileAndRemovedOnRelease) {
    TempFolder folder("tarnvale-lock");
    const std::string dir = folder.Path().string();
    const std::string file = dir + "/LCK..ttyUSB0";
    {
        PortLock lock;
        LockHolder holder;
        ASSERT_EQ(lock.Take("/dev/ttyUSB0", {dir}, &holder), PortLock::Outcome::Taken);
        EXPECT_EQ(lock.File(), file);
        EXPECT_EQ(Read(file), Ascii(getpid())) << "ten characters, right-aligned, and a newline";
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << "every program must be able to read who holds it";

        // Another port of this very program meets it too.
        PortLock second;
        EXPECT_EQ(second.Take("/dev/ttyUSB0", {dir}, &holder), PortLock::Outcome::Held);
        EXPECT_EQ(holder.Pid, getpid());
        EXPECT_EQ(holder.File, file);
        second.Release();  // holds nothing: must not remove the first one's
        EXPECT_TRUE(std::ifstream(file).good());

        lock.Release();
        EXPECT_FALSE(std::ifstream(file).good());
        EXPECT_EQ(second.Take("/dev/ttyUSB0", {dir}, &holder), PortLock::Outcome::Taken);
    }
    EXPECT_FALSE(std::ifstream(file).good()) << "the destructor releases";
    EXPECT_TRUE(folder.Empty()) << "no temporary file left behind";
}

TEST(PortLock, ALiveHolderRefusesAndAGoneOneIsTakenOver) {
    TempFolder folder("tarnvale-lock");
    const std::string dir = folder.Path().string();
    const std::string file = dir + "/LCK..pts_7";
    const pid_t live = getppid();  // whoever started the tests is alive while they run
    int binaryLive = live;
    const std::string binary(reinterpret_cast<const char*>(&binaryLive), sizeof binaryLive);
    const struct {
        const char* what;
        std::string content;
        bool old;  // written long ago
        PortLock::Outcome outcome;
        pid_t holder;
    } cases[] = {
        {"a live program's lock", Ascii(live), false, PortLock::Outcome::Held, live},
        {"a live program's lock without padding", std::to_string(live) + "\n", true, PortLock::Outcome::Held, live},
        {"a live program's lock as a binary int", binary, true, PortLock::Outcome::Held, live},
        {"a lock whose program has gone", Ascii(GonePid()), false, PortLock::Outcome::Taken, 0},
        {"a lock left with our PID by an earlier process", Ascii(getpid()), false, PortLock::Outcome::Taken, 0},
        {"an old lock holding no PID", "garbage\n", true, PortLock::Outcome::Taken, 0},
        {"an old empty lock", "", true, PortLock::Outcome::Taken, 0},
        {"an empty lock being written this moment", "", false, PortLock::Outcome::Held, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(file, c.content);
        if (c.old) {
            const utimbuf long_ago{1000000000, 1000000000};
            ASSERT_EQ(utime(file.c_str(), &long_ago), 0);
        }
        PortLock lock;
        LockHolder holder;
        ASSERT_EQ(lock.Take("/dev/pts/7", {dir}, &holder), c.outcome);
        if (c.outcome == PortLock::Outcome::Held) {
            EXPECT_EQ(holder.Pid, c.holder);
            EXPECT_EQ(holder.File, file);
            EXPECT_EQ(Read(file), c.content) << "another program's lock is left as it is";
            if (c.holder > 0) {
                EXPECT_FALSE(holder.Program.empty()) << "the holder's command name";
            }
        } else {
            EXPECT_EQ(Read(file), Ascii(getpid()));
            lock.Release();
            EXPECT_FALSE(std::ifstream(file).good());
        }
        unlink(file.c_str());
    }
}

TEST(PortLock, AHolderInAnyFolderRefusesAndTheFirstWritableFolderGetsTheLock) {
    TempFolder first("tarnvale-lock"), second("tarnvale-lock");
    const std::string a = first.Path().string(), b = second.Path().string();
    const std::string missing = a + "/not-there";
    PortLock lock;
    LockHolder holder;

    // A folder we cannot write to is passed over.
    ASSERT_EQ(lock.Take("/dev/ttyS0", {missing, b}, &holder), PortLock::Outcome::Taken);
    EXPECT_EQ(lock.File(), b + "/LCK..ttyS0");
    lock.Release();

    // A live lock in the second folder refuses, though the first would take ours.
    Write(b + "/LCK..ttyS0", Ascii(getppid()));
    EXPECT_EQ(lock.Take("/dev/ttyS0", {a, b}, &holder), PortLock::Outcome::Held);
    EXPECT_EQ(holder.File, b + "/LCK..ttyS0");
    EXPECT_TRUE(first.Empty());

    // ... even when no folder can be written to.
    EXPECT_EQ(lock.Take("/dev/ttyS0", {missing, b}, &holder), PortLock::Outcome::Held);
    unlink((b + "/LCK..ttyS0").c_str());

    // With no folder at all to write to, there is no lock to take: the caller goes on without.
    EXPECT_EQ(lock.Take("/dev/ttyS0", {missing}, &holder), PortLock::Outcome::NoFolder);
    EXPECT_EQ(lock.Take("/dev/ttyS0", {}, &holder), PortLock::Outcome::NoFolder);
    EXPECT_FALSE(lock.Held());
}

TEST(PortLock, ReleaseLeavesALockThatIsNoLongerOurs) {
    TempFolder folder("tarnvale-lock");
    const std::string dir = folder.Path().string();
    PortLock lock;
    LockHolder holder;
    ASSERT_EQ(lock.Take("/dev/ttyACM0", {dir}, &holder), PortLock::Outcome::Taken);
    // Someone removed ours (a stale-lock cleaner) and another program took the port since.
    Write(lock.File(), Ascii(getppid()));
    const std::string file = lock.File();
    lock.Release();
    EXPECT_EQ(Read(file), Ascii(getppid()));
}

}  // namespace

// Two programs taking over one stale lock: the first removes it and links its fresh lock; the
// second, which judged the same stale file, must not remove the winner's lock in its place.
TEST(PortLockTakeOver, AFreshLockPutInPlaceOfTheStaleOneMeanwhileIsLeftToItsOwner) {
    TempFolder folder{"tarnvale-lock-race"};
    const std::string dir = folder.Path().string();
    ScopedEnv env("TARNVALE_LOCK_DIRS", dir.c_str());
    const std::string lock = dir + "/" + platform::LockFileName("/dev/ttyRACE0");
    Write(lock, Ascii(GonePid()));
    // The winner: a live program (our parent), its lock made whole beside and renamed in.
    const pid_t winner = getppid();
    int calls = 0;
    platform::TakeOverHook() = [&](const std::string& path) {
        if (calls++ > 0) return;
        Write(path + ".gagnant", Ascii(winner));
        ASSERT_EQ(::rename((path + ".gagnant").c_str(), path.c_str()), 0);
    };
    PortLock ours;
    LockHolder holder;
    EXPECT_EQ(ours.Take("/dev/ttyRACE0", platform::LockFolders(), &holder), PortLock::Outcome::Held);
    platform::TakeOverHook() = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(holder.Pid, winner);
    EXPECT_EQ(Read(lock), Ascii(winner)) << "the winner's lock was removed";
    // Nothing of ours left beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1u);
}
