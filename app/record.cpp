#include "app/record.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>

#include "acquisition/controller.h"
#include "acquisition/protocol.h"
#include "app/headless_link.h"
#include "app/startup.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"
#include "platform/system_reason.h"
#include "recording/recorder.h"
#include "workers/workers.h"

namespace app {

namespace {

void Say(const QString& message) {
    std::fprintf(stderr, "tarnvale : %s\n", qPrintable(message));
}

// SIGINT and SIGTERM, taken from the whole process (every thread started after this inherits
// the mask) and read from a descriptor, so that a wait can end on them. Restored at the end.
class Signals {
public:
    Signals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~Signals() {
        // Taken here, so that none is left pending to kill the process once the mask goes.
        signalfd_siginfo info;
        while (fd_ >= 0 && read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        if (fd_ >= 0) close(fd_);
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    int Fd() const { return fd_; }

private:
    sigset_t set_{}, old_{};
    int fd_ = -1;
};

QString Size(uint64_t bytes) {
    if (bytes < 10 * 1024) return QStringLiteral("%1 o").arg(bytes);
    if (bytes < 10ull * 1024 * 1024) return QStringLiteral("%1 Kio").arg(bytes / 1024);
    return QStringLiteral("%1 Mio").arg(bytes / (1024 * 1024));
}

QString Progress(const recording::TRecorderStats& s) {
    const int64_t secs = (platform::MonotonicNs() - s.StartNs) / 1'000'000'000;
    return QStringLiteral("%1:%2:%3  %4 échantillons  %5  %6 blocs perdus")
        .arg(secs / 3600, 2, 10, QLatin1Char('0'))
        .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(secs % 60, 2, 10, QLatin1Char('0'))
        .arg(s.Samples)
        .arg(Size(s.Bytes))
        .arg(s.Lost);
}

// Why the recording ended, as the watcher saw it.
enum class End { None, Signal, Duration, WriteFailed };

}  // namespace

OptionTaken TakeRecordOption(const QStringList& arguments, int* i, RecordOptions* o, QString* error) {
    const QString& a = arguments[*i];
    for (const char* option : {"--record", "--duration"}) {
        const QString name = QString::fromLatin1(option);
        QString value;
        if (a == name) {
            if (*i + 1 >= arguments.size()) {
                *error = QStringLiteral("il manque la valeur de %1").arg(name);
                return OptionTaken::Bad;
            }
            value = arguments[++*i];
        } else if (a.startsWith(name + QLatin1Char('='))) {
            value = a.mid(name.size() + 1);
        } else {
            continue;
        }
        if (value.isEmpty()) {
            *error = QStringLiteral("%1 demande une valeur").arg(name);
            return OptionTaken::Bad;
        }
        if (name == QLatin1String("--record")) {
            o->File = value;
        } else {
            bool ok = false;
            const double s = QString(value).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (!ok || !std::isfinite(s) || s <= 0) {
                *error = QStringLiteral("--duration demande un nombre de secondes, pas \"%1\"").arg(value);
                return OptionTaken::Bad;
            }
            o->DurationS = s;
            o->AnyGiven = true;
        }
        return OptionTaken::Taken;
    }
    return OptionTaken::NotMine;
}

bool RecordAsked(const TStartupOptions& options) {
    return !options.Record.File.isEmpty();
}

bool CheckRecordOptions(const TStartupOptions& options, QString* error) {
    const RecordOptions& r = options.Record;
    if (r.File.isEmpty()) {
        if (r.AnyGiven) *error = QStringLiteral("--duration ne sert qu'avec --record");
        return !r.AnyGiven;
    }
    if (!options.Capture.File.isEmpty()) {
        *error = QStringLiteral("--record et --capture ne vont pas ensemble");
        return false;
    }
    if (options.Open) {
        *error = QStringLiteral("--open ne va pas avec --record, qui n'ouvre pas de fenêtre");
        return false;
    }
    if (options.Port.isEmpty()) {
        *error = QStringLiteral("--record demande --port");
        return false;
    }
    int time = 0, volt = 0;
    return ResolveCalibres(options.Capture, &time, &volt, error);
}

QString RecordUsage() {
    return QStringLiteral(
        "  --record FICHIER    ouvre la carte sur PORT et enregistre chaque bloc en CSV dans FICHIER\n"
        "                      (\"-\" : la sortie standard) jusqu'à Ctrl+C, SIGTERM ou la fin de\n"
        "                      --duration ; le fichier est alors fermé entier. --time et --volts\n"
        "                      comme pour --capture. Sur un terminal, une ligne d'avancement.\n"
        "  --duration SECONDES durée de l'enregistrement (défaut : jusqu'à un signal)\n"
        "Codes de sortie de l'enregistrement : ceux de la capture ; 0 aussi après Ctrl+C ou SIGTERM,\n"
        "  6 quand le disque est plein ou qu'une écriture échoue (le fichier reste entier).\n");
}

int RunRecord(const QString& port, const CaptureOptions& calibres, const RecordOptions& o) {
    int time = 0, volt = 0;
    QString error;
    if (!ResolveCalibres(calibres, &time, &volt, &error)) {
        Say(error);
        return kUsageError;
    }
    const Signals stopSignals;  // before any thread is started
    HeadlessLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, true, workers::Set::WithoutControl);
    f.TmpDivItem = time;
    f.VDivItem = volt;
    f.TimeIndex = time;
    f.VoltIndex = volt;
    f.SetPortText(port.toStdString());

    std::atomic<End> end{End::None};
    recording::TRecorder recorder;
    platform::Event watcherDone(platform::Event::Reset::Manual);
    std::atomic<bool> recording{false};
    std::atomic<int64_t> startNs{0};
    const bool progress = isatty(STDERR_FILENO) == 1;
    const int64_t limitNs = o.DurationS ? int64_t(*o.DurationS * 1e9) : -1;
    // Ends the acquisition (the opening included) on a signal, at the end of the duration, or
    // when the writer failed; renews the progress line each second meanwhile.
    std::thread watcher([&] {
        for (;;) {
            platform::Waitable* objects[] = {&watcherDone, &recorder.EndedEvent()};
            uint32_t wait = 1000;
            if (limitNs >= 0 && recording) {
                const int64_t left = startNs + limitNs - platform::MonotonicNs();
                if (left <= 0) {
                    end = End::Duration;
                    break;
                }
                wait = uint32_t(std::clamp<int64_t>(left / 1'000'000 + 1, 1, 1000));
            }
            const uint32_t r = platform::WaitForObjectsOrFd(objects, stopSignals.Fd(), POLLIN, wait);
            if (r == 0) return;
            if (r == 1) {
                end = End::WriteFailed;
                break;
            }
            if (r == 2) {
                end = End::Signal;
                break;
            }
            if (progress && recording) std::fprintf(stderr, "\r\033[K%s", qPrintable(Progress(recorder.Stats())));
        }
        f.Signal(ControlStop);
    });
    const auto finish = [&](int code) {
        watcherDone.Set();
        watcher.join();
        recorder.Stop();
        if (progress && recording) std::fprintf(stderr, "\r\033[K%s\n", qPrintable(Progress(recorder.Stats())));
        workers::StopThreads(f);  // the port let go of as on FERMER
        return code;
    };

    if (!OpenBoard(f)) {
        if (end != End::None) return finish(kCaptureDone);
        const auto boxes = link.Boxes();
        if (!boxes.empty()) {
            Say(QStringLiteral("impossible d'ouvrir le port : %1").arg(QString::fromStdString(boxes.back().Detail)));
            return finish(kPortError);
        }
        Say(QStringLiteral("la carte ne répond pas sur le port %1").arg(port));
        return finish(kBoardError);
    }

    // The file only once the board answers: a failed start leaves no file behind.
    const bool toStdout = o.File == QLatin1String("-");
    int fd = STDOUT_FILENO;
    if (!toStdout) {
        fd = open(QFile::encodeName(o.File).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            Say(QStringLiteral("impossible d'écrire %1 : %2")
                    .arg(o.File, QString::fromStdString(platform::SystemReason(errno))));
            return finish(kFileError);
        }
    }
    recording::TRecorder::Options ro;
    ro.Header = {TARNVALE_VERSION, port.toStdString(), std::chrono::system_clock::now()};
    recorder.Start(*f.Blocks, fd, std::move(ro));
    startNs = recorder.Stats().StartNs;
    recording = true;

    // A failed block ends the acquisition; so does the watcher, through ControlStop.
    const bool boardOk = RunAcquisition(f);
    int code = kCaptureDone;
    if (!boardOk && end == End::None) {
        Say(QStringLiteral("la carte ne répond plus ; le fichier garde ce qui est arrivé"));
        code = kBoardError;
    }
    code = finish(code);
    if (const int err = recorder.Stats().Error; err != 0) {
        Say(QStringLiteral("enregistrement arrêté, impossible d'écrire %1 : %2")
                .arg(toStdout ? QStringLiteral("sur la sortie standard") : o.File,
                     QString::fromStdString(platform::SystemReason(err))));
        code = kFileError;
    }
    if (!toStdout) close(fd);
    return code;
}

}  // namespace app
