#include "headless/runner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "acquisition/controller.h"
#include "headless/calibre_names.h"
#include "headless/headless_link.h"
#include "instrument/calibres.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"
#include "platform/system_reason.h"
#include "workers/workers.h"

namespace headless {

namespace {

// ---- The terminal: messages and the progress line share stderr.

std::mutex g_terminal;
bool g_progressShown = false;  // a progress line is on the screen, without its newline
bool g_said = false;           // a message was told: no progress line after it

void ShowProgress(const QString& text, bool last) {
    std::lock_guard g(g_terminal);
    if (g_said) return;
    std::fprintf(stderr, "\r\033[K%s%s", qPrintable(text), last ? "\n" : "");
    std::fflush(stderr);
    g_progressShown = !last;
}

// ---- The signals, in one way: a handler that counts them and wakes the runner's watcher.

std::atomic<int> g_signals{0};
std::atomic<int> g_lastSignal{0};
std::atomic<int> g_wakeFd{-1};

void OnSignal(int sig) {
    g_lastSignal = sig;
    g_signals.fetch_add(1);
    const uint64_t one = 1;
    ssize_t w = write(g_wakeFd, &one, sizeof one);
    (void)w;
}

class Signals {
public:
    Signals() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        g_signals = 0;
        g_lastSignal = 0;
        g_wakeFd = fd_;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
        // A reader that goes away is an output's normal end, not the program's (main ignores
        // it too; here for the runner's callers that are not main).
        signal(SIGPIPE, SIG_IGN);
    }
    ~Signals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        g_wakeFd = -1;
        close(fd_);
    }
    int Fd() const { return fd_; }
    // Takes what woke the descriptor.
    void Drain() const {
        uint64_t n;
        ssize_t r = read(fd_, &n, sizeof n);
        (void)r;
    }

private:
    int fd_;
    struct sigaction oldInt_ {}, oldTerm_ {};
};

// SIGINT and SIGTERM reach the watcher's thread alone: every other thread the run starts inherits
// them blocked. A thread parked for good (a frozen acquisition's, a server's) then never holds a
// signal back; under ThreadSanitizer, which runs a handler only once its thread leaves a wait it
// knows of, a stop asked of a frozen --serve waited for ever.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() { pthread_sigmask(SIG_BLOCK, &Set(), &before_); }
    ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    // On the watcher's thread: the signals come to it.
    static void TakeThem() { pthread_sigmask(SIG_UNBLOCK, &Set(), nullptr); }

private:
    static const sigset_t& Set() {
        static const sigset_t set = [] {
            sigset_t s;
            sigemptyset(&s);
            sigaddset(&s, SIGINT);
            sigaddset(&s, SIGTERM);
            return s;
        }();
        return set;
    }
    sigset_t before_;
};

QString SignalName(int sig) {
    return QString::fromLatin1(sig == SIGINT ? "SIGINT" : "SIGTERM");
}

// How long a stopping recording waits for its outputs to take what is left before it gives
// them up: within a second of the signal, the run has ended.
constexpr uint32_t kOutputGraceMs = 400;
// Beyond the time a block takes, what the end of a block in progress may take (a USB adapter's
// latency timer, a busy machine) before the stop cuts it.
constexpr double kBlockAllowanceS = 0.3;

bool IsPipe(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

}  // namespace

struct TCaughtSignals::Held {
    Signals Handlers;
};

TCaughtSignals::TCaughtSignals() : held_(std::make_unique<Held>()) {}

TCaughtSignals::~TCaughtSignals() = default;

const std::atomic<int>& TCaughtSignals::Caught() const {
    return g_lastSignal;
}

int TCaughtSignals::WakeFd() const {
    return held_->Handlers.Fd();
}

QString TCaughtSignals::Name(int sig) {
    return SignalName(sig);
}

void Say(const QString& message) {
    std::lock_guard g(g_terminal);
    if (g_progressShown) std::fputc('\n', stderr);
    g_progressShown = false;
    g_said = true;
    std::fprintf(stderr, "tarnvale : %s\n", qPrintable(message));
    std::fflush(stderr);
}

void Tell(const QString& message) {
    std::lock_guard g(g_terminal);
    if (g_progressShown) std::fputc('\n', stderr);
    g_progressShown = false;
    std::fprintf(stderr, "tarnvale : %s\n", qPrintable(message));
    std::fflush(stderr);
}

// ---- Outputs.

QString TOutput::Shown() const {
    return name_ == QLatin1String("-") ? QStringLiteral("sur la sortie standard") : name_;
}

int TOutput::Open() {
    if (fd_ >= 0) return fd_;
    std::string reason;
    fd_ = platform::OpenOutput(&target_, &reason);
    if (fd_ < 0) {
        Say(QStringLiteral("impossible d'écrire %1 : %2").arg(name_, QString::fromStdString(reason)));
        return -1;
    }
    // A pipe's writes must never hold the stop up: they wait in poll() instead, beside the
    // session's abandon.
    if (IsPipe(fd_)) {
        flags_ = fcntl(fd_, F_GETFL);
        if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    return fd_;
}

recording::TWriteFn TOutput::Writer() const {
    const int abandon = abandonFd_;
    return [abandon](int fd, const void* data, size_t size) -> ssize_t {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return ::write(fd, data, size);
        // At most PIPE_BUF bytes, ending with a line where one ends: a pipe takes them whole
        // or not at all, so that a stop between two writes leaves whole lines.
        size_t chunk = size;
        if (chunk > PIPE_BUF) {
            const std::string_view view(static_cast<const char*>(data), PIPE_BUF);
            const size_t end = view.rfind('\n');
            chunk = end == std::string_view::npos ? PIPE_BUF : end + 1;
        }
        for (;;) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {abandon, POLLIN, 0}};
            const int n = poll(fds, abandon >= 0 ? 2 : 1, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (fds[1].revents & POLLIN) {
                errno = ECANCELED;
                return -1;
            }
            const ssize_t w = ::write(fd, data, chunk);
            if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return w;
        }
    };
}

bool TOutput::WriteWhole(std::string_view text) {
    std::string reason;
    if (target_.Fd < 0 && fd_ < 0) {
        if (platform::WriteWholeFile(target_.Path, text, &reason)) return true;
        Say(QStringLiteral("impossible d'écrire %1 : %2").arg(name_, QString::fromStdString(reason)));
        return false;
    }
    const int fd = Open();
    if (fd < 0) return false;
    const auto write = Writer();
    while (!text.empty()) {
        const ssize_t w = write(fd, text.data(), text.size());
        if (w <= 0) {
            const int err = w < 0 ? errno : EIO;
            Close();
            Say(QStringLiteral("impossible d'écrire %1 : %2")
                    .arg(Shown(), QString::fromStdString(platform::SystemReason(err))));
            return false;
        }
        text.remove_prefix(size_t(w));
    }
    Close();
    return true;
}

void TOutput::Close() {
    if (fd_ < 0) return;
    if (flags_ >= 0) fcntl(fd_, F_SETFL, flags_);
    close(fd_);
    fd_ = -1;
}

TOutput& TSession::Output(const char* option) {
    for (auto& [name, output] : outputs_)
        if (std::string_view(name) == option) return *output;
    std::abort();  // a mode asks only for the outputs it declared
}

int TSession::Signal() const {
    return g_signals > 0 ? g_lastSignal.load() : 0;
}

// ---- The run.

class TRunner {
public:
    TRunner(const TCommandLine& line, std::vector<std::unique_ptr<TMode>> modes)
        : line_(line), modes_(std::move(modes)) {}
    int Run();

private:
    int CheckOutputs();
    void Watch();
    void AskStop();
    int Interrupted() const;
    QString Progress() const;

    const TCommandLine& line_;
    std::vector<std::unique_ptr<TMode>> modes_;
    TSession s_;
    std::unique_ptr<Signals> signals_;
    platform::Event watcherDone_{platform::Event::Reset::Manual};
    std::atomic<bool> acquiring_{false};  // the board answered and the modes started
    bool progress_ = false;
    double blockS_ = 0;
};

int TRunner::CheckOutputs() {
    for (const auto& mode : modes_) {
        for (const char* option : mode->Outputs()) {
            auto out = std::make_unique<TOutput>();
            out->name_ = line_.Value(option);
            out->abandonFd_ = s_.abandonFd_;
            const std::string path =
                out->name_ == QLatin1String("-") ? std::string("/dev/stdout") : QFile::encodeName(out->name_).toStdString();
            std::string reason;
            if (!platform::CheckOutput(path, &out->target_, &reason)) {
                Say(QStringLiteral("impossible d'écrire %1 : %2").arg(out->name_, QString::fromStdString(reason)));
                return kFileError;
            }
            for (const auto& [otherOption, other] : s_.outputs_) {
                if (!platform::SameOutput(other->target_, out->target_)) continue;
                Say(QStringLiteral("%1 %2 et %3 %4 sont un même fichier : leurs lignes se mêleraient")
                        .arg(QString::fromLatin1(otherOption), other->name_, QString::fromLatin1(option), out->name_));
                if (out->target_.Fd >= 0) close(out->target_.Fd);
                return kFileError;
            }
            s_.outputs_.emplace_back(option, std::move(out));
        }
    }
    return kDone;
}

QString TRunner::Progress() const {
    QString text;
    for (const auto& mode : modes_) {
        const QString p = mode->Progress();
        if (!p.isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("  ")) + p;
    }
    return text;
}

// The first stop: the acquisition ends at the next request boundary (the block in progress
// completed), or at once for a mode that cuts it, and at once while the board is being opened.
void TRunner::AskStop() {
    if (s_.stopAsked_.exchange(true)) return;
    TInstrument& f = s_.Board();
    f.Running = 0;
    const bool cut = std::any_of(modes_.begin(), modes_.end(), [](const auto& m) { return !m->CompletesBlock(); });
    if (cut || !acquiring_) f.Signal(ControlStop);
}

// The watcher's thread: signals, the end of --duration, outputs that end on their own, the
// graces of a stop, the progress line each second.
void TRunner::Watch() {
    StopSignalsBlocked::TakeThem();
    TInstrument& f = s_.Board();
    const auto duration = line_.Seconds("--duration");
    std::vector<platform::Waitable*> ended;
    std::vector<TMode*> endedModes;
    for (const auto& m : modes_)
        if (platform::Waitable* w = m->Ended()) {
            ended.push_back(w);
            endedModes.push_back(m.get());
        }
    std::vector<bool> seen(ended.size(), false);
    int64_t stopNs = -1;             // when the first stop was asked
    int64_t cutNs = -1;              // when the block in progress is cut short
    bool abandoned = false;
    const auto abandon = [&] {
        if (abandoned) return;
        abandoned = true;
        s_.abandon_.Set();
        const uint64_t one = 1;
        ssize_t w = write(s_.abandonFd_, &one, sizeof one);
        (void)w;
    };
    const auto stop = [&] {
        if (stopNs < 0) {
            stopNs = platform::MonotonicNs();
            cutNs = stopNs + int64_t((blockS_ + kBlockAllowanceS) * 1e9);
        }
        AskStop();
    };
    int64_t nextProgressNs = platform::MonotonicNs() + 1'000'000'000;
    for (;;) {
        std::vector<platform::Waitable*> objects{&watcherDone_};
        std::vector<size_t> index;
        for (size_t i = 0; i < ended.size(); ++i)
            if (!seen[i]) {
                objects.push_back(ended[i]);
                index.push_back(i);
            }
        const int64_t now = platform::MonotonicNs();
        int64_t wakeNs = nextProgressNs;
        if (duration && acquiring_ && stopNs < 0) {
            const int64_t endNs = s_.StartNs() + int64_t(*duration * 1e9);
            if (now >= endNs) {
                stop();
                continue;
            }
            wakeNs = std::min(wakeNs, endNs);
        }
        // A signal's stop: the outputs are given up after their grace, the block after its own.
        if (stopNs >= 0 && g_signals > 0 && !abandoned) {
            const int64_t giveUpNs = stopNs + int64_t(kOutputGraceMs) * 1'000'000;
            if (now >= giveUpNs) abandon();
            else wakeNs = std::min(wakeNs, giveUpNs);
        }
        if (cutNs >= 0) {
            if (now >= cutNs) {
                f.Signal(ControlStop);
                cutNs = -1;
            } else {
                wakeNs = std::min(wakeNs, cutNs);
            }
        }
        const uint32_t waitMs = uint32_t(std::clamp<int64_t>((wakeNs - now) / 1'000'000 + 1, 1, 1000));
        const uint32_t r = platform::WaitForObjectsOrFd(objects, signals_->Fd(), POLLIN, waitMs);
        if (r == 0) return;
        if (r == objects.size()) {
            signals_->Drain();
            if (g_signals >= 2) {
                // A second signal: nothing more is waited for.
                abandon();
                AskStop();
                f.Signal(ControlStop);
            } else {
                stop();
            }
            continue;
        }
        if (r != platform::kWaitTimeout && r < objects.size()) {
            const size_t i = index[r - 1];
            seen[i] = true;
            // An output that failed stops the run; one whose reader went away stops it only
            // when it was the last one still writing.
            const bool failed = endedModes[i]->OutputEnded() == OutputEnd::Failed;
            const bool allOver = std::all_of(endedModes.begin(), endedModes.end(),
                                             [](TMode* m) { return m->OutputEnded() != OutputEnd::Running; });
            if (failed || allOver) stop();
            continue;
        }
        if (platform::MonotonicNs() >= nextProgressNs) {
            nextProgressNs += 1'000'000'000;
            if (progress_ && acquiring_ && !s_.StopAsked()) {
                const QString text = Progress();
                if (!text.isEmpty()) ShowProgress(text, false);
            }
        }
    }
}

int TRunner::Interrupted() const {
    const int sig = s_.Signal();
    Say(QStringLiteral("%1 par %2 : aucun fichier écrit").arg(modes_.front()->Interrupted(), SignalName(sig)));
    return 128 + sig;
}

int TRunner::Run() {
    signals_ = std::make_unique<Signals>();
    const StopSignalsBlocked blocked;
    s_.line_ = &line_;
    s_.port_ = line_.Value("--port");
    s_.abandonFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        std::lock_guard g(g_terminal);
        g_said = false;
        g_progressShown = false;
    }
    struct CloseAbandon {
        int fd;
        ~CloseAbandon() { close(fd); }
    } closeAbandon{s_.abandonFd_};
    // Every output is checked before the board is asked anything.
    if (const int code = CheckOutputs(); code != kDone) return code;
    // The calibres' names were checked with the command line.
    QString unused;
    const QString time = line_.Has("--time") ? line_.Value("--time") : QString::fromUtf8(kDefaultTime);
    const QString volts = line_.Has("--volts") ? line_.Value("--volts") : QString::fromUtf8(kDefaultVolts);
    s_.time_ = TimeCalibreNamed(time, &unused).value_or(0);
    s_.volt_ = VoltCalibreNamed(volts, &unused).value_or(0);
    const TTimeCalibre& t = kTimeCalibres[size_t(s_.time_)];
    blockS_ = t.SecondsPerSample() * t.BlockLength;
    progress_ = isatty(STDERR_FILENO) == 1;

    HeadlessLink link;
    TInstrument f(link);
    s_.board_ = &f;
    s_.link_ = &link;
    workers::ConstructWithoutWindow(f, true, workers::Set::WithoutControl);
    f.TmpDivItem = s_.time_;
    f.VDivItem = s_.volt_;
    f.TimeIndex = s_.time_;
    f.VoltIndex = s_.volt_;
    f.SetPortText(s_.port_.toStdString());
    std::thread watcher([this] { Watch(); });
    std::vector<TMode*> started;
    const auto finish = [&](int code) {
        const bool wasAcquiring = acquiring_.exchange(false);
        for (TMode* m : started) {
            const int c = m->Finish(s_);
            if (code == kDone) code = c;
        }
        // The progress line's last state, unless a message was told: none follows a message.
        if (progress_ && wasAcquiring) {
            const QString text = Progress();
            if (!text.isEmpty()) ShowProgress(text, true);
        }
        for (auto& [option, output] : s_.outputs_) {
            output->Close();
            if (output->target_.Fd >= 0) close(output->target_.Fd);
            output->target_.Fd = -1;
        }
        watcherDone_.Set();
        watcher.join();
        workers::StopThreads(f);  // the port let go of as on FERMER
        return code;
    };

    if (!OpenBoard(f)) {
        if (s_.Signal()) return finish(Interrupted());
        const auto boxes = link.Boxes();
        if (!boxes.empty()) {
            Say(QStringLiteral("impossible d'ouvrir le port : %1").arg(QString::fromStdString(boxes.back().Detail)));
            return finish(kPortError);
        }
        Say(QStringLiteral("la carte ne répond pas sur le port %1").arg(s_.port_));
        return finish(kBoardError);
    }
    if (s_.StopAsked()) return finish(Interrupted());
    s_.startNs_ = platform::MonotonicNs();
    for (const auto& mode : modes_) {
        started.push_back(mode.get());
        if (const int code = mode->Start(s_); code != kDone) return finish(code);
    }
    acquiring_ = true;
    // A signal between the opening and now found acquiring_ false and cut the wait: the
    // acquisition then ends at once, which is a stop like another.
    std::optional<int> driven;
    for (const auto& mode : modes_)
        if ((driven = mode->Drive(s_))) break;
    if (driven) return finish(*driven);
    int code = kDone;
    if (!RunAcquisition(f) && !s_.StopAsked()) {
        Say(QStringLiteral("la carte ne répond plus ; le fichier garde ce qui est arrivé"));
        code = kBoardError;
    }
    return finish(code);
}

int Run(const TCommandLine& line, std::vector<std::unique_ptr<TMode>> modes) {
    TRunner runner(line, std::move(modes));
    return runner.Run();
}

}  // namespace headless
