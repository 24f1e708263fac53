/*
 * Runs a simulated board behind a pseudo-terminal in one poll loop. Start opens the descriptors,
 * and Run then repeats the same pass: let the board advance, write what is due, arm the timer for
 * the next due moment and sleep until the timer, the port or the stop descriptor wakes it. Opens
 * and closes of the slave side arrive through inotify and reset the board before waiting input is
 * fed to it. Emissions reach the master only through tx_, and the count of blocks written there
 * decides when a planned hang-up may happen.
 */
#include "sim/simulator.h"

#include <csignal>
#include <sys/signalfd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "instrument/board_bytes.h"

namespace sim {

namespace {

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// The earlier of the two limits wins, and a negative one means unset: a hang-up after 5 with no
// silence set gives 5, while silence after 3 and a hang-up after 5 stays 3.
Faults EffectiveFaults(const Options& o) {
    Faults f = o.BoardFaults;
    // A board about to hang up answers nothing after its last request.
    if (o.HangupAfter >= 0)
        f.SilentAfter = f.SilentAfter < 0 ? o.HangupAfter : std::min(f.SilentAfter, o.HangupAfter);
    return f;
}

// Raw mode matters on both sides of the traffic: with the default settings the terminal would echo
// the board's own bytes back to it as input and translate line ends. VMIN and VTIME at 0 make a
// read return at once even when nothing has come.
bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

// The timer descriptor runs on this same clock, so these values can be handed to ArmTimer as
// absolute times.
int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Unpaced, a byte takes 0 ns on either line. The latency timer is given in milliseconds and kept
// in nanoseconds, so 16 becomes 16,000,000.
Simulator::Simulator(const Options& options)
    : options_(options),
      board_(options.Signal, EffectiveFaults(options), !options.Unpaced),
      rx_(options.Unpaced ? 0 : ByteTimeNs(board::kBaud, board::kBitsPerByte)),
      tx_(options.Unpaced ? 0 : ByteTimeNs(board::kBaud, board::kBitsPerByte),
          int64_t{options.LatencyTimerMs} * 1'000'000) {}

Simulator::~Simulator() { Shut(); }

// A failure returns at once and leaves the descriptors made so far in their fields, where Shut
// closes them from the destructor. Each message is built right after the failed call, while errno
// still belongs to it.
bool Simulator::Start(std::string* error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        *error = Why("cannot make a pseudo-terminal");
        return false;
    }
    char name[256];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        *error = Why("cannot name the pseudo-terminal");
        return false;
    }
    slavePath_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The master must not block: Receive reads until nothing is left and Flush writes until
    // nothing more fits, and either would otherwise stall the whole loop.
    if (slave_ < 0 || !MakeRaw(slave_) || !MakeRaw(master_) ||
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
        *error = Why("cannot set up " + slavePath_);
        return false;
    }
    // Watched after our own open, so that every IN_OPEN is the scope's.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        *error = Why("cannot watch " + slavePath_);
        return false;
    }
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) {
        *error = Why("cannot make a timer");
        return false;
    }
    if (!options_.Record.empty()) {
        record_ = open(options_.Record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (record_ < 0) {
            *error = Why("cannot open " + options_.Record);
            return false;
        }
    }
    if (!options_.Link.empty()) {
        struct stat st {};
        // A link left by an earlier run may be replaced; anything else is not ours to remove.
        if (lstat(options_.Link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(options_.Link.c_str());
        if (symlink(slavePath_.c_str(), options_.Link.c_str()) != 0) {
            *error = Why("cannot make the link " + options_.Link);
            return false;
        }
        linked_ = true;
    }
    return true;
}

// Can run twice, from Run and again from the destructor: linked_ is cleared and each descriptor
// becomes -1, so the second call does nothing.
void Simulator::Shut() {
    if (linked_) {
        char target[256];
        const ssize_t n = readlink(options_.Link.c_str(), target, sizeof target - 1);
        // The link goes only if it still names this port, since another run may have replaced it
        // meanwhile. readlink adds no terminating zero, hence the explicit length.
        if (n >= 0 && slavePath_ == std::string(target, static_cast<size_t>(n))) unlink(options_.Link.c_str());
        linked_ = false;
    }
    for (int* fd : {&slave_, &master_, &inotify_, &timer_, &record_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void Simulator::Record(const char* format, ...) {
    if (record_ < 0) return;
    char line[128];
    int n = std::snprintf(line, sizeof line, "%lld ", static_cast<long long>(MonotonicNs()));
    va_list args;
    va_start(args, format);
    n += std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it stored. Cutting n to 126 puts the
    // newline at index 126 at the latest, over the terminating zero of a truncated text.
    n = std::min(n, static_cast<int>(sizeof line) - 2);
    line[n++] = '\n';
    // One write per line: readers never see half a line, and nothing waits in a buffer.
    (void)!write(record_, line, static_cast<size_t>(n));
}

void Simulator::Queue(const std::vector<Emission>& emissions) {
    for (const Emission& e : emissions) tx_.Queue(e);
}

// A limit of 0 is armed from the start and a negative one never. Reset leaves blocksWritten_
// alone, so blocks add up over several openings of the port.
bool Simulator::HangupArmed() const {
    return options_.HangupAfter >= 0 && blocksWritten_ >= options_.HangupAfter;
}

void Simulator::Reset() {
    board_.Reset();
    tx_.Clear();
    rx_.Clear();
    blocked_ = false;
    // What the board sent before its reset stays in the PC's input, as on a real line: only
    // the PC can drop it.
}

// Only the bytes that write accepted are consumed; if it takes 1000 of 4096, the rest stays queued
// and blocked_ makes Run wait for room. A full terminal is therefore no failure, and false means a
// real write error.
bool Simulator::Flush(int64_t nowNs) {
    blocked_ = false;
    uint8_t buf[4096];
    for (;;) {
        const size_t n = tx_.Due(nowNs, buf, sizeof buf);
        if (n == 0) return true;
        const ssize_t r = write(master_, buf, n);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            blocked_ = true;
            return true;
        }
        if (r <= 0) {
            std::fprintf(stderr, "tarnvale-sim: %s\n", Why("write").c_str());
            return false;
        }
        for (const ByteSent& b : tx_.Consume(static_cast<size_t>(r))) {
            if (!b.InBlock) {
                Record("tx %02x", b.Value);
                continue;
            }
            Record("block %u %zu", b.Seq, b.Length);
            if (b.PulseAt >= 0) Record("pulse %u %d %d", b.Seq, b.PulseAt, b.PulseWidth);
            ++blocksWritten_;
        }
        if (static_cast<size_t>(r) < n) {
            blocked_ = true;
            return true;
        }
    }
}

bool Simulator::Receive() {
    uint8_t buf[4096];
    for (;;) {
        const ssize_t r = read(master_, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return true;
        if (r < 0) {
            std::fprintf(stderr, "tarnvale-sim: %s\n", Why("read").c_str());
            return false;
        }
        // One arrival time serves all bytes of this read; rx_.Seen is asked once per byte, in
        // order, for the time the board is given.
        const int64_t t = MonotonicNs();
        for (ssize_t i = 0; i < r; ++i) {
            Record("rx %02x", buf[i]);
            // Once the hang-up is armed, bytes are still recorded but no longer reach the board;
            // they only show that the PC has moved on.
            if (HangupArmed()) {
                pcDone_ = true;
                continue;
            }
            Queue(board_.Feed(buf[i], rx_.Seen(t)));
        }
    }
}

bool Simulator::Watch() {
    alignas(inotify_event) char buf[4096];
    // All waiting events are gathered before any is handled, because a close has to know whether
    // an open follows it. For close then open, only the open resets the board; a last close resets
    // it by itself, without a "reset" line.
    std::vector<uint32_t> masks;
    for (;;) {
        const ssize_t r = read(inotify_, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return false;
        if (r <= 0) break;
        for (ssize_t at = 0; at < r;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            masks.push_back(e->mask);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    for (size_t i = 0; i < masks.size(); ++i) {
        if (masks[i] & IN_OPEN) {
            // The scope opened the port: the board starts afresh.
            Reset();
            Record("reset");
        }
        if (masks[i] & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
            if (HangupArmed()) pcDone_ = true;
            // What the closing PC wrote still reaches the board, as on a real line; the next
            // opening resets it anyway.
            const bool reopened = std::any_of(masks.begin() + static_cast<ptrdiff_t>(i) + 1, masks.end(),
                                              [](uint32_t m) { return (m & IN_OPEN) != 0; });
            if (!reopened) Reset();
        }
    }
    return true;
}

// Without a time the zeroed value disarms the timer. A time already past makes it fire at once,
// and 2,500,000,000 becomes 2 s and 500,000,000 ns.
void Simulator::ArmTimer(std::optional<int64_t> atNs) {
    itimerspec when{};
    if (atNs) {
        const int64_t at = std::max<int64_t>(*atNs, 1);  // 0 would disarm it
        when.it_value.tv_sec = at / 1'000'000'000;
        when.it_value.tv_nsec = at % 1'000'000'000;
    }
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

int Simulator::Run(int stopFd) {
    for (;;) {
        const int64_t now = MonotonicNs();
        // Advancing comes before flushing so that whatever the board emits now can leave in the
        // same pass. Unpaced, the board is given the end of time and so never waits for the clock.
        Queue(board_.Advance(Paced() ? now : INT64_MAX));
        if (!Flush(now)) return 1;
        // Waiting for pcDone_ keeps the port from vanishing before the PC has reacted to the last
        // block.
        if (HangupArmed() && pcDone_ && tx_.Empty()) {
            Shut();  // the port disappears
            return 0;
        }
        std::optional<int64_t> wake;
        // While the terminal is full, the overdue bytes would fire the timer again and again;
        // POLLOUT on the master wakes the loop instead. The board's next frame still counts: with
        // bytes due at 5 and a frame at 3, it wakes at 3.
        if (!blocked_) wake = tx_.NextDueNs();
        if (const auto frame = board_.FrameDueNs()) wake = wake ? std::min(*wake, *frame) : *frame;
        ArmTimer(wake);

        pollfd fds[4] = {{stopFd, POLLIN, 0},
                         {inotify_, POLLIN, 0},
                         {master_, static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0},
                         {timer_, POLLIN, 0}};
        if (poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "tarnvale-sim: %s\n", Why("poll").c_str());
            return 1;
        }
        if (fds[0].revents) {
            // Zeroed so that a failed or short read matches neither signal and simply ends the run
            // with 0.
            signalfd_siginfo info{};
            if (read(stopFd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGUSR1) {
                // The board behaves again; what it has sent already stays on the line.
                board_.Behave();
                // Disarms the hang-up even if enough blocks were already written. Events on the
                // other descriptors are not lost by the continue, as poll reports them again.
                options_.HangupAfter = -1;
                Record("behave");
                continue;
            }
            if (info.ssi_signo == SIGUSR2) {
                Record("unplugged");
                Shut();
            }
            return 0;
        }
        // Reading clears the timer's readiness. If something else woke the loop, this non-blocking
        // read just fails, which is harmless.
        uint64_t expirations;
        (void)!read(timer_, &expirations, sizeof expirations);
        // Opens first: a byte the scope wrote after opening must find the board reset.
        if (!Watch() || !Receive()) return 1;
    }
}

}  // namespace sim
