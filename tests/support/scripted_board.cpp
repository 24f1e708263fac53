/*
 * Plays the board's end of a serial line on a pseudo-terminal: one thread reads the scope's bytes
 * from the master side, steps a small state machine and writes the answers back. A block request
 * is a volt letter, then either m or f, or a time letter and an argument; a trigger request is t
 * followed by four bytes. Bytes and blocks are logged under the mutex for the test's thread, while
 * counters and misbehaviour switches are atomics. The state belongs to the thread alone, so Reset
 * only leaves a flag for it.
 */
#include "tests/support/scripted_board.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include "platform/monotonic_clock.h"
#include "tests/support/wait.h"

namespace {

// Says where in a request the next byte falls. For example c, v and an argument go from Idle
// through AfterVolt and AfterTime back to Idle, answered by c, v and a block.
enum State { Idle, AfterVolt, AfterTime, TrigLevel, TrigVolt, TrigTime, TrigArg };

bool IsVoltLetter(uint8_t b) {
    return b == 'c' || b == 'B' || b == 'a' || b == 'D' || b == 'g' || b == 'H';
}

}  // namespace

ScriptedBoard::ScriptedBoard() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    wake_ = eventfd(0, EFD_CLOEXEC);
    opens_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Set after the board's own open of the slave side, which therefore does not count as an
    // opening by the scope.
    inotify_add_watch(opens_, path_.c_str(), IN_OPEN);
    thread_ = std::thread([this] { Run(); });
}

ScriptedBoard::~ScriptedBoard() {
    const uint64_t one = 1;
    // Nothing reads this counter back, so it stays readable and stops both the main poll and a
    // rolling wait.
    ssize_t r = write(wake_, &one, sizeof one);
    (void)r;
    thread_.join();
    close(wake_);
    close(opens_);
    close(slave_);
    close(master_);
}

std::vector<uint8_t> ScriptedBoard::Received() const {
    std::lock_guard g(m_);
    return received_;
}

std::vector<ScriptedBoard::BlockSent> ScriptedBoard::BlocksSent() const {
    std::lock_guard g(m_);
    return blocksSent_;
}

bool ScriptedBoard::WaitForReceived(size_t count, std::chrono::milliseconds bound) const {
    return WaitUntil([&] { return Received().size() >= count; }, bound);
}

bool ScriptedBoard::WaitForBlocks(int count, std::chrono::milliseconds bound) const {
    return WaitUntil([&] { return blocks_ >= count; }, bound);
}

void ScriptedBoard::Send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = write(master_, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        } else {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        }
    }
}

void ScriptedBoard::Block(int samples) {
    std::vector<uint8_t> block;
    // The block's number modulo 256 leads, then come the samples. The first block of 1024 is 0
    // followed by 1, 2 and so on through 255, 0, 1, ending on 0 since 1024 % 256 is 0; its
    // LastSample is 1024.
    block.push_back(static_cast<uint8_t>(blocks_ & 0xFF));
    for (int i = 0; i < samples; ++i) block.push_back(static_cast<uint8_t>(++samples_ % 256));
    // The dropped sample keeps its number, so the next block still starts where a full one would
    // have left off.
    if (ShortBlocks) block.pop_back();
    {
        std::lock_guard g(m_);
        // Logged before the bytes go out, so a test that sees the block's data also finds its
        // entry.
        blocksSent_.push_back({received_.size(), samples_});
    }
    Send(block);
    // Raised only after the send, so WaitForBlocks does not count a block still being written.
    ++blocks_;
}

void ScriptedBoard::SetRollingSignal(std::function<uint8_t(int64_t)> signal) {
    std::lock_guard g(m_);
    rollingSignal_ = std::move(signal);
}

bool ScriptedBoard::HasRollingSignal() const {
    std::lock_guard g(m_);
    return bool(rollingSignal_);
}

void ScriptedBoard::RollingBlock(uint8_t argument) {
    // The board's sampling time; the end of the board cuts it short.
    pollfd p{wake_, POLLIN, 0};
    // An argument of 0 waits 1 ms, one of 255 waits 256 ms.
    if (poll(&p, 1, argument + 1) != 0) return;
    const int64_t now = platform::MonotonicNs();
    std::function<uint8_t(int64_t)> signal;
    {
        std::lock_guard g(m_);
        signal = rollingSignal_;
    }
    const uint8_t sample = signal(now);
    {
        std::lock_guard g(m_);
        blocksSent_.push_back({received_.size(), ++samples_, now});
    }
    Send({static_cast<uint8_t>(blocks_ & 0xFF), sample});
    ++blocks_;
}

void ScriptedBoard::Run() {
    for (;;) {
        pollfd p[3] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}, {opens_, POLLIN, 0}};
        if (poll(p, 3, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (p[2].revents) {
            char events[4096];
            while (read(opens_, events, sizeof events) > 0) {
            }
            // A reopen resets the board; what it sent before stays in the PC's input, as on a
            // real line.
            state_ = Idle;
            continue;
        }
        uint8_t buf[256];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n; ++i) {
            const uint8_t b = buf[i];
            {
                std::lock_guard g(m_);
                received_.push_back(b);
            }
            if (Silent) continue;
            // Placed after the Silent check: a reset asked for during silence waits for the first
            // byte that is handled.
            if (resetAsked_.exchange(false)) state_ = Idle;
            switch (state_) {
                case Idle:
                    if (b == 'K') {
                        Send({'O'});
                    } else if (IsVoltLetter(b)) {
                        // The exchange takes the byte only once; it goes out ahead of the echo, so
                        // it arrives where the volt letter is due.
                        const int early = UnaskedByte.exchange(-1);
                        if (early >= 0) Send({static_cast<uint8_t>(early)});
                        Send({b});
                        state_ = AfterVolt;
                    } else if (b == 't') {
                        Send({'t'});
                        state_ = TrigLevel;
                    }
                    break;
                case AfterVolt:
                    // Set first, so a byte that fits no branch below abandons the request.
                    state_ = Idle;
                    if (b == 'm' || b == 'f') {
                        Block(1024);
                    } else if (b == 'v' || b == 'l') {
                        timeLetter_ = b;
                        Send({b});
                        state_ = AfterTime;
                    }
                    break;
                case AfterTime:
                    if (timeLetter_ == 'l' && HasRollingSignal())
                        RollingBlock(b);
                    else
                        Block(timeLetter_ == 'l' ? 1 : 1024);
                    state_ = Idle;
                    break;
                case TrigLevel:
                    Send({'t'});
                    state_ = TrigVolt;
                    break;
                case TrigVolt:
                case TrigTime:
                    Send({b});
                    state_ = state_ == TrigVolt ? TrigTime : TrigArg;
                    break;
                case TrigArg:
                    // Withholding the frame still returns to Idle, so the next request is answered
                    // normally.
                    if (!FrameNeverComes) Block(1024);
                    state_ = Idle;
                    break;
            }
        }
    }
}
