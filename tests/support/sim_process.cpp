/*
 * Runs the simulator as a child process for a test and follows it through the record file it
 * writes. The constructor makes a temporary folder and the record, spawns the binary and reads the
 * port path from the first line of its stdout; the destructor stops the child and removes both.
 * Stop, Unplug and WaitForExit end in Reap, which collects the exit status once, while Behave
 * waits on the record for a sign that its signal was handled. RunToEnd stands apart, with a child
 * of its own and no record.
 */
#include "tests/support/sim_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left gives 1 and poll really sleeps instead of spinning at 0. A passed
// deadline gives 0, not a negative number, which poll would take as no limit.
int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// Starts the binary with stdout on a pipe; returns the pid and the pipe's reading end.
pid_t Spawn(const std::vector<std::string>& args, int* out, std::string* error) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held the writing end, reading would never see the end of the child's
    // output.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        *error = "cannot start " + args[0] + ": " + std::strerror(rc);
        return -1;
    }
    *out = pipeFds[0];
    return pid;
}

// Reads from fd until `enough` says so, the other end closes, or the deadline passes.
void ReadUntil(int fd, Clock::time_point deadline, std::string* text,
               const std::function<bool(const std::string&)>& enough) {
    while (!enough(*text)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, MsLeft(deadline)) <= 0) return;
        char buf[4096];
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) return;
        text->append(buf, static_cast<size_t>(r));
    }
}

}  // namespace

// Tries the environment's path, then the folder of the running test, then the one above it: for
// /b/tests/soak these are /b/tests/tarnvale-sim and /b/tests/../tarnvale-sim. A variable that
// names nothing executable is passed over. When nothing fits, the last path is returned anyway, so
// that the spawn fails with a path to report.
std::string SimProcess::BinaryPath() {
    if (const char* env = std::getenv("TARNVALE_SIM_BIN"); env && Executable(env)) return env;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "tarnvale-sim";
    std::string dir(self, static_cast<size_t>(n));
    dir.resize(dir.rfind('/'));
    for (const std::string& candidate : {dir + "/tarnvale-sim", dir + "/../tarnvale-sim"})
        if (Executable(candidate)) return candidate;
    return dir + "/../tarnvale-sim";
}

// A failure does not throw: it sets error_ and leaves port_ unassigned. A child that started but
// printed no path in time is kept, and the destructor ends it.
SimProcess::SimProcess(std::vector<std::string> args, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    char dirTemplate[] = "/tmp/tarnvale-sim-test-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    dir_ = dirTemplate;
    record_ = dir_ + "/record";
    // Made before the start, so that a test can watch it from the first event on.
    close(open(record_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    args.insert(args.begin(), BinaryPath());
    args.push_back("--record");
    args.push_back(record_);
    pid_ = Spawn(args, &out_, &error_);
    if (pid_ < 0) return;
    pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    std::string text;
    // One read may bring more than the first line, so only the part before the first newline
    // becomes the port path; an empty first line counts as a failure.
    ReadUntil(out_, deadline, &text, [](const std::string& t) { return t.find('\n') != std::string::npos; });
    const size_t eol = text.find('\n');
    if (eol == std::string::npos || eol == 0) {
        error_ = "the simulator printed no port path in time";
        return;
    }
    port_ = text.substr(0, eol);
}

SimProcess::~SimProcess() {
    if (pid_ > 0 && !reaped_ && !Stop()) {
        kill(pid_, SIGKILL);
        Reap(std::chrono::seconds(5));
    }
    if (pidFd_ >= 0) close(pidFd_);
    if (out_ >= 0) close(out_);
    // rmdir removes only an empty folder, so the record has to go first.
    if (!record_.empty()) unlink(record_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

// Polls the pidfd first because waitpid has no time limit of its own; without a pidfd the bound
// does not apply. Once the child is collected, further calls return true at once, and after a
// timeout it can be tried again.
bool SimProcess::Reap(std::chrono::milliseconds bound) {
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    if (pidFd_ >= 0) {
        pollfd p{pidFd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(bound.count())) != 1) return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    reaped_ = true;
    // A child ended by a signal leaves exitCode_ unset although it has been reaped.
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    return true;
}

bool SimProcess::Stop(std::chrono::milliseconds bound) {
    if (reaped_) return true;
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    return Reap(bound);
}

bool SimProcess::WaitForExit(std::chrono::milliseconds bound) { return Reap(bound); }

bool SimProcess::Unplug(std::chrono::milliseconds bound) {
    if (exitCode_ || kill(pid_, SIGUSR2) != 0) return false;
    return Reap(bound);
}

// Counts the behave records before signalling, then waits for one more, so an earlier one cannot
// satisfy the wait: with two in the file, it takes a third.
bool SimProcess::Behave(std::chrono::milliseconds bound) {
    const auto behaving = [](const std::vector<Event>& records) {
        return std::count_if(records.begin(), records.end(), [](const Event& e) { return e.Kind == "behave"; });
    };
    const auto before = behaving(Records());
    if (exitCode_ || kill(pid_, SIGUSR1) != 0) return false;
    return WaitForRecords([&](const std::vector<Event>& r) { return behaving(r) > before; }, bound);
}

// Reads the whole file afresh on each call. A line holds a time, a kind and the fields of that
// kind: "12 block 3 1024" gives Ns 12, Seq 3 and Length 1024. Lines that do not start with a
// number and a kind are skipped.
std::vector<SimProcess::Event> SimProcess::Records() const {
    std::vector<Event> events;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Event e;
        if (!(fields >> e.Ns >> e.Kind)) continue;
        if (e.Kind == "rx" || e.Kind == "tx") fields >> std::hex >> e.Byte;
        if (e.Kind == "block" || e.Kind == "pulse") fields >> e.Seq;
        if (e.Kind == "block") fields >> e.Length;
        events.push_back(e);
    }
    return events;
}

bool SimProcess::WaitForRecords(const std::function<bool(const std::vector<Event>&)>& done,
                                std::chrono::milliseconds bound) const {
    const auto deadline = Clock::now() + bound;
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return false;
    inotify_add_watch(watch, record_.c_str(), IN_MODIFY);
    bool met = false;
    for (;;) {
        // Checked after the watch is in place, so no change slips between check and wait.
        if ((met = done(Records()))) break;
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, MsLeft(deadline)) <= 0) break;
        char buf[4096];
        // Draining the queue folds several changes into one re-read; the descriptor is
        // non-blocking, so the loop ends once it is empty.
        while (read(watch, buf, sizeof buf) > 0) {
        }
    }
    close(watch);
    return met;
}

// Gives the exit code and the stdout text, or nothing when the child could not start, overran the
// bound or was ended by a signal.
std::optional<std::pair<int, std::string>> SimProcess::RunToEnd(const std::vector<std::string>& args,
                                                                std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    std::vector<std::string> all = args;
    all.insert(all.begin(), BinaryPath());
    int out = -1;
    std::string error;
    const pid_t pid = Spawn(all, &out, &error);
    if (pid < 0) return std::nullopt;
    std::string text;
    ReadUntil(out, deadline, &text, [](const std::string&) { return false; });
    close(out);
    // Its stdout has closed, so it has ended or is about to.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidFd, POLLIN, 0};
    // After a passed deadline poll gets 0 and only looks: a child still running is then killed, so
    // that waitpid can return.
    const bool ended = pidFd < 0 || poll(&p, 1, MsLeft(deadline)) == 1;
    if (pidFd >= 0) close(pidFd);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended || !WIFEXITED(status)) return std::nullopt;
    return std::make_pair(WEXITSTATUS(status), text);
}
