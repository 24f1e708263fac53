#include "platform/serial_port.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/no_right_detail.h"
#include "platform/system_reason.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Long typed names would make a message nobody can read.
std::string Shown(const std::string& name) {
    constexpr size_t kMax = 64;
    if (name.size() <= kMax) return name;
    return name.substr(0, kMax) + "...";
}

std::string Reason(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
            return "accès refusé : il faut avoir le droit d'utiliser ce port "
                   "(sous Debian : être membre du groupe dialout)";
        case ENOENT:
        case ENXIO:
        case ENODEV:
            return "ce périphérique n'existe pas";
        case EBUSY:
        case EWOULDBLOCK:
            return "le port est déjà utilisé par un autre programme";
        case EISDIR:
            return "c'est un dossier, pas un port";
        case ENOTTY:
            return "ce n'est pas un port série";
        default:
            return platform::SystemReason(err);
    }
}

// Refused for lack of rights: who may use the device is read from the node itself (its owner,
// group and mode), and whether this user is, or is yet, a member of its group.
std::string NoRightReason(const std::string& path, int err) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return Reason(err);
    std::vector<char> buf(16384);
    DeviceRights r;
    r.Mode = st.st_mode & 07777;
    r.RootGroup = st.st_gid == 0;
    r.Owner = std::to_string(st.st_uid);
    r.Group = std::to_string(st.st_gid);
    passwd pw{};
    passwd* owner = nullptr;
    if (getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &owner) == 0 && owner) r.Owner = owner->pw_name;
    std::string user;
    gid_t userGid = static_cast<gid_t>(-1);
    passwd* me = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &me) == 0 && me) {
        user = me->pw_name;
        userGid = me->pw_gid;
    }
    group g{};
    group* found = nullptr;
    if (getgrgid_r(st.st_gid, &g, buf.data(), buf.size(), &found) == 0 && found) {
        r.Group = found->gr_name;
        r.Listed = userGid == st.st_gid;
        for (char** m = found->gr_mem; m && *m && !r.Listed; ++m) r.Listed = user == *m;
    }
    r.InSession = getegid() == st.st_gid;
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        const int got = getgroups(n, groups.data());
        for (int i = 0; i < got; ++i) r.InSession = r.InSession || groups[static_cast<size_t>(i)] == st.st_gid;
    }
    return NoRightDetail(r);
}

// " (tarnvale, PID 1234 ; verrou /run/lock/LCK..ttyUSB0)": who to close, or what to remove.
std::string HolderText(const LockHolder& h) {
    std::string who;
    if (h.Pid > 0) who = (h.Program.empty() ? "" : h.Program + ", ") + "PID " + std::to_string(h.Pid) + " ; ";
    return " (" + who + "verrou " + h.File + ")";
}

void Fail(std::string* detail, const std::string& name, const std::string& reason) {
    if (detail) *detail = Shown(name) + ": " + reason;
}

bool SpeedFor(int baud, speed_t* speed) {
    static constexpr struct {
        int Baud;
        speed_t Speed;
    } kRates[] = {
        {50, B50},         {75, B75},         {110, B110},         {134, B134},
        {150, B150},       {200, B200},       {300, B300},         {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& r : kRates) {
        if (r.Baud == baud) {
            *speed = r.Speed;
            return true;
        }
    }
    return false;
}

bool FrameFlags(const SerialConfig& cfg, tcflag_t* flags, std::string* why) {
    tcflag_t f = 0;
    switch (cfg.ByteSize) {
        case 0:
        case 8: f |= CS8; break;
        case 7: f |= CS7; break;
        case 6: f |= CS6; break;
        case 5: f |= CS5; break;
        default: *why = "taille d'octet non prise en charge : " + std::to_string(cfg.ByteSize); return false;
    }
    switch (cfg.Parity) {
        case 0: break;                                    // none
        case 1: f |= PARENB | PARODD; break;              // odd
        case 2: f |= PARENB; break;                       // even
        case 3: f |= PARENB | PARODD | CMSPAR; break;     // mark
        case 4: f |= PARENB | CMSPAR; break;              // space
        default: *why = "parité non prise en charge : " + std::to_string(cfg.Parity); return false;
    }
    switch (cfg.StopBits) {
        case 0: break;            // one
        case 2: f |= CSTOPB; break;  // two
        default: *why = "bits de stop non pris en charge : " + std::to_string(cfg.StopBits); return false;
    }
    *flags = f;
    return true;
}

// The whole transfer shares one time limit.
// What a serial adapter typically hands over at once (a USB packet).
constexpr size_t kPacketBytes = 64;
// The most bytes VMIN (a cc_t) can ask for.
constexpr size_t kMaxVmin = 255;

class Deadline {
public:
    explicit Deadline(uint32_t timeoutMs)
        : infinite_(timeoutMs == kInfinite), end_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    uint32_t RemainingMs() const {
        if (infinite_) return kInfinite;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        if (left <= 0) return 0;
        return static_cast<uint32_t>(std::min<long long>(left, kInfinite - 1));
    }

private:
    bool infinite_;
    Clock::time_point end_;
};

enum class PortWait { Ready, Stopped, Cancelled, Timeout, Failed };

// Sleeps until the descriptor is ready for `events`, `stop` or `cancel` is signalled (in that
// order of precedence), or the deadline passes.
PortWait WaitOnPort(int fd, Waitable* stop, Event& cancel, short events, const Deadline& deadline) {
    Waitable* withStop[] = {stop, &cancel};
    Waitable* withoutStop[] = {&cancel};
    const std::span<Waitable* const> objects =
        stop ? std::span<Waitable* const>(withStop) : std::span<Waitable* const>(withoutStop);
    const uint32_t r = WaitForObjectsOrFd(objects, fd, events, deadline.RemainingMs());
    if (r == kWaitTimeout) return PortWait::Timeout;
    if (r == kWaitFailed) return PortWait::Failed;
    if (r < objects.size()) return objects[r] == stop ? PortWait::Stopped : PortWait::Cancelled;
    // Woken by the descriptor: a hang-up or error without data would wake every poll again.
    pollfd p{fd, events, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & events))
        return PortWait::Failed;
    return PortWait::Ready;
}

bool HungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP | POLLNVAL));
}

TransferEnd EndOf(PortWait w) {
    switch (w) {
        case PortWait::Stopped: return TransferEnd::Stopped;
        case PortWait::Timeout: return TransferEnd::Timeout;
        default: return TransferEnd::Failed;
    }
}

}  // namespace

struct SerialPort::Use {
    SerialPort& port;
    int fd = -1;
    bool tty = false;
    std::shared_ptr<Event> cancel;

    explicit Use(SerialPort& p) : port(p) {
        std::lock_guard g(p.m_);
        if (p.fd_ < 0) return;
        fd = p.fd_;
        tty = p.tty_;
        cancel = p.cancel_;
        ++p.users_;
        p.released_.notify_all();
    }
    ~Use() {
        if (fd < 0) return;
        std::lock_guard g(port.m_);
        --port.users_;
        port.released_.notify_all();
    }
    bool Held() const { return fd >= 0; }
};

SerialPort::SerialPort() : cancel_(std::make_shared<Event>(Event::Reset::Manual)) {}

SerialPort::~SerialPort() { Close(); }

std::string SerialPort::DevicePath(const std::string& name) {
    // Only "COM" and a positive number without leading zeros; at most 9 digits keeps it an int.
    if (name.size() < 4 || name.size() > 12 || name.compare(0, 3, "COM") != 0) return name;
    if (name[3] < '1' || name[3] > '9') return name;
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return name;
        number = number * 10 + (name[i] - '0');
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

bool SerialPort::Open(const std::string& name, std::string* detail) {
    std::lock_guard life(life_);
    CloseHeld();
    const std::string path = DevicePath(name);
    if (path.find('\0') != std::string::npos) {  // would open a shorter path than typed
        Fail(detail, name, Reason(ENOENT));
        return false;
    }
    // The lock comes before the open: on a real line the opening itself raises DTR and RTS,
    // which resets the board under the program that holds the port. It is the device's, so
    // every name of it (COM1, a stable link) meets the same lock.
    char resolved[PATH_MAX];
    struct stat st {};
    if (realpath(path.c_str(), resolved) && stat(resolved, &st) == 0 && S_ISCHR(st.st_mode)) {
        LockHolder holder;
        if (lock_.Take(resolved, LockFolders(), &holder) == PortLock::Outcome::Held) {
            Fail(detail, name, Reason(EBUSY) + HolderText(holder));
            return false;
        }
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        lock_.Release();
        Fail(detail, name, err == EACCES || err == EPERM ? NoRightReason(path, err) : Reason(err));
        return false;
    }
    // The flock comes next: TIOCEXCL is a flag of the device, and a loser must not clear it
    // for the owner. Root passes TIOCEXCL; where no lock folder could be written, only the
    // flock keeps a second root instance out.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        lock_.Release();
        Fail(detail, name, Reason(err == EWOULDBLOCK ? EBUSY : err));
        return false;
    }
    const bool tty = isatty(fd) == 1;
    // Kept before anything changes them, so that a terminal shared with other programs (or
    // the user's own, /dev/tty) is given back as it was.
    restore_ = tty && tcgetattr(fd, &saved_) == 0;
    if (tty && ioctl(fd, TIOCEXCL) != 0) {
        const int err = errno;
        ::close(fd);
        lock_.Release();
        restore_ = false;
        Fail(detail, name, Reason(err));
        return false;
    }
    std::lock_guard g(m_);
    fd_ = fd;
    tty_ = tty;
    name_ = name;
    lowLatencySet_ = false;
    return true;
}

bool SerialPort::IsOpen() const {
    std::lock_guard g(m_);
    return fd_ >= 0;
}

bool SerialPort::Configure(const SerialConfig& cfg, std::string* detail) {
    Use use(*this);
    if (!use.Held()) {
        if (detail) *detail = "le port n'est pas ouvert";
        return false;
    }
    std::string name;
    {
        std::lock_guard g(m_);
        name = name_;
    }
    termios current{};
    if (tcgetattr(use.fd, &current) != 0) {
        Fail(detail, name, Reason(errno));
        return false;
    }
    speed_t speed;
    if (!SpeedFor(cfg.BaudRate, &speed)) {
        Fail(detail, name, "vitesse non prise en charge : " + std::to_string(cfg.BaudRate));
        return false;
    }
    tcflag_t frame;
    std::string why;
    if (!FrameFlags(cfg, &frame, &why)) {
        Fail(detail, name, why);
        return false;
    }
    // Built from scratch: no input or output processing, no echo, no canonical mode, no
    // signals, no flow control, HUPCL clear; a read returns what is there.
    termios t{};
    t.c_cflag = CREAD | CLOCAL | frame;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0 ||
        tcsetattr(use.fd, TCSANOW, &t) != 0) {
        Fail(detail, name, Reason(errno));
        return false;
    }
    vmin_ = 0;
    // Start bit, data bits, parity bit, stop bits: how long one byte takes on the line.
    const int bits = 1 + cfg.ByteSize + (cfg.Parity != 0 ? 1 : 0) + (cfg.StopBits == 0 ? 1 : 2);
    byteNs_ = int64_t{1'000'000'000} * bits / cfg.BaudRate;
    // Nobody drives DTR or RTS; a pseudo-terminal has no modem lines, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(use.fd, TIOCMBIC, &lines);
    // Adapters with a latency timer (ftdi_sio) hand a short answer over after up to 16 ms;
    // in low-latency mode after about 1 ms. Drivers without the setting, and pseudo-terminals,
    // refuse it: the line works as it is.
    serial_struct serial{};
    if (ioctl(use.fd, TIOCGSERIAL, &serial) == 0 && !(serial.flags & ASYNC_LOW_LATENCY)) {
        serial.flags |= ASYNC_LOW_LATENCY;
        if (ioctl(use.fd, TIOCSSERIAL, &serial) == 0) {
            std::lock_guard g(m_);
            lowLatencySet_ = true;  // put back off by Close
        }
    }
    // A freshly opened port holds nothing: the kernel keeps what arrived while the port was
    // closed, or under an earlier opener.
    (void)tcflush(use.fd, TCIFLUSH);
    return true;
}

bool SerialPort::DiscardInput() {
    Use use(*this);
    if (!use.Held()) return false;
    return tcflush(use.fd, TCIFLUSH) == 0;
}

void SerialPort::WaitForBytes(int fd, size_t count) {
    const auto want = static_cast<cc_t>(count);
    if (vmin_ == want) return;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    t.c_cc[VMIN] = want;
    if (tcsetattr(fd, TCSANOW, &t) == 0) vmin_ = want;
}

bool SerialPort::SetRts(bool raised) {
    Use use(*this);
    if (!use.Held()) return false;
    int lines = TIOCM_RTS;
    return ioctl(use.fd, raised ? TIOCMBIS : TIOCMBIC, &lines) == 0;
}

void SerialPort::Close() {
    std::lock_guard life(life_);
    CloseHeld();
}

void SerialPort::CloseHeld() {
    int fd;
    bool tty;
    bool lowLatency;
    {
        std::unique_lock g(m_);
        if (fd_ < 0) return;
        fd = fd_;
        tty = tty_;
        lowLatency = lowLatencySet_;
        fd_ = -1;  // no new transfer takes it from here on
        cancel_->Set();
        cancel_ = std::make_shared<Event>(Event::Reset::Manual);
        released_.wait(g, [this] { return users_ == 0; });
    }
    // Given back as found. A port that has hung up refuses; there is nothing left to give back.
    if (restore_) (void)tcsetattr(fd, TCSANOW, &saved_);
    restore_ = false;
    serial_struct serial{};
    if (lowLatency && ioctl(fd, TIOCGSERIAL, &serial) == 0) {
        serial.flags &= ~ASYNC_LOW_LATENCY;
        (void)ioctl(fd, TIOCSSERIAL, &serial);
    }
    // Left set, TIOCEXCL keeps refusing non-root opens while anyone else holds the device.
    if (tty) (void)ioctl(fd, TIOCNXCL);
    (void)flock(fd, LOCK_UN);
    ::close(fd);
    lock_.Release();
}

void SerialPort::CancelPending() {
    std::lock_guard g(m_);
    cancel_->Set();
    cancel_ = std::make_shared<Event>(Event::Reset::Manual);
}

bool SerialPort::WaitForTransfers(int count, uint32_t timeoutMs) {
    std::unique_lock g(m_);
    const auto enough = [&] { return users_ >= count; };
    if (timeoutMs == kInfinite) {
        released_.wait(g, enough);
        return true;
    }
    return released_.wait_for(g, std::chrono::milliseconds(timeoutMs), enough);
}

TransferEnd SerialPort::Read(uint8_t* buf, size_t n, uint32_t timeoutMs, Waitable* stop, size_t* got,
                             const std::function<void()>& started) {
    size_t count = 0;
    const auto end = [&](TransferEnd e) {
        if (got) *got = count;
        return e;
    };
    Use use(*this);
    if (started) started();
    if (!use.Held()) return end(TransferEnd::Failed);
    // Takes all that is there, asking for no more than is missing: what follows stays queued
    // for the next read. False when the port failed.
    const auto take = [&] {
        while (count < n) {
            const ssize_t r = ::read(use.fd, buf + count, n - count);
            if (r > 0) {
                count += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            // With VMIN and VTIME 0 a terminal says "nothing yet" with 0, as a file says
            // "end of file"; a terminal that has hung up says so in poll().
            if (r == 0 && use.tty && !HungUp(use.fd)) return true;
            return false;
        }
        return true;
    };
    const Deadline deadline(timeoutMs);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (!take()) return end(TransferEnd::Failed);
        if (count == n) return end(TransferEnd::Complete);
        const size_t missing = n - count;
        // The line carries one byte per byte time and no faster. Once the bytes of this read
        // have come at that pace, what is missing cannot be in before its time: sleep through
        // it (still ending at once on stop or cancel) rather than wake for every packet the
        // line hands over. Bytes that came faster are no line's: then never sleep.
        const auto elapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - start).count();
        if (use.tty && byteNs_ > 0 && count > 0 && missing > 2 * kPacketBytes &&
            elapsedNs >= static_cast<int64_t>(count) * byteNs_) {
            const int64_t napMs = static_cast<int64_t>(missing - kPacketBytes) * byteNs_ / 1'000'000;
            const uint32_t ms = static_cast<uint32_t>(std::min<int64_t>(napMs, deadline.RemainingMs()));
            Waitable* withStop[] = {stop, use.cancel.get()};
            Waitable* withoutStop[] = {use.cancel.get()};
            const auto objects = stop ? std::span<Waitable* const>(withStop) : std::span<Waitable* const>(withoutStop);
            const uint32_t r = WaitForMultiple(objects, false, ms);
            if (r < objects.size()) return end(objects[r] == stop ? TransferEnd::Stopped : TransferEnd::Failed);
            if (deadline.RemainingMs() == 0) {
                if (!take()) return end(TransferEnd::Failed);
                return end(count == n ? TransferEnd::Complete : TransferEnd::Timeout);
            }
            continue;
        }
        // With VTIME 0 a terminal reports itself readable in poll() only once VMIN bytes are
        // in: poll() returns once per 255 bytes (VMIN's largest), and for the last piece of a
        // read at its last byte. (The terminal still wakes the poller for every packet it
        // receives; the nap above is what spares those.) Short reads (echoes, the blocks of one
        // sample) keep VMIN at 1: their bytes come together, and changing VMIN costs two system
        // calls. The first piece of a long read also asks for 1, so that the reader sees its
        // first packet, where the pace of the line shows and the nap can begin.
        const bool first = count == 0 && n > 2 * kPacketBytes && byteNs_ > 0;
        if (use.tty) WaitForBytes(use.fd, n < kPacketBytes || first ? 1 : std::min<size_t>(missing, kMaxVmin));
        const PortWait w = WaitOnPort(use.fd, stop, *use.cancel, POLLIN, deadline);
        if (w == PortWait::Timeout) {
            // Fewer than VMIN bytes do not wake the wait: take what did come before giving up.
            if (!take()) return end(TransferEnd::Failed);
            return end(count == n ? TransferEnd::Complete : TransferEnd::Timeout);
        }
        if (w != PortWait::Ready) return end(EndOf(w));
    }
}

TransferEnd SerialPort::Write(uint8_t byte, uint32_t timeoutMs, Waitable* stop) {
    Use use(*this);
    if (!use.Held()) return TransferEnd::Failed;
    const Deadline deadline(timeoutMs);
    for (;;) {
        const ssize_t r = ::write(use.fd, &byte, 1);
        if (r == 1) return TransferEnd::Complete;
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return TransferEnd::Failed;
        const PortWait w = WaitOnPort(use.fd, stop, *use.cancel, POLLOUT, deadline);
        if (w != PortWait::Ready) return EndOf(w);
    }
}

}  // namespace platform
