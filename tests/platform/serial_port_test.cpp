// The serial port layer on a pseudo-terminal pair made by each test: the test holds the
// master side and plays the board; SerialPort opens the slave side like a serial device.
#include "platform/serial_port.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/port_lock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

using platform::SerialConfig;
using platform::SerialPort;
using platform::TransferEnd;
using namespace std::chrono_literals;

namespace {

// The limit for anything that should end promptly. It is long enough for a loaded machine, and
// reaching it counts as a hang.
constexpr auto kBound = 5s;
// Eight data bits at 115200 baud; the two zeros give no parity and one stop bit, as the termios
// checks below confirm.
const SerialConfig kLine{115200, 8, 0, 0};

// Owns the master descriptor and knows the slave by its path alone. If any step of the setup
// fails, the path stays empty and Ok() is false, so a test must check Ok() before using the pair.
class PtyPair {
public:
    PtyPair() {
        // O_NOCTTY keeps the terminal from becoming the test program's controlling terminal, and
        // O_CLOEXEC keeps it out of programs started by exec.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // The slave cannot be opened until it has been granted and unlocked, so both come before
        // its name is taken.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        char name[128];
        if (ptsname_r(master_, name, sizeof name) == 0) slave_ = name;
    }
    ~PtyPair() { CloseMaster(); }
    bool Ok() const { return master_ >= 0 && !slave_.empty(); }
    int Master() const { return master_; }
    const std::string& Slave() const { return slave_; }
    // Resetting the descriptor lets a test hang up the line early, after which the destructor
    // finds nothing left to close.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }
    // A write may accept fewer bytes than offered, so this goes on from where the last one
    // stopped. An empty vector succeeds without a write.
    bool Send(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t r = write(master_, bytes.data() + done, bytes.size() - done);
            if (r <= 0) return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }
    // Bytes the slave side wrote, waiting at most `bound` for the first.
    std::vector<uint8_t> Receive(size_t max, std::chrono::milliseconds bound = 2000ms) const {
        pollfd p{master_, POLLIN, 0};
        // Covers both a timeout and a poll error, and returns an empty vector for either. After
        // that a single read is made, so the result may be shorter than max.
        if (poll(&p, 1, static_cast<int>(bound.count())) != 1) return {};
        std::vector<uint8_t> out(max);
        const ssize_t r = read(master_, out.data(), max);
        out.resize(r > 0 ? static_cast<size_t>(r) : 0);
        return out;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// Runs f on its own thread and gives up after `bound`, so that a hang fails the test instead
// of stalling the run. A thread that hangs is left behind.
template <typename T>
std::optional<T> Bounded(std::function<T()> f, std::chrono::milliseconds bound = kBound) {
    // The thread holds its own reference to the task, so the task outlives this function when the
    // wait is given up.
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(f));
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    // The detached thread cannot be joined, so the future is the one way to learn that it has
    // finished.
    if (result.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// Checks `cond` until it holds or five seconds pass.
bool WaitUntilTrue(const std::function<bool()>& cond) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    // The condition is tested before the clock, so one that already holds returns at once, even
    // after a late start.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// In a child that has dropped to an unprivileged user: 0 when open() succeeds, 1 when it
// fails with EBUSY, 2 otherwise.
int OpenAsNobody(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: once the user ID has changed, the process may no longer change its
        // groups. Exit code 3 marks a failed drop, so it is not mistaken for a result of open().
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // _exit skips the exit handlers and stream buffers inherited from the test program, which
        // would otherwise run or be flushed a second time.
        if (fd >= 0) _exit(0);
        _exit(errno == EBUSY ? 1 : 2);
    }
    int status = 0;
    // A child that could not be started or did not exit normally gives -1, a value that matches
    // neither expected result.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The detail of SerialPort::Open refused to an unprivileged user, run in a child that has
// dropped to nobody; nothing when the open did not fail as it should.
std::optional<std::string> DetailForNobody(const std::string& path) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        SerialPort port;
        std::string detail;
        // Opening must fail here. Code 4 makes the parent return nothing rather than an empty
        // detail.
        if (port.Open(path, &detail)) _exit(4);
        ssize_t w = write(out[1], detail.data(), detail.size());
        _exit(w == static_cast<ssize_t>(detail.size()) ? 0 : 5);
    }
    // The parent must close its copy of the writing end, or the read loop below would never see
    // the end of the data.
    close(out[1]);
    std::string detail;
    char buf[512];
    // The pipe is drained before waitpid, so a child blocked on a full pipe cannot leave both
    // sides waiting for each other.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) detail.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return detail;
}

// Gives each test an open port on a raw line. Members are destroyed in reverse order, so the port
// closes while the master is still there, and its last steps act on a line that has not hung up.
class SerialPortOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        std::string detail;
        ASSERT_TRUE(port.Open(pty.Slave(), &detail)) << detail;
        ASSERT_TRUE(port.Configure(kLine, &detail)) << detail;
    }

    PtyPair pty;
    SerialPort port;
};

// COMn becomes ttyS(n-1), so COM10 gives ttyS9. The number may have one to nine digits and no
// leading zero, and the case must match. Anything else comes back unchanged, including text that
// would mean something to a shell.
TEST(SerialPortNames, DevicePathMapsOnlyComAndAPositiveNumber) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"COM10", "/dev/ttyS9"},
        {"COM123456789", "/dev/ttyS123456788"},
        {"COM0", "COM0"},
        {"COM01", "COM01"},
        {"COM", "COM"},
        {"com1", "com1"},
        {"Com1", "Com1"},
        {"COM1 ", "COM1 "},
        {" COM1", " COM1"},
        {"COM-1", "COM-1"},
        {"COM+1", "COM+1"},
        {"COM1a", "COM1a"},
        {"COM1234567890", "COM1234567890"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/COM1", "/dev/COM1"},
        {"$(reboot)", "$(reboot)"},
        {"", ""},
    };
    for (const auto& [name, path] : table) EXPECT_EQ(SerialPort::DevicePath(name), path) << name;
}

TEST_F(SerialPortOnPty, ConfigureSetsARaw8N1LineAt115200) {
    // The settings belong to the terminal and not to a descriptor, so a second one on the slave
    // shows what Configure did.
    const int probe = open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    close(probe);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    // With HUPCL set, the last close would drop the modem lines. CRTSCTS would make sending depend
    // on a handshake.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    // These flags would alter binary data: ICRNL turns 0x0D into 0x0A, ISTRIP clears the top bit,
    // and IXON swallows the bytes 0x11 and 0x13.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP | IGNCR | BRKINT), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHOE | ISIG | IEXTEN), 0u);
    // With both at zero, a read on the descriptor returns at once with whatever is queued.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(SerialPortOnPty, ConfigureRefusesAnUnknownRateAndAPtyHasNoRts) {
    std::string detail;
    EXPECT_FALSE(port.Configure(SerialConfig{12345, 8, 0, 0}, &detail));
    // The refused rate must appear in the message, so that the user can see which value was wrong.
    EXPECT_NE(detail.find("12345"), std::string::npos) << detail;
    // A pseudo-terminal has no modem lines, so both directions must report failure.
    EXPECT_FALSE(port.SetRts(true));
    EXPECT_FALSE(port.SetRts(false));
}

TEST_F(SerialPortOnPty, ReadTakesExactlyTheLengthAndLeavesTheRestQueued) {
    ASSERT_TRUE(pty.Send({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    std::array<uint8_t, 16> buf{};
    // Starting from 99 shows that Read sets the count itself.
    size_t got = 99;
    ASSERT_EQ(port.Read(buf.data(), 4, 2000, nullptr, &got), TransferEnd::Complete);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 4), "0123");
    buf.fill(0);
    ASSERT_EQ(port.Read(buf.data(), 6, 2000, nullptr, &got), TransferEnd::Complete);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + 6), "456789");
    EXPECT_EQ(buf[6], 0) << "read past the length";
    // The first two reads took 4 + 6 of the ten bytes, so nothing is queued and the third must run
    // into its limit.
    EXPECT_EQ(port.Read(buf.data(), 1, 50, nullptr, &got), TransferEnd::Timeout);
    EXPECT_EQ(got, 0u);
}

TEST_F(SerialPortOnPty, AByteThatArrivedBeforeTheReadIsDelivered) {
    // A second descriptor on the slave shows when the byte has reached it.
    const int probe = open(pty.Slave().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ASSERT_TRUE(pty.Send({0x4F}));
    pollfd p{probe, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    close(probe);
    uint8_t b = 0;
    size_t got = 0;
    // A time limit of zero must still deliver what is already queued; the limit applies to
    // waiting, not to taking.
    EXPECT_EQ(port.Read(&b, 1, 0, nullptr, &got), TransferEnd::Complete);
    EXPECT_EQ(b, 0x4F);
}

// A board that stops in the middle of a block, wherever that is: the read gives up at its
// time limit with what came, even with fewer bytes in than the line was asked to wake it for.
TEST_F(SerialPortOnPty, ABlockCutShortAnywhereTimesOutWithWhatCame) {
    // The sizes sit around the 255 bytes that VMIN can hold at most: just under, exactly, and two
    // full rounds plus 90. The last is one byte short of the 1025 asked for.
    for (size_t sent : {size_t(0), size_t(100), size_t(254), size_t(255), size_t(600), size_t(1024)}) {
        SCOPED_TRACE(sent);
        std::vector<uint8_t> block(sent);
        // The factor is odd, so the pattern repeats only every 256 bytes, and a lost or doubled
        // byte shifts everything after it.
        for (size_t i = 0; i < sent; ++i) block[i] = static_cast<uint8_t>(i * 11 + 1);
        if (sent) {
            ASSERT_TRUE(pty.Send(block));
        }
        std::vector<uint8_t> buf(1025, 0);
        size_t got = 0;
        EXPECT_EQ(port.Read(buf.data(), 1025, 100, nullptr, &got), TransferEnd::Timeout);
        EXPECT_EQ(got, sent);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), buf.begin()));
    }
}

TEST_F(SerialPortOnPty, AShortBlockTimesOutAndLeavesNothingPending) {
    std::vector<uint8_t> block(1024);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(pty.Send(block));
    std::vector<uint8_t> buf(1025, 0);
    size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buf.data(), 1025, 200, nullptr, &got), TransferEnd::Timeout);
    // One millisecond of slack allows for rounding in the limit. An earlier return would mean that
    // the read gave up before its time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 199ms);
    EXPECT_EQ(got, 1024u);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), buf.begin()));
    // The given-up read took nothing further: the next byte goes to the next read.
    ASSERT_TRUE(pty.Send({0xA5}));
    uint8_t b = 0;
    EXPECT_EQ(port.Read(&b, 1, 2000, nullptr, &got), TransferEnd::Complete);
    EXPECT_EQ(b, 0xA5);
}

// True once thread `tid` of this process sleeps in a kernel function whose name holds `what`.
bool SleepsIn(pid_t tid, const std::string& what) {
    return WaitUntilTrue([&] {
        // The file names the kernel function the thread is blocked in. It is opened afresh on
        // every try, so each look sees the present state.
        std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/wchan");
        std::string where;
        f >> where;
        return where.find(what) != std::string::npos;
    });
}

// A read is waiting for the line.
bool SleepsInPoll(pid_t tid) {
    return SleepsIn(tid, "poll");
}

TEST_F(SerialPortOnPty, ReadsWakeForWhatIsMissingWhateverTheReadBeforeThemWaitedFor) {
    // A block that comes in pieces while its read waits, then one byte for a read that waits
    // for just that one: each wakes when its own bytes are in.
    std::vector<uint8_t> block(1025);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 3 + 1);
    // Zero means that the thread has not started yet; the reader stores its kernel thread ID,
    // which names its folder under /proc.
    std::atomic<pid_t> tid{0};
    auto big = std::async(std::launch::async, [&] {
        tid = static_cast<pid_t>(gettid());
        std::vector<uint8_t> buf(1025);
        size_t got = 0;
        const TransferEnd e = port.Read(buf.data(), buf.size(), platform::kInfinite, nullptr, &got);
        // The count is returned only if the contents match, so the check on 1025 below covers both
        // length and data.
        return std::make_pair(e, std::equal(buf.begin(), buf.end(), block.begin()) ? got : 0);
    });
    ASSERT_TRUE(WaitUntilTrue([&] { return tid != 0; }));
    for (size_t from : {size_t(0), size_t(300), size_t(1000)}) {
        // Each piece is sent once the reader sleeps again, so the read has to be woken for it and
        // cannot find it already queued. The pieces are 300, 700 and 25 bytes.
        ASSERT_TRUE(SleepsInPoll(tid));
        const size_t to = from == 0 ? 300 : from == 300 ? 1000 : 1025;
        ASSERT_TRUE(pty.Send(std::vector<uint8_t>(block.begin() + from, block.begin() + to)));
    }
    ASSERT_EQ(big.wait_for(kBound), std::future_status::ready) << "the block read never ended";
    const auto [bigEnd, bigGot] = big.get();
    EXPECT_EQ(bigEnd, TransferEnd::Complete);
    EXPECT_EQ(bigGot, 1025u);

    // Without this reset the next wait would accept the finished thread's ID, and the look into
    // /proc would follow the wrong thread.
    tid = 0;
    auto one = std::async(std::launch::async, [&] {
        tid = static_cast<pid_t>(gettid());
        uint8_t b = 0;
        size_t got = 0;
        const TransferEnd e = port.Read(&b, 1, 3000, nullptr, &got);
        // A wrong byte is turned into Failed, so the one comparison below also checks the data.
        return b == 0x5A ? e : TransferEnd::Failed;
    });
    ASSERT_TRUE(WaitUntilTrue([&] { return tid != 0; }));
    ASSERT_TRUE(SleepsInPoll(tid));
    ASSERT_TRUE(pty.Send({0x5A}));
    ASSERT_EQ(one.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(one.get(), TransferEnd::Complete) << "a lone byte did not wake the read waiting for it";
}

// VMIN of the line, as the reading side set it (a pty's master reports its slave's settings).
int LineVmin(int master) {
    termios t{};
    // An error gives -1, which no VMIN setting can equal.
    return tcgetattr(master, &t) == 0 ? t.c_cc[VMIN] : -1;
}

// With 300 of 1025 bytes in, 725 are missing and the line is asked for its maximum of 255. With
// 900 in, 125 are missing and it is asked for exactly those. VMIN is a single byte, hence the
// ceiling.
TEST_F(SerialPortOnPty, AReadAsksTheLineToWakeItAtItsFirstPacketThenOncePer255BytesAndAtItsLastByte) {
    std::vector<uint8_t> block(1025);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + 7);
    std::atomic<pid_t> tid{0};
    auto read = std::async(std::launch::async, [&] {
        tid = static_cast<pid_t>(gettid());
        std::vector<uint8_t> buf(1025);
        size_t got = 0;
        const TransferEnd e = port.Read(buf.data(), buf.size(), platform::kInfinite, nullptr, &got);
        return std::make_pair(e, buf == block ? got : 0);
    });
    // A failed step must not leave the read waiting for ever.
    struct EndRead {
        SerialPort& port;
        // The future from std::async waits for its thread when destroyed. This object is declared
        // after it and so is destroyed first, which cancels the read before that wait begins.
        ~EndRead() { port.CancelPending(); }
    } endRead{port};
    ASSERT_TRUE(WaitUntilTrue([&] { return tid != 0; }));
    // What is in, and what the read then waits for: the first packet, whatever its size (the
    // pace of the line shows there), then 255 at most, then exactly what is missing.
    const struct {
        size_t in;
        int vmin;
    } steps[] = {{0, 1}, {300, 255}, {900, 125}, {1000, 125}};  // 100 of 125 wake nobody
    for (size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(steps[k].in);
        if (k > 0) {
            ASSERT_TRUE(pty.Send(std::vector<uint8_t>(block.begin() + steps[k - 1].in, block.begin() + steps[k].in)));
        }
        // The setting is checked before the sleep, because the reader may still be asleep from the
        // previous step when the new bytes arrive.
        ASSERT_TRUE(WaitUntilTrue([&] { return LineVmin(pty.Master()) == steps[k].vmin; }));
        ASSERT_TRUE(SleepsInPoll(tid));
        EXPECT_NE(read.wait_for(0s), std::future_status::ready);
    }
    // These 25 bytes complete the 125 the line was waiting for, so this packet must wake the
    // reader and finish the block.
    ASSERT_TRUE(pty.Send(std::vector<uint8_t>(block.begin() + 1000, block.end())));
    ASSERT_EQ(read.wait_for(kBound), std::future_status::ready) << "the last byte did not wake the read";
    const auto [end, got] = read.get();
    EXPECT_EQ(end, TransferEnd::Complete);
    EXPECT_EQ(got, 1025u);
}

// Plays a board that sends `bytes` at the line's pace, in 64-byte packets, from its own thread.
class PacedSender {
public:
    // The vector is moved into a member because the thread goes on reading it after the
    // constructor returns. The master descriptor is borrowed and must stay open until the
    // destructor has joined the thread.
    PacedSender(int master, std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        thread_ = std::thread([this, master] {
            // A byte takes ten bits on the line with its start and stop bits: 10 / 115200 s is
            // about 86.8 µs. A 64-byte packet therefore takes about 5.6 ms, and a block of 1025
            // bytes about 89 ms.
            const auto byteTime = std::chrono::nanoseconds(86'806);
            auto due = std::chrono::steady_clock::now();
            for (size_t at = 0; at < bytes_.size() && !stop_; at += 64) {
                const size_t n = std::min<size_t>(64, bytes_.size() - at);
                // The due time is advanced from the previous due time and not from now, so late
                // wake-ups do not add up over the block.
                due += byteTime * n;
                std::this_thread::sleep_until(due);  // the line's pace, not a synchronisation
                if (write(master, bytes_.data() + at, n) != static_cast<ssize_t>(n)) return;
            }
        });
    }
    ~PacedSender() {
        // The flag is looked at between packets, so the join waits for the packet under way at
        // most.
        stop_ = true;
        thread_.join();
    }

private:
    std::vector<uint8_t> bytes_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(SerialPortOnPty, ABlockComingAtTheLinesPaceIsReadWholeAndAStopStillEndsItsWait) {
    std::vector<uint8_t> block(1025);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 5 + 3);
    {
        std::vector<uint8_t> buf(1025, 0);
        size_t got = 0;
        // The sender lives in this inner block, so its thread has been joined before the second
        // part puts another sender on the same master.
        PacedSender board(pty.Master(), block);
        EXPECT_EQ(port.Read(buf.data(), buf.size(), 3000, nullptr, &got), TransferEnd::Complete);
        EXPECT_EQ(got, 1025u);
        EXPECT_EQ(buf, block);
    }
    // A long read that has seen its first packet come at the pace sleeps through what is
    // missing rather than wake for each packet that follows; a stop ends that sleep at once,
    // long before the bytes could be in.
    platform::Event stop(platform::Event::Reset::Manual);
    // At the line's pace 200,000 bytes would take about 17 seconds, well beyond kBound, so a
    // prompt end can come only from the stop.
    std::vector<uint8_t> big(200'000, 0);
    size_t got = 0;
    std::atomic<pid_t> tid{0};
    auto read = std::async(std::launch::async, [&] {
        tid = static_cast<pid_t>(gettid());
        return port.Read(big.data(), big.size(), platform::kInfinite, &stop, &got);
    });
    ASSERT_TRUE(WaitUntilTrue([&] { return tid != 0; }));
    // A single packet is all that is ever sent: enough to show the pace, with the rest left
    // missing.
    PacedSender board(pty.Master(), std::vector<uint8_t>(block.begin(), block.begin() + 64));
    // A sleep on an event shows as a futex wait, while waiting for the line shows as poll. That is
    // how the two kinds of wait are told apart.
    ASSERT_TRUE(SleepsIn(tid, "futex")) << "the read never slept through the missing bytes";
    stop.Set();
    ASSERT_EQ(read.wait_for(kBound), std::future_status::ready) << "a stop did not end the sleep";
    EXPECT_EQ(read.get(), TransferEnd::Stopped);
}

// A stop is reported as Stopped, while a cancel and a close both come back as Failed, so a caller
// can tell its own stop event from the port being taken away.
TEST_F(SerialPortOnPty, AnInfiniteReadEndsOnStopCancelAndClose) {
    struct Case {
        const char* Name;
        std::function<void(SerialPort&, platform::Event&)> End;
        TransferEnd Expected;
    };
    const std::vector<Case> cases = {
        {"stop", [](SerialPort&, platform::Event& stop) { stop.Set(); }, TransferEnd::Stopped},
        {"cancel", [](SerialPort& p, platform::Event&) { p.CancelPending(); }, TransferEnd::Failed},
        {"close", [](SerialPort& p, platform::Event&) { p.Close(); }, TransferEnd::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string detail;
        // Reopens the port for any case that follows a close. Close is the last case here, which
        // is why the port must be found closed after the loop.
        if (!port.IsOpen()) {
            ASSERT_TRUE(port.Open(pty.Slave(), &detail)) << detail;
            ASSERT_TRUE(port.Configure(kLine, &detail)) << detail;
        }
        platform::Event stop(platform::Event::Reset::Manual);
        std::array<uint8_t, 4> buf{};
        auto reading = std::async(std::launch::async, [&] {
            size_t got = 0;
            return port.Read(buf.data(), buf.size(), platform::kInfinite, &stop, &got);
        });
        // Waits until the read is registered as pending. Ending it earlier could miss it, and the
        // infinite read would then wait on.
        ASSERT_TRUE(port.WaitForTransfers(1, 2000));
        c.End(port, stop);
        ASSERT_EQ(reading.wait_for(kBound), std::future_status::ready);
        EXPECT_EQ(reading.get(), c.Expected);
    }
    EXPECT_FALSE(port.IsOpen());
}

// A cancel must not stick to the port: the read and the write that start after it complete
// normally.
TEST_F(SerialPortOnPty, CancelEndsOnlyTheTransfersPendingNow) {
    std::array<uint8_t, 2> buf{};
    auto first = std::async(std::launch::async, [&] {
        size_t got = 0;
        return port.Read(buf.data(), 2, platform::kInfinite, nullptr, &got);
    });
    ASSERT_TRUE(port.WaitForTransfers(1, 2000));
    port.CancelPending();
    ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(first.get(), TransferEnd::Failed);
    ASSERT_TRUE(pty.Send({1, 2}));
    size_t got = 0;
    EXPECT_EQ(port.Read(buf.data(), 2, 2000, nullptr, &got), TransferEnd::Complete);
    EXPECT_EQ(buf[1], 2);
    EXPECT_EQ(port.Write(0x33, 2000, nullptr), TransferEnd::Complete);
}

TEST_F(SerialPortOnPty, ACancelFromTheStartedCallbackEndsThatRead) {
    bool startedBeforeReading = false;
    uint8_t b = 0;
    size_t got = 0;
    const auto outcome = Bounded<TransferEnd>([&] {
        // The callback runs inside Read, on the same thread. The cancel it makes must already
        // count this read as pending and must not block on anything Read holds, and Bounded turns
        // such a hang into a failure.
        return port.Read(&b, 1, platform::kInfinite, nullptr, &got, [&] {
            startedBeforeReading = got == 0;
            port.CancelPending();
        });
    });
    ASSERT_TRUE(outcome.has_value()) << "hangs";
    EXPECT_EQ(*outcome, TransferEnd::Failed);
    EXPECT_TRUE(startedBeforeReading);
}

TEST_F(SerialPortOnPty, AReadFailsWhenTheOtherSideGoesAway) {
    std::array<uint8_t, 3> buf{};
    auto reading = std::async(std::launch::async, [&] {
        size_t got = 0;
        return port.Read(buf.data(), buf.size(), platform::kInfinite, nullptr, &got);
    });
    ASSERT_TRUE(port.WaitForTransfers(1, 2000));
    // Closing the last master descriptor hangs up the slave, which must wake a read that has no
    // time limit.
    pty.CloseMaster();
    ASSERT_EQ(reading.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(reading.get(), TransferEnd::Failed);
    // And a later transfer fails at once instead of waiting for the time limit.
    size_t got = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buf.data(), 1, 3000, nullptr, &got), TransferEnd::Failed);
    EXPECT_EQ(port.Write(0x55, 3000, nullptr), TransferEnd::Failed);
    // Both calls had 3 seconds each, so ending within 2 shows that neither waited for its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST_F(SerialPortOnPty, WriteSendsOneByte) {
    EXPECT_EQ(port.Write('K', 2000, nullptr), TransferEnd::Complete);
    // Up to 16 bytes would be accepted, so comparing with a single one also shows that nothing was
    // added to it.
    EXPECT_EQ(pty.Receive(16), std::vector<uint8_t>{'K'});
}

TEST_F(SerialPortOnPty, AWriteOnAFullLineTimesOutOrEndsOnStop) {
    // Nobody reads the master: fill the line until a byte no longer fits.
    int sent = 0;
    while (sent < (1 << 22) && port.Write(0x55, 0, nullptr) == TransferEnd::Complete) ++sent;
    ASSERT_LT(sent, 1 << 22);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Write(0x55, 100, nullptr), TransferEnd::Timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 99ms);
    platform::Event stop(platform::Event::Reset::Manual);
    auto writing = std::async(std::launch::async, [&] { return port.Write(0x55, platform::kInfinite, &stop); });
    ASSERT_TRUE(port.WaitForTransfers(1, 2000));
    stop.Set();
    ASSERT_EQ(writing.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(writing.get(), TransferEnd::Stopped);
}

// Some names must be refused by Open and others by Configure, since a plain file, /dev/null and a
// FIFO can all be opened but are not terminals. Each attempt runs under Bounded because opening a
// FIFO can block.
TEST(SerialPortRefusals, NamesThatAreNotSerialPortsFailWithoutHangingOrWriting) {
    char dirTemplate[] = "/tmp/tarnvale-serial-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string file = dir + "/plain";
    const std::string fifo = dir + "/fifo";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader on the FIFO would see anything written to it.
    const int fifoReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoReader, 0);

    struct Case {
        std::string Name;
        bool Opens;
    };
    const std::vector<Case> cases = {
        {"/nonexistent", false}, {dir, false},      {std::string(4096, 'a'), false},
        {file, true},            {"/dev/null", true}, {fifo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name.substr(0, 40));
        const auto outcome = Bounded<std::pair<int, std::string>>([&] {
            SerialPort port;
            std::string detail;
            // The number tells which step refused: 0 for Open, 1 for Configure, and 2 if both
            // accepted the name, which no case expects.
            if (!port.Open(c.Name, &detail)) return std::make_pair(0, detail);
            if (!port.Configure(kLine, &detail)) return std::make_pair(1, detail);
            return std::make_pair(2, detail);
        });
        ASSERT_TRUE(outcome.has_value()) << "hangs";
        EXPECT_EQ(outcome->first, c.Opens ? 1 : 0) << outcome->second;
        EXPECT_FALSE(outcome->second.empty());
        // The limit also holds for the name of 4096 letters, so a message cannot repeat a long
        // name in full.
        EXPECT_LT(outcome->second.size(), 200u);
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    char b;
    // An empty FIFO gives 0 when no writer is left or -1 when one still is. A positive count would
    // mean that a byte had been written to it.
    EXPECT_LE(read(fifoReader, &b, 1), 0);
    close(fifoReader);
    unlink(file.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST(SerialPortRefusals, DetailSaysWhy) {
    struct Case {
        std::string Name;
        std::string Words;
    };
    const std::vector<Case> cases = {
        {"/nonexistent", "n'existe pas"},
        {"/tmp", "dossier"},
        {std::string(4096, 'a'), "trop long"},
    };
    for (const Case& c : cases) {
        SerialPort port;
        std::string detail;
        EXPECT_FALSE(port.Open(c.Name, &detail));
        EXPECT_NE(detail.find(c.Words), std::string::npos) << detail;
    }
    SerialPort port;
    std::string detail;
    // Opening succeeds here because /dev/null is a device one may open; that it is no serial port
    // comes out when its line settings are asked for.
    ASSERT_TRUE(port.Open("/dev/null", &detail));
    EXPECT_FALSE(port.Configure(kLine, &detail));
    EXPECT_NE(detail.find("pas un port série"), std::string::npos) << detail;
}

TEST(SerialPortRefusals, APortTheUserMayNotUseNamesItsGroupAndHowToJoinIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a port another user may not open";
    // The group is the device's own, whatever the distribution calls it.
    for (const char* groupName : {"dialout", "uucp"}) {
        SCOPED_TRACE(groupName);
        const group* g = getgrnam(groupName);
        if (!g) GTEST_SKIP() << "no group " << groupName << " on this machine";
        char path[] = "/tmp/tarnvale-locked-XXXXXX";
        // A plain file can play the port, because the refusal comes from its owner and mode before
        // its type matters.
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        // Root's file with mode 0660 leaves the group as the one way in, so joining it is the
        // right advice.
        ASSERT_EQ(chown(path, 0, g->gr_gid), 0);
        ASSERT_EQ(chmod(path, 0660), 0);
        const std::optional<std::string> detail = DetailForNobody(path);
        // Removed before the check, so a failing assertion leaves no file behind.
        unlink(path);
        ASSERT_TRUE(detail) << "the unprivileged open did not fail as it should";
        EXPECT_NE(detail->find(std::string("groupe ") + groupName), std::string::npos) << *detail;
        EXPECT_NE(detail->find(std::string("sudo usermod -aG ") + groupName + " $USER"), std::string::npos) << *detail;
    }
}

TEST(SerialPortRefusals, APortNoGroupMayUseSaysSoAndNamesARemedyThatHelps) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a port another user may not open";
    char path[] = "/tmp/tarnvale-locked-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chown(path, 0, 0), 0);
    // With no rights for the group, joining it would change nothing, so the text must describe the
    // port and point to a udev rule.
    ASSERT_EQ(chmod(path, 0600), 0);  // as /dev/ttyS0 on many machines
    const std::optional<std::string> detail = DetailForNobody(path);
    unlink(path);
    ASSERT_TRUE(detail) << "the unprivileged open did not fail as it should";
    for (const char* words : {"aucun groupe", "propriétaire root", "groupe root", "droits 0600", "udev"})
        EXPECT_NE(detail->find(words), std::string::npos) << words << " not in: " << *detail;
    for (const char* words : {"dialout", "usermod"})
        EXPECT_EQ(detail->find(words), std::string::npos) << words << " in: " << *detail;
}

TEST(SerialPortExclusive, AnOpenPortRefusesOtherOpenersUntilClosed) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    SerialPort first;
    std::string detail;
    ASSERT_TRUE(first.Open(pty.Slave(), &detail)) << detail;

    SerialPort second;
    EXPECT_FALSE(second.Open(pty.Slave(), &detail));
    EXPECT_NE(detail.find("déjà utilisé"), std::string::npos) << detail;
    const bool root = geteuid() == 0;
    if (root) {
        // Rights for everyone rule out a refusal on permissions, so the result 1 (EBUSY) comes
        // from the exclusive hold. The child must be unprivileged because the kernel lets a
        // privileged process past that hold.
        ASSERT_EQ(chmod(pty.Slave().c_str(), 0666), 0);
        EXPECT_EQ(OpenAsNobody(pty.Slave()), 1);
    }
    // The refused opener must not have loosened the owner's hold.
    EXPECT_FALSE(second.Open(pty.Slave(), &detail));

    first.Close();
    first.Close();  // closing twice does nothing
    if (root) {
        EXPECT_EQ(OpenAsNobody(pty.Slave()), 0);
    }
    // The earlier refusals must have left this object in a state from which it can open normally.
    EXPECT_TRUE(second.Open(pty.Slave(), &detail)) << detail;
}

// Opening b through the same object must give up a, so another port can take a but not b.
TEST(SerialPortExclusive, OpeningAgainReleasesThePreviousPort) {
    PtyPair a, b;
    ASSERT_TRUE(a.Ok() && b.Ok());
    SerialPort port, other;
    std::string detail;
    ASSERT_TRUE(port.Open(a.Slave(), &detail)) << detail;
    ASSERT_TRUE(port.Open(b.Slave(), &detail)) << detail;
    EXPECT_TRUE(other.Open(a.Slave(), &detail)) << detail;
    EXPECT_FALSE(other.Open(b.Slave(), &detail));
}

// The lock folder of one test, in place of the one every test shares.
class SerialPortLock : public ::testing::Test {
protected:
    // The name is derived from the slave's path, so each pair has its own lock file inside this
    // test's folder.
    std::string LockFile() const { return folder.Path().string() + "/" + platform::LockFileName(pty.Slave()); }
    // Whether anyone opened the slave side since the last call: a watch as the simulator keeps.
    bool OpenedSinceLastLook() {
        // The records are read in place through a pointer to inotify_event, so the buffer needs
        // that type's alignment.
        alignas(inotify_event) char buf[4096];
        bool opened = false;
        // The descriptor does not block, so the loop ends once the queue is empty. Emptying it is
        // what makes the next call report later opens only.
        for (ssize_t r; (r = read(watch_, buf, sizeof buf)) > 0;)
            for (ssize_t at = 0; at < r;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                opened = opened || (e->mask & IN_OPEN);
                // Records vary in length: a fixed header followed by len bytes of name. The step
                // has to count both to land on the next record.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return opened;
    }
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch_, 0);
        // The watch is set before any test opens the slave, so the first look misses nothing.
        ASSERT_GE(inotify_add_watch(watch_, pty.Slave().c_str(), IN_OPEN), 0);
    }
    void TearDown() override { close(watch_); }

    TempFolder folder{"tarnvale-lock"};
    // This takes its path from the folder declared just above, so the order of these two members
    // must stay.
    ScopedEnv env{"TARNVALE_LOCK_DIRS", folder.Path().c_str()};
    PtyPair pty;

private:
    int watch_ = -1;
};

void WriteLock(const std::string& path, pid_t pid) {
    // Pads the PID to ten characters, the form a lock file has: 1234 is written after six spaces.
    // The stream closes at the end of the statement, so the file is complete before a port reads
    // it.
    std::ofstream(path) << std::string(10 - std::to_string(pid).size(), ' ') << pid << "\n";
}

TEST_F(SerialPortLock, APortAnotherProgramHoldsIsRefusedWithoutBeingOpened) {
    const pid_t other = getppid();  // alive while the tests run
    WriteLock(LockFile(), other);
    SerialPort port;
    std::string detail;
    EXPECT_FALSE(port.Open(pty.Slave(), &detail));
    EXPECT_NE(detail.find("déjà utilisé"), std::string::npos) << detail;
    EXPECT_NE(detail.find("PID " + std::to_string(other)), std::string::npos) << detail;
    // The lock must therefore be consulted before the device is opened, not after.
    EXPECT_FALSE(OpenedSinceLastLook()) << "the refused program opened the device, which resets a board";
    // Refused, it leaves the other program's lock alone.
    std::ifstream lock(LockFile());
    std::string held;
    std::getline(lock, held);
    EXPECT_EQ(std::stoi(held), other);
}

TEST_F(SerialPortLock, TheLockIsTheDevicesWhateverItsNameHeldWhileOpenAndGoneOnClose) {
    // A stable name (a link) leads to the same device, and so to the same lock.
    const std::string link = folder.Path().string() + "/stable-name";
    ASSERT_EQ(symlink(pty.Slave().c_str(), link.c_str()), 0);
    SerialPort port, second;
    std::string detail;
    ASSERT_TRUE(port.Open(link, &detail)) << detail;
    // This look also empties the queue, so the one after the second attempt reports that attempt
    // alone.
    EXPECT_TRUE(OpenedSinceLastLook());
    std::ifstream lock(LockFile());
    std::string held;
    ASSERT_TRUE(std::getline(lock, held)) << "no lock " << LockFile();
    EXPECT_EQ(held.size(), 10u);
    EXPECT_EQ(std::stoi(held), getpid());

    // The second object goes by the slave's real name and the first by the link. It is refused
    // with this process's own PID, so both names led to one lock, and a lock held within the same
    // program counts.
    EXPECT_FALSE(second.Open(pty.Slave(), &detail));
    EXPECT_NE(detail.find("PID " + std::to_string(getpid())), std::string::npos) << detail;
    EXPECT_FALSE(OpenedSinceLastLook());

    port.Close();
    EXPECT_FALSE(std::ifstream(LockFile()).good()) << "the lock outlived the port";
    ASSERT_TRUE(second.Open(pty.Slave(), &detail)) << detail;
    // Opening another port lets the first one's lock go.
    PtyPair other;
    ASSERT_TRUE(other.Ok());
    ASSERT_TRUE(second.Open(other.Slave(), &detail)) << detail;
    EXPECT_FALSE(std::ifstream(LockFile()).good());
    second.Close();
    // The link was made inside the lock folder, so it has to go before the folder can be checked
    // for leftovers.
    unlink(link.c_str());
    EXPECT_TRUE(folder.Empty());
}

TEST_F(SerialPortLock, AStaleLockIsTakenOverAndWithoutALockFolderThePortStillOpens) {
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    // Until it is reaped, a finished child still occupies its PID. After this call the PID no
    // longer names a process, which makes the lock stale.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    WriteLock(LockFile(), gone);
    SerialPort port;
    std::string detail;
    ASSERT_TRUE(port.Open(pty.Slave(), &detail)) << detail;
    std::ifstream lock(LockFile());
    std::string held;
    ASSERT_TRUE(std::getline(lock, held));
    EXPECT_EQ(std::stoi(held), getpid());
    port.Close();

    // Replaces the fixture's setting with a folder that does not exist. The port must open without
    // a lock, and the fixture's folder must stay empty.
    ScopedEnv nowhere("TARNVALE_LOCK_DIRS", (folder.Path() / "not-there").c_str());
    ASSERT_TRUE(port.Open(pty.Slave(), &detail)) << detail;
    EXPECT_TRUE(folder.Empty());
}

// The terminal's settings, field by field.
bool SameSettings(const termios& a, const termios& b) {
    // Fields are compared one by one because bytes between them could differ without meaning
    // anything. The speeds are read through their own functions.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

int ExclusiveFlag(int fd) {
    int excl = -1;
    // Gives 1 while the terminal is held exclusively, 0 when it is not, and -1 when the question
    // fails, so a failure matches neither expected value.
    return ioctl(fd, TIOCGEXCL, &excl) == 0 ? excl : -1;
}

TEST(SerialPortRestore, EveryCloseGivesTheTerminalBackAsItWasAndLetsOthersOpenIt) {
    PtyPair other;
    ASSERT_TRUE(other.Ok());
    const struct {
        const char* what;
        std::function<void(std::unique_ptr<SerialPort>&)> end;
    } ends[] = {
        {"Close", [](std::unique_ptr<SerialPort>& p) { p->Close(); }},
        {"the destructor", [](std::unique_ptr<SerialPort>& p) { p.reset(); }},
        {"opening another port", [&other](std::unique_ptr<SerialPort>& p) {
             std::string detail;
             ASSERT_TRUE(p->Open(other.Slave(), &detail)) << detail;
         }},
    };
    for (const auto& e : ends) {
        SCOPED_TRACE(e.what);
        PtyPair pty;
        ASSERT_TRUE(pty.Ok());
        // A terminal program shares the port, with a cooked line at 9600 baud.
        const int shared = open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(shared, 0);
        termios before{};
        ASSERT_EQ(tcgetattr(shared, &before), 0);
        before.c_lflag |= ICANON | ECHO | ISIG;
        before.c_iflag |= ICRNL | IXON;
        before.c_oflag |= OPOST | ONLCR;
        // Both values differ from the zeros Configure sets, so a restore that forgot them would be
        // seen.
        before.c_cc[VMIN] = 1;
        before.c_cc[VTIME] = 5;
        ASSERT_EQ(cfsetspeed(&before, B9600), 0);
        ASSERT_EQ(tcsetattr(shared, TCSANOW, &before), 0);
        // tcsetattr may succeed after applying only part of what was asked, so the comparison
        // starts from what the terminal really holds.
        ASSERT_EQ(tcgetattr(shared, &before), 0);

        auto port = std::make_unique<SerialPort>();
        std::string detail;
        ASSERT_TRUE(port->Open(pty.Slave(), &detail)) << detail;
        ASSERT_TRUE(port->Configure(kLine, &detail)) << detail;
        ASSERT_TRUE(pty.Send(std::vector<uint8_t>(100, 0x55)));
        std::vector<uint8_t> buf(100);
        size_t got = 0;
        // A read also changes VMIN while it waits, so one is made here before the port is ended,
        // and the restore has to undo more than Configure's changes.
        ASSERT_EQ(port->Read(buf.data(), buf.size(), 2000, nullptr, &got), TransferEnd::Complete);
        termios during{};
        ASSERT_EQ(tcgetattr(shared, &during), 0);
        ASSERT_FALSE(SameSettings(before, during)) << "the port was not made raw: the test proves nothing";
        EXPECT_EQ(ExclusiveFlag(shared), 1);

        e.end(port);
        termios after{};
        ASSERT_EQ(tcgetattr(shared, &after), 0);
        EXPECT_TRUE(SameSettings(before, after)) << "the terminal was left as the scope set it";
        EXPECT_EQ(ExclusiveFlag(shared), 0) << "TIOCEXCL left set refuses the next program";
        close(shared);
    }
}

// The infinite limit would show as a hang if a closed port tried to wait. The count starts at 7
// and must come back as 0, and closing a port that was never opened has no effect.
TEST(SerialPortClosed, TransfersOnAClosedPortFailAtOnce) {
    SerialPort port;
    uint8_t b = 0;
    size_t got = 7;
    EXPECT_EQ(port.Read(&b, 1, platform::kInfinite, nullptr, &got), TransferEnd::Failed);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(port.Write(1, platform::kInfinite, nullptr), TransferEnd::Failed);
    std::string detail;
    EXPECT_FALSE(port.Configure(kLine, &detail));
    EXPECT_FALSE(detail.empty());
    EXPECT_FALSE(port.IsOpen());
    port.Close();
}

}  // namespace
