#include "app/capture.h"

#include <atomic>
#include <clocale>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <locale.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include "acquisition/controller.h"
#include "acquisition/protocol.h"
#include "app/headless_link.h"
#include "app/record.h"
#include "app/startup.h"
#include "display/frame_csv.h"
#include "instrument/board_bytes.h"
#include "instrument/instrument.h"
#include "platform/whole_file.h"
#include "workers/workers.h"

namespace app {

namespace {

constexpr const char* kDefaultTime = "0.5 ms";
constexpr const char* kDefaultVolts = "5 V";
constexpr double kDefaultTimeoutS = 10.0;
// A request at a slow calibre waits for three answers (two echoes and the sample). Behind a USB
// adapter with a latency timer each comes up to 16 ms late (its default; the driver may refuse
// the low-latency mode), and a busy machine adds to that: the default time-out allows 30 ms.
constexpr double kAnswerAllowanceS = 0.030;
constexpr int kAnswersPerSlowRequest = 3;
// As the window's acquisition: the slowest whole block ("50 ms") takes about a second.
constexpr uint32_t kBlockReadLimitMs = 3000;

// "0.5 ms", "0.5ms", "0,5 MS" are one name: spaces, case and the decimal comma do not count.
QString Normalised(const QString& name) {
    QString n = name.toLower();
    n.remove(QLatin1Char(' '));
    n.replace(QLatin1Char(','), QLatin1Char('.'));
    return n;
}

template <size_t N>
int IndexOf(const QString& name, const std::array<const char*, N>& items) {
    for (size_t i = 0; i < N; ++i)
        if (Normalised(QString::fromUtf8(items[i])) == Normalised(name)) return int(i);
    return -1;
}

template <size_t N>
QString Listed(const std::array<const char*, N>& items) {
    QStringList names;
    for (const char* item : items) names << QStringLiteral("\"%1\"").arg(QString::fromUtf8(item));
    return names.join(QStringLiteral(", "));
}

// Volts, with an optional unit: "0.5", "-1,2", "0.5 V", "500 mV". Units as written: "mV" is
// milli, "MV" or "v" no unit of ours. Nothing when it is no number; a number too small for a
// double is 0 V, one too big is infinite (and off the screen).
std::optional<double> Volts(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char(' '));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    double scale = 1.0;
    if (t.endsWith(QLatin1String("mV"))) {
        scale = 1e-3;
        t.chop(2);
    } else if (t.endsWith(QLatin1Char('V'))) {
        t.chop(1);
    }
    const std::string number = t.toStdString();
    if (number.empty() || !(std::isdigit(static_cast<unsigned char>(number.back())) || number.back() == '.'))
        return std::nullopt;  // no "inf", "nan", nor a hexadecimal number
    // The C locale's '.', whatever the user's language.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    const double v = strtod_l(number.c_str(), &end, c);
    if (end != number.c_str() + number.size() || std::isnan(v)) return std::nullopt;
    return v * scale;
}

// The names of `items`, quoted and separated by commas, in lines of at most `width`
// characters, all but the first indented by `indent`.
template <size_t N>
QString Wrapped(const std::array<const char*, N>& items, int indent, int width) {
    QString out, line;
    for (size_t i = 0; i < N; ++i) {
        const QString word = QStringLiteral("\"%1\"").arg(QString::fromUtf8(items[i])) + (i + 1 < N ? "," : "");
        if (!line.isEmpty() && line.size() + 1 + word.size() > width - indent) {
            out += line + QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    return out + line;
}

}  // namespace

std::optional<int> TimeCalibreNamed(const QString& name, QString* error) {
    const int item = IndexOf(name, kTimeCalibreItems);
    if (item >= 0) return item;
    *error = QStringLiteral("pas de calibre de temps \"%1\" ; les calibres : %2").arg(name, Listed(kTimeCalibreItems));
    return std::nullopt;
}

std::optional<int> VoltCalibreNamed(const QString& name, QString* error) {
    const int item = IndexOf(name, kVoltCalibreItems);
    if (item >= 0) return item;
    *error = QStringLiteral("pas de calibre de tension \"%1\" ; les calibres : %2").arg(name, Listed(kVoltCalibreItems));
    return std::nullopt;
}

namespace {

QString Fixed(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

// What the capture was asked for, checked and resolved.
struct Plan {
    int Time = 0, Volt = 0;
    std::optional<int> TriggerPosition;  // of the trigger scroll bar
    double TimeoutS = kDefaultTimeoutS;
};

bool MakePlan(const CaptureOptions& o, Plan* plan, QString* error) {
    const QString time = o.Time.isEmpty() ? QString::fromUtf8(kDefaultTime) : o.Time;
    const QString volts = o.Volts.isEmpty() ? QString::fromUtf8(kDefaultVolts) : o.Volts;
    const auto timeItem = TimeCalibreNamed(time, error);
    if (!timeItem) return false;
    const auto voltItem = VoltCalibreNamed(volts, error);
    if (!voltItem) return false;
    plan->Time = *timeItem;
    plan->Volt = *voltItem;
    const TTimeCalibre& t = kTimeCalibres[size_t(plan->Time)];
    const double perCount = kVoltCalibres[size_t(plan->Volt)].VoltsPerCount;
    if (!o.Trigger.isEmpty()) {
        if (t.BlockLength != board::kFrameSamples) {
            *error = QStringLiteral("--trigger ne va qu'avec un calibre de temps de %1 à %2, pas avec \"%3\"")
                         .arg(QString::fromUtf8(kTimeCalibreItems.front()), QString::fromUtf8(kTimeCalibreItems[8]),
                              QString::fromUtf8(kTimeCalibreItems[size_t(plan->Time)]));
            return false;
        }
        const auto level = Volts(o.Trigger);
        if (!level) {
            *error = QStringLiteral("--trigger demande un niveau en volts (\"0.5\", \"-1.2 V\", \"300 mV\"), pas \"%1\"")
                         .arg(o.Trigger);
            return false;
        }
        // The levels the trigger scroll bar can set: counts 1..255 (0 V is the count 128).
        const double lowest = (1 - 128) * perCount, highest = (255 - 128) * perCount;
        if (*level < lowest - perCount / 2 || *level > highest + perCount / 2) {
            *error = QStringLiteral("niveau de déclenchement \"%1\" impossible au calibre %2 : de %3 V à %4 V")
                         .arg(o.Trigger, QString::fromUtf8(kVoltCalibreItems[size_t(plan->Volt)]), Fixed(lowest, 2),
                              Fixed(highest, 2));
            return false;
        }
        const int count = std::clamp(int(std::lround(128 + *level / perCount)), 1, 255);
        plan->TriggerPosition = 256 - count;
    }
    if (o.TimeoutS) {
        plan->TimeoutS = *o.TimeoutS;
    } else if (t.BlockLength != board::kFrameSamples) {
        // A slow calibre fills the screen one request, one sample, at a time.
        plan->TimeoutS += display::kShownSamples * (t.SecondsPerSample() + kAnswersPerSlowRequest * kAnswerAllowanceS);
    }
    return true;
}

void Say(const QString& message) {
    std::fprintf(stderr, "tarnvale : %s\n", qPrintable(message));
}

// Ends every wait of the protocol once the time is up, unless told first that all is done.
class Deadline {
public:
    Deadline(TInstrument& f, double seconds)
        : thread_([this, &f, ms = uint32_t(std::min(seconds * 1000.0, 4.0e9))] {
              if (platform::WaitForSingle(done_, ms) == platform::kWaitTimeout) {
                  passed_ = true;
                  f.Signal(ControlStop);
              }
          }) {}
    ~Deadline() {
        done_.Set();
        thread_.join();
    }
    bool Passed() const { return passed_; }

private:
    platform::Event done_{platform::Event::Reset::Manual};
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

// SIGINT and SIGTERM end the capture as FERMER ends the window: the stop wakes every wait, and
// the stop sequence stops the workers and closes the port (its exclusive flag cleared). A
// second signal, should the stop itself hang, ends the program at once.
class SignalStop {
public:
    explicit SignalStop(TInstrument& f) : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), done_(eventfd(0, EFD_CLOEXEC)) {
        g_caught = 0;
        g_wakeFd = wake_;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
        thread_ = std::thread([this, &f] {
            pollfd fds[] = {{wake_, POLLIN, 0}, {done_, POLLIN, 0}};
            while (poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            if (fds[0].revents & POLLIN) f.Signal(ControlStop);
        });
    }
    ~SignalStop() {
        const uint64_t one = 1;
        ssize_t w = write(done_, &one, sizeof one);
        (void)w;
        thread_.join();
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        g_wakeFd = -1;
        close(wake_);
        close(done_);
    }
    // The signal that asked for the stop; 0 while none has.
    static int Caught() { return g_caught; }

private:
    static void OnSignal(int sig) {
        g_caught = sig;
        const uint64_t one = 1;
        ssize_t w = write(g_wakeFd, &one, sizeof one);
        (void)w;
    }
    // Lock-free, so that the handler may touch them.
    static inline std::atomic<int> g_caught{0};
    static inline std::atomic<int> g_wakeFd{-1};

    int wake_, done_;
    struct sigaction oldInt_ {}, oldTerm_ {};
    std::thread thread_;
};

// How a capture ended by a signal is told: 128 and the signal's number, as a shell tells a
// program ended by it (130 for SIGINT, 143 for SIGTERM).
int Interrupted() {
    Say(QStringLiteral("capture interrompue par %1 : aucun fichier écrit")
            .arg(QString::fromLatin1(SignalStop::Caught() == SIGINT ? "SIGINT" : "SIGTERM")));
    return 128 + SignalStop::Caught();
}

int Capture(TInstrument& f, const HeadlessLink& link, const Deadline& deadline, const QString& port,
            const Plan& plan, const CaptureOptions& o) {
    const QString limit = QStringLiteral("%1 s").arg(plan.TimeoutS);
    const auto failed = [&](const QString& what) {
        if (SignalStop::Caught()) return Interrupted();
        if (deadline.Passed()) {
            Say(QStringLiteral("délai de %1 dépassé : %2").arg(limit, what));
            return int(kTimedOut);
        }
        Say(what);
        return int(kBoardError);
    };
    if (!OpenBoard(f)) {
        const auto boxes = link.Boxes();
        if (!boxes.empty() && !deadline.Passed() && !SignalStop::Caught()) {
            Say(QStringLiteral("impossible d'ouvrir le port : %1").arg(QString::fromStdString(boxes.back().Detail)));
            return kPortError;
        }
        return failed(QStringLiteral("la carte ne répond pas sur le port %1").arg(port));
    }
    const TTimeCalibre& t = f.TimeCalibre();
    const bool rolling = t.BlockLength != board::kFrameSamples;
    if (plan.TriggerPosition) {
        f.TriggerPosition = *plan.TriggerPosition;
        f.TriggerArmed = 1;
        f.ReadTimeout = platform::kInfinite;  // a trigger waits for the signal, up to the deadline
        bool armed = false;
        switch (RequestTriggeredFrame(f, &armed)) {
            case acquisition::TTriggeredEnd::Frame:
                acquisition::CopyBlock(f, 0, board::kFrameSamples, true);
                break;
            case acquisition::TTriggeredEnd::Stopped:
                if (SignalStop::Caught()) return Interrupted();
                // Stopped by the deadline: before the board took the whole request, the board
                // is silent; after it, the signal never crossed the level.
                if (!armed) {
                    Say(QStringLiteral("la carte ne répond pas à la demande de déclenchement (délai de %1 dépassé)")
                            .arg(limit));
                    return kBoardError;
                }
                Say(QStringLiteral("délai de %1 dépassé : le signal n'a pas monté à travers le niveau %2 V")
                        .arg(limit, Fixed((board::TriggerLevelByte(*plan.TriggerPosition) - 128) *
                                              f.VoltCalibre().VoltsPerCount,
                                          3)));
                return kTimedOut;
            default:
                return failed(QStringLiteral("erreur pendant la communication avec la carte"));
        }
    } else {
        f.ReadTimeout = kBlockReadLimitMs;
        // A whole block fills the frame; the slow calibres take one sample a block, as many as
        // the screen has columns, in time order.
        const int blocks = rolling ? display::kShownSamples : 1;
        for (int p = 0; p < blocks; p += 1) {
            if (!RequestBlock(f, t.BlockLength)) {
                if (!rolling) return failed(QStringLiteral("la carte ne répond plus"));
                const QString got = QStringLiteral("%1 échantillons sur %2").arg(p).arg(blocks);
                if (deadline.Passed() && !SignalStop::Caught()) return failed(got);
                return failed(QStringLiteral("la carte ne répond plus après %1").arg(got));
            }
            acquisition::CopyBlock(f, p, t.BlockLength);
        }
    }
    auto frame = display::TakeSnapshot(f);
    if (!frame) return failed(QStringLiteral("la trame est perdue"));
    if (rolling) frame->First = 0;
    const std::string text = display::FrameCsv(*frame);
    if (o.File == QLatin1String("-")) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            Say(QStringLiteral("impossible d'écrire sur la sortie standard"));
            return kFileError;
        }
        return kCaptureDone;
    }
    std::string reason;
    if (!platform::WriteWholeFile(QFile::encodeName(o.File).toStdString(), text, &reason)) {
        Say(QStringLiteral("impossible d'écrire %1 : %2").arg(o.File, QString::fromStdString(reason)));
        return kFileError;
    }
    return kCaptureDone;
}

}  // namespace

bool ResolveCalibres(const CaptureOptions& o, int* time, int* volt, QString* error) {
    Plan plan;
    if (!MakePlan(o, &plan, error)) return false;
    *time = plan.Time;
    *volt = plan.Volt;
    return true;
}

OptionTaken TakeOptionValue(const QStringList& arguments, int* i, const QString& name, QString* value, QString* error) {
    const QString& a = arguments[*i];
    if (a == name) {
        if (*i + 1 >= arguments.size() || arguments[*i + 1].startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("il manque la valeur de %1").arg(name);
            return OptionTaken::Bad;
        }
        *value = arguments[++*i];
    } else if (a.startsWith(name + QLatin1Char('='))) {
        *value = a.mid(name.size() + 1);
    } else {
        return OptionTaken::NotMine;
    }
    if (value->isEmpty()) {
        *error = QStringLiteral("%1 demande une valeur").arg(name);
        return OptionTaken::Bad;
    }
    return OptionTaken::Taken;
}

std::optional<double> PositiveSeconds(const QString& text) {
    bool ok = false;
    const double s = Normalised(text).toDouble(&ok);
    if (!ok || !std::isfinite(s) || s <= 0) return std::nullopt;
    return s;
}

OptionTaken TakeCaptureOption(const QStringList& arguments, int* i, CaptureOptions* o, QString* error) {
    static const struct {
        const char* Name;
        QString CaptureOptions::*Field;
    } kValued[] = {{"--capture", &CaptureOptions::File},
                   {"--time", &CaptureOptions::Time},
                   {"--volts", &CaptureOptions::Volts},
                   {"--trigger", &CaptureOptions::Trigger},
                   {"--timeout", nullptr}};
    for (const auto& option : kValued) {
        const QString name = QString::fromLatin1(option.Name);
        QString value;
        if (const auto taken = TakeOptionValue(arguments, i, name, &value, error); taken != OptionTaken::Taken) {
            if (taken == OptionTaken::Bad) return taken;
            continue;
        }
        if (option.Field) {
            o->*(option.Field) = value;
        } else {
            o->TimeoutS = PositiveSeconds(value);
            if (!o->TimeoutS) {
                *error = QStringLiteral("--timeout demande un nombre de secondes, pas \"%1\"").arg(value);
                return OptionTaken::Bad;
            }
        }
        return OptionTaken::Taken;
    }
    return OptionTaken::NotMine;
}

bool CheckCaptureOptions(const TStartupOptions& options, QString* error) {
    const CaptureOptions& c = options.Capture;
    if (c.File.isEmpty() && RecordAsked(options)) {
        // --time and --volts serve the recording too.
        if (c.Trigger.isEmpty() && !c.TimeoutS) return true;
        *error = QStringLiteral("--trigger et --timeout ne vont pas avec --record");
        return false;
    }
    if (c.File.isEmpty()) {
        // --time and --volts without it are the window's start calibres.
        if (!c.Trigger.isEmpty() || c.TimeoutS) {
            *error = QStringLiteral("--trigger et --timeout ne servent qu'avec --capture");
            return false;
        }
        return (c.Time.isEmpty() || TimeCalibreNamed(c.Time, error)) &&
               (c.Volts.isEmpty() || VoltCalibreNamed(c.Volts, error));
    }
    if (options.Open) {
        *error = QStringLiteral("--open ne va pas avec --capture, qui n'ouvre pas de fenêtre");
        return false;
    }
    if (options.Port.isEmpty()) {
        *error = QStringLiteral("--capture demande --port");
        return false;
    }
    Plan plan;
    return MakePlan(c, &plan, error);
}

QString CaptureUsage() {
    return QStringLiteral(
               "Sans fenêtre ni écran :\n"
               "  --capture FICHIER   ouvre la carte sur PORT, prend un bloc (ou, avec --trigger, une\n"
               "                      trame déclenchée), l'écrit en CSV dans FICHIER (\"-\" : la sortie\n"
               "                      standard), comme « Enregistrer la trame (CSV)… », et s'arrête.\n"
               "                      Aux calibres lents (100 ms à 10 s), 500 blocs d'un échantillon.\n"
               "  --time CALIBRE      calibre de temps, comme dans « Calibre de Temps » (défaut : %1) :\n"
               "                      %2\n"
               "  --volts CALIBRE     calibre de tension (défaut : %3) :\n"
               "                      %4\n"
               "  --trigger NIVEAU    attend que le signal monte à travers NIVEAU volts (\"0.5\", \"-1.2 V\",\n"
               "                      \"300 mV\") ; calibres de temps de 0.15 ms à 50 ms seulement\n"
               "  --timeout SECONDES  limite de toute la capture (défaut : 10 ; aux calibres lents, plus\n"
               "                      500 demandes, chacune avec son échantillon et 90 ms pour ses trois\n"
               "                      réponses derrière un adaptateur USB lent)\n"
               "  FICHIER peut être un périphérique, un tube ou /dev/stdout (écrits tels quels) ou un lien\n"
               "  symbolique (le fichier pointé est remplacé) ; un fichier en lecture seule est refusé.\n"
               "Codes de sortie de la capture : 0 fait, 2 commande incorrecte, 3 port absent, occupé ou\n"
               "  qui n'est pas un port série, 4 la carte ne répond pas, 5 délai dépassé, 6 fichier\n"
               "  impossible à écrire (dit avant la mesure), 130 arrêtée par SIGINT (Ctrl+C), 143 arrêtée\n"
               "  par SIGTERM : le port est rendu comme par FERMER, et aucun fichier n'est écrit.\n")
        .arg(QString::fromUtf8(kDefaultTime), Wrapped(kTimeCalibreItems, 22, 92),
             QString::fromUtf8(kDefaultVolts), Wrapped(kVoltCalibreItems, 22, 92));
}

int RunCapture(const QString& port, const CaptureOptions& o) {
    Plan plan;
    QString error;
    if (!MakePlan(o, &plan, &error)) {
        Say(error);
        return kUsageError;
    }
    // A name that cannot be written is told now, not after the whole acquisition.
    if (std::string reason; o.File != QLatin1String("-") &&
                            !platform::CanWriteWholeFile(QFile::encodeName(o.File).toStdString(), &reason)) {
        Say(QStringLiteral("impossible d'écrire %1 : %2").arg(o.File, QString::fromStdString(reason)));
        return kFileError;
    }
    HeadlessLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, true, workers::Set::WithoutControl);
    f.TmpDivItem = plan.Time;
    f.VDivItem = plan.Volt;
    f.TimeIndex = plan.Time;
    f.VoltIndex = plan.Volt;
    f.SetPortText(port.toStdString());
    const SignalStop signalStop(f);
    int code;
    {
        const Deadline deadline(f, plan.TimeoutS);
        code = Capture(f, link, deadline, port, plan, o);
    }
    // The stop sequence, as FERMER's: the port is closed and its exclusive flag cleared.
    workers::StopThreads(f);
    return code;
}

// The command line without Qt's own one-dash options (QGuiApplication's and QApplication's):
// only a window's application takes them off, and here none is made.
QStringList WithoutQtOptions(const QStringList& arguments) {
    static const QStringList kValued = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                        "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display",
                                        "name", "style", "stylesheet", "visual", "ncols", "cmap", "im", "inputstyle"};
    static const QStringList kAlone = {"reverse", "testability", "nograb", "dograb", "sync", "widgetcount",
                                       "qmljsdebugger"};
    QStringList kept;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (i > 0 && a.startsWith(QLatin1Char('-')) && !a.startsWith(QLatin1String("--"))) {
            const QString name = a.mid(1).section(QLatin1Char('='), 0, 0);
            if (kValued.contains(name)) {
                if (!a.contains(QLatin1Char('='))) ++i;  // its value follows
                continue;
            }
            if (kAlone.contains(name)) continue;
        }
        kept << a;
    }
    return kept;
}

bool RunWithoutDisplay(int argc, char** argv, int* exitCode) {
    bool wanted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // The capture's own options too, so that one given without --capture is told off
        // even where there is no display (--time and --volts also start the window).
        for (const char* option : {"--help", "-h", "--version", "--capture", "--trigger", "--timeout", "--record",
                                   "--duration", "--record-measures", "--every"})
            wanted = wanted || a == option || (a.starts_with(option) && a.size() > std::strlen(option) &&
                                               a[std::strlen(option)] == '=');
    }
    if (!wanted) return false;
    QCoreApplication app(argc, argv);
    TStartupOptions options;
    QString error;
    if (!ParseStartupOptions(WithoutQtOptions(QCoreApplication::arguments()), &options, &error)) {
        std::fprintf(stderr, "tarnvale : %s\n(tarnvale --help : toutes les options)\n", qPrintable(error));
        *exitCode = kUsageError;
    } else if (options.Help) {
        std::fputs(qPrintable(StartupUsage()), stdout);
        *exitCode = 0;
    } else if (options.Version) {
        std::printf("tarnvale %s\n", TARNVALE_VERSION);
        *exitCode = 0;
    } else if (RecordAsked(options)) {
        *exitCode = RunRecord(options.Port, options.Capture, options.Record);
    } else if (options.Capture.File.isEmpty()) {
        return false;  // what looked like ours was a value of Qt's: the window's command line
    } else {
        *exitCode = RunCapture(options.Port, options.Capture);
    }
    return true;
}

}  // namespace app
