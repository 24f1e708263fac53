/*
 * Records the board's blocks, their measurements or both as CSV without a window, and reads and
 * checks the options that ask for it. RunRecord opens the board and runs the acquisition on the
 * calling thread, while a recorder writes the blocks and MeasureBlocks, on a thread of its own,
 * turns them into lines for a second writer. A watcher thread turns a signal, the end of the
 * duration or a failed write into ControlStop and leaves the reason in the shared `end`. Once the
 * watcher runs, each return goes through `finish`, which stops the threads in a fixed order.
 */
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
#include "display/frame_measures.h"
#include "instrument/calibres.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"
#include "platform/system_reason.h"
#include "recording/line_writer.h"
#include "recording/measures_csv.h"
#include "recording/recorder.h"
#include "window/measures_log.h"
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
        // Blocking comes before the descriptor is made: a signal that is not blocked would take
        // its default action and end the process instead of waiting to be read. The mask found
        // here is kept for the destructor.
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        fd_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~Signals() {
        // Taken here, so that none is left pending to kill the process once the mask goes.
        signalfd_siginfo info;
        // The descriptor does not block, so the loop ends at the first read that finds no signal
        // waiting.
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

// The unit changes at ten of the next one, so that at least two digits show, and the division
// drops the remainder: 10239 gives "10239 o", 10240 gives "10 Kio".
QString Size(uint64_t bytes) {
    if (bytes < 10 * 1024) return QStringLiteral("%1 o").arg(bytes);
    if (bytes < 10ull * 1024 * 1024) return QStringLiteral("%1 Kio").arg(bytes / 1024);
    return QStringLiteral("%1 Mio").arg(bytes / (1024 * 1024));
}

QString Progress(const recording::TRecorderStats& s) {
    // Whole seconds since the recorder's own start, split below into hours, minutes and seconds:
    // 3725 gives 01:02:05. The hours are not wrapped at 24.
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

// Runs on the measuring thread: measures each block as it comes (each screenful at the rolling
// calibres, one sample a block) and hands the lines to the writer; with `everyNs`, only the
// latest measurements at each interval. Ends when `stop` is set.
void MeasureBlocks(TBlockReader reader, recording::TLineWriter& writer, int64_t startNs, int64_t everyNs,
                   platform::Event& stop) {
    pthread_setname_np(pthread_self(), "mesures");
    std::vector<uint8_t> screenful;
    // No calibre has index -1, so the first block always counts as a change and sets both before
    // they index the tables.
    int time = -1, volt = -1;
    std::optional<display::TimeMeasures> latest;
    int64_t nextNs = startNs + everyNs;
    TBlockRecord b;
    std::string line;
    for (;;) {
        // Takes every block already waiting before going to sleep; the interval lines below then
        // use the newest measurements there are.
        for (;;) {
            const auto t = reader.TryTake(b);
            if (t.Lost > 0) screenful.clear();  // a hole: the screenful is not one piece
            if (!t.Got) break;
            // Samples taken at two calibres cannot be measured together, as the time step and the
            // volts per count differ: a part-filled screenful is dropped at the change.
            if (b.TimeIndex != time || b.VoltIndex != volt) {
                screenful.clear();
                time = b.TimeIndex;
                volt = b.VoltIndex;
            }
            const double dt = kTimeCalibres[size_t(time)].SecondsPerSample();
            const double perCount = kVoltCalibres[size_t(volt)].VoltsPerCount;
            std::optional<display::TimeMeasures> m;
            // A block of several samples is measured by itself. At the rolling calibres one sample
            // comes at a time, and nothing is measured until kScreenWidth of them are gathered;
            // the next screenful then starts from empty, so no sample counts twice.
            if (b.Length > 1) {
                m = display::MeasureCounts(std::span<const uint8_t>(b.Samples, b.Length), dt, perCount);
            } else {
                screenful.push_back(b.Samples[0]);
                if (screenful.size() >= size_t(kScreenWidth)) {
                    m = display::MeasureCounts(screenful, dt, perCount);
                    screenful.clear();
                }
            }
            if (!m) continue;
            if (everyNs > 0) {
                // Each measurement replaces the one before. It is not cleared once written, so an
                // interval in which nothing new came repeats the last values.
                latest = m;
                continue;
            }
            line.clear();
            // The time written is the arrival of the block, in seconds since the start; for a
            // screenful, that of its last sample.
            recording::AppendMeasuresLine(line, window::MeasuresRow(double(b.ArrivalNs - startNs) * 1e-9, *m));
            writer.Append(line);
        }
        uint32_t wait = 1000;
        if (everyNs > 0) {
            int64_t now = platform::MonotonicNs();
            // One line for each interval that has passed, stamped with the interval's own end and
            // not with the time of waking. With 0.5 s intervals and a wake at 1.2 s, the lines are
            // for 0.5 and 1.0 and the next is due at 1.5. Intervals that end before the first
            // measurement get no line, but still move nextNs on.
            for (; now >= nextNs; nextNs += everyNs) {
                if (!latest) continue;
                line.clear();
                recording::AppendMeasuresLine(line, window::MeasuresRow(double(nextNs - startNs) * 1e-9, *latest));
                writer.Append(line);
            }
            // The added millisecond makes up for the division's rounding down, so that the wait
            // does not end just short of the due time: 2.4 ms left gives 3. The clamp also keeps
            // the value within what a uint32_t holds.
            wait = uint32_t(std::clamp<int64_t>((nextNs - now) / 1'000'000 + 1, 1, 1000));
        }
        if (reader.WaitForItem(&stop, wait) == TBlockStream::Wake::Stopped) return;
    }
}

}  // namespace

// Tries each option in turn on the argument at *i. The first that matches decides the result, a
// bad value stops the search with *error set, and NotMine leaves the argument to other readers.
OptionTaken TakeRecordOption(const QStringList& arguments, int* i, RecordOptions* o, QString* error) {
    for (const char* option : {"--record", "--duration", "--record-measures", "--every"}) {
        const QString name = QString::fromLatin1(option);
        QString value;
        if (const auto taken = TakeOptionValue(arguments, i, name, &value, error); taken != OptionTaken::Taken) {
            if (taken == OptionTaken::Bad) return taken;
            continue;
        }
        if (name == QLatin1String("--record")) {
            o->File = value;
        } else if (name == QLatin1String("--record-measures")) {
            o->MeasuresFile = value;
        } else {
            const auto seconds = PositiveSeconds(value);
            if (!seconds) {
                *error = QStringLiteral("%1 demande un nombre de secondes, pas \"%2\"").arg(name, value);
                return OptionTaken::Bad;
            }
            const double s = *seconds;
            if (name == QLatin1String("--every")) {
                o->EveryS = s;
                o->EveryGiven = true;
            } else {
                o->DurationS = s;
                // Only --duration sets this flag; CheckRecordOptions uses it to refuse a duration
                // given with nothing to record.
                o->AnyGiven = true;
            }
        }
        return OptionTaken::Taken;
    }
    return OptionTaken::NotMine;
}

bool RecordAsked(const TStartupOptions& options) {
    return !options.Record.File.isEmpty() || !options.Record.MeasuresFile.isEmpty();
}

// Called for lines that ask for no recording too: those pass, unless --every or --duration was
// given with nothing to apply to. The calibres are resolved here only for the verdict, so that a
// wrong name is told before the board is opened; RunRecord resolves them again for their values.
bool CheckRecordOptions(const TStartupOptions& options, QString* error) {
    const RecordOptions& r = options.Record;
    if (r.EveryGiven && r.MeasuresFile.isEmpty()) {
        *error = QStringLiteral("--every ne sert qu'avec --record-measures");
        return false;
    }
    if (r.File.isEmpty() && r.MeasuresFile.isEmpty()) {
        if (r.AnyGiven) *error = QStringLiteral("--duration ne sert qu'avec --record ou --record-measures");
        return !r.AnyGiven;
    }
    if (r.File == QLatin1String("-") && r.MeasuresFile == QLatin1String("-")) {
        *error = QStringLiteral("--record et --record-measures ne peuvent pas écrire tous deux sur la sortie standard");
        return false;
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
        "  --record-measures FICHIER\n"
        "                      enregistre en CSV les mesures (time_s, frequency_hz, peak_to_peak_v,\n"
        "                      mean_v, rms_v, duty, period_s, min_v, max_v ; vide : pas de valeur)\n"
        "                      de chaque bloc, ou de chaque écran de 500 échantillons aux calibres\n"
        "                      lents ; seul ou avec --record ; \"-\" : la sortie standard\n"
        "  --every SECONDES    une ligne de mesures par intervalle : les dernières valeurs\n"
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
    // Being declared first, it is also destroyed last: the old mask comes back only after the
    // link, the instrument and the writers below are gone.
    const Signals stopSignals;  // before any thread is started
    HeadlessLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, true, workers::Set::WithoutControl);
    // The items picked and the indices in use are set alike, so that no change of calibre is
    // pending at the start.
    f.TmpDivItem = time;
    f.VDivItem = volt;
    f.TimeIndex = time;
    f.VoltIndex = volt;
    f.SetPortText(port.toStdString());

    std::atomic<End> end{End::None};
    recording::TRecorder recorder;
    recording::TLineWriter measuresWriter;
    platform::Event measuringDone(platform::Event::Reset::Manual);
    std::thread measurer;
    const bool recordBlocks = !o.File.isEmpty();
    platform::Event watcherDone(platform::Event::Reset::Manual);
    // Tells the watcher and `finish` that startNs and the recorder's figures may be used. It is
    // set last, once everything has started, so the time spent opening the board does not count in
    // the duration.
    std::atomic<bool> recording{false};
    std::atomic<int64_t> startNs{0};
    const bool progress = isatty(STDERR_FILENO) == 1;
    // -1 means no limit, which is why the watcher tests for >= 0; 2.5 s gives 2500000000.
    const int64_t limitNs = o.DurationS ? int64_t(*o.DurationS * 1e9) : -1;
    // Ends the acquisition (the opening included) on a signal, at the end of the duration, or
    // when the writer failed; renews the progress line each second meanwhile.
    std::thread watcher([&] {
        for (;;) {
            platform::Waitable* objects[] = {&watcherDone, &recorder.EndedEvent(), &measuresWriter.EndedEvent()};
            uint32_t wait = 1000;
            if (limitNs >= 0 && recording) {
                const int64_t left = startNs + limitNs - platform::MonotonicNs();
                if (left <= 0) {
                    end = End::Duration;
                    break;
                }
                wait = uint32_t(std::clamp<int64_t>(left / 1'000'000 + 1, 1, 1000));
            }
            // The result follows the order of `objects`: 0 is watcherDone, 1 and 2 the two
            // writers, and 3, one past the array, the signal descriptor. Anything else, such as
            // the wait running out, goes on to the progress line. Adding an object shifts these
            // numbers.
            const uint32_t r = platform::WaitForObjectsOrFd(objects, stopSignals.Fd(), POLLIN, wait);
            // `finish` asked for this end, so there is nothing left to stop and `end` keeps its
            // value.
            if (r == 0) return;
            if (r == 1 || r == 2) {
                end = End::WriteFailed;
                break;
            }
            if (r == 3) {
                end = End::Signal;
                break;
            }
            // The carriage return and the erase code rewrite the same terminal line. Its figures
            // are the recorder's, so there is none when only measurements are recorded.
            if (progress && recording && recordBlocks) std::fprintf(stderr, "\r\033[K%s", qPrintable(Progress(recorder.Stats())));
        }
        // `end` is written before this signal, so that the calling thread finds the reason there
        // when the acquisition returns.
        f.Signal(ControlStop);
    });
    // The order matters. The watcher goes first, so that it cannot take the writers' ends below
    // for failures; the measuring thread is joined before its writer is stopped, as it appends to
    // it; the instrument's threads, whose blocks are read by the others, go last. A return that
    // skipped this would destroy a joinable std::thread, which ends the process.
    const auto finish = [&](int code) {
        watcherDone.Set();
        watcher.join();
        recorder.Stop();
        measuringDone.Set();
        if (measurer.joinable()) measurer.join();
        measuresWriter.Stop();
        if (progress && recording && recordBlocks) std::fprintf(stderr, "\r\033[K%s\n", qPrintable(Progress(recorder.Stats())));
        workers::StopThreads(f);  // the port let go of as on FERMER
        return code;
    };

    if (!OpenBoard(f)) {
        // The opening was cut short on request, which is a normal end: no message, and the code of
        // a finished capture.
        if (end != End::None) return finish(kCaptureDone);
        const auto boxes = link.Boxes();
        if (!boxes.empty()) {
            Say(QStringLiteral("impossible d'ouvrir le port : %1").arg(QString::fromStdString(boxes.back().Detail)));
            return finish(kPortError);
        }
        Say(QStringLiteral("la carte ne répond pas sur le port %1").arg(port));
        return finish(kBoardError);
    }

    // The files only once the board answers: a failed start leaves no file behind.
    const auto openFile = [](const QString& file) {
        // -1 stands both for "no file asked" and for a failed open, so the callers also look at
        // the name before they treat it as an error.
        if (file.isEmpty()) return -1;
        if (file == QLatin1String("-")) return int(STDOUT_FILENO);
        // A file that exists already is emptied.
        const int fd = open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            Say(QStringLiteral("impossible d'écrire %1 : %2")
                    .arg(file, QString::fromStdString(platform::SystemReason(errno))));
        return fd;
    };
    const bool toStdout = o.File == QLatin1String("-");
    const bool measuresToStdout = o.MeasuresFile == QLatin1String("-");
    const int fd = openFile(o.File);
    if (recordBlocks && fd < 0) return finish(kFileError);
    const int measuresFd = openFile(o.MeasuresFile);
    if (!o.MeasuresFile.isEmpty() && measuresFd < 0) {
        // No writer has been started on this descriptor yet, so it is closed here, before
        // `finish`.
        if (fd >= 0 && !toStdout) close(fd);
        return finish(kFileError);
    }
    // One header serves both files, so they carry the same date.
    const recording::TRecordingHeader header{TARNVALE_VERSION, port.toStdString(), std::chrono::system_clock::now()};
    startNs = platform::MonotonicNs();
    if (recordBlocks) {
        recording::TRecorder::Options ro;
        ro.Header = header;
        recorder.Start(*f.Blocks, fd, std::move(ro));
        // The recorder's own start replaces the one taken above, so that the measurements' times,
        // the duration and the progress all count from the same instant. The value above stays
        // when only measurements are recorded.
        startNs = recorder.Stats().StartNs;
    }
    if (measuresFd >= 0) {
        TBlockReader reader = f.Blocks->Attach();
        if (!reader.Attached()) {
            Say(QStringLiteral("plus de place pour lire les blocs"));
            if (!toStdout && fd >= 0) close(fd);
            if (!measuresToStdout) close(measuresFd);
            return finish(kFileError);
        }
        measuresWriter.Start(measuresFd, recording::MeasuresCsvHeader(header), {});
        // 0 asks MeasureBlocks for a line per block or screenful; 0.5 s gives 500000000.
        const int64_t everyNs = o.EveryS ? int64_t(*o.EveryS * 1e9) : 0;
        // The reader and everyNs belong to this block, which ends while the thread runs, so the
        // thread gets its own; the rest is held by reference and lives until `finish` joins it.
        // `mutable` is what lets the reader be moved on.
        measurer = std::thread([&, r = std::move(reader), everyNs]() mutable {
            MeasureBlocks(std::move(r), measuresWriter, startNs, everyNs, measuringDone);
        });
    }
    recording = true;

    // A failed block ends the acquisition; so does the watcher, through ControlStop.
    const bool boardOk = RunAcquisition(f);
    int code = kCaptureDone;
    // A false result is the board's failure only if the watcher had not asked for the end;
    // otherwise `end` already says why.
    if (!boardOk && end == End::None) {
        Say(QStringLiteral("la carte ne répond plus ; le fichier garde ce qui est arrivé"));
        code = kBoardError;
    }
    code = finish(code);
    // Called after `finish`, when the writers have stopped and their errors are final. A write
    // error takes the place of the code so far, a board failure included.
    const auto failed = [&](int err, bool out, const QString& file) {
        if (err == 0) return;
        Say(QStringLiteral("enregistrement arrêté, impossible d'écrire %1 : %2")
                .arg(out ? QStringLiteral("sur la sortie standard") : file,
                     QString::fromStdString(platform::SystemReason(err))));
        code = kFileError;
    };
    failed(recorder.Stats().Error, toStdout, o.File);
    failed(measuresWriter.Error(), measuresToStdout, o.MeasuresFile);
    // The descriptors stay open until both writers have stopped; standard output is not this
    // function's to close.
    if (fd >= 0 && !toStdout) close(fd);
    if (measuresFd >= 0 && !measuresToStdout) close(measuresFd);
    return code;
}

}  // namespace app
