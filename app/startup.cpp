#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include "app/bonjour.h"
#include "app/display_check.h"
#include "app/french_texts.h"
#include "app/start_calibres.h"
#include "platform/number_format.h"
#include "window/fenetre.h"
#include "window/remote_actions.h"
#include "window/settings.h"

namespace app {

namespace {

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char c = 1;
    ssize_t r = write(g_signalPipe[1], &c, 1);
    (void)r;
}

// SIGINT and SIGTERM take the same way out as FERMER: through the window thread.
class StopSignals {
public:
    explicit StopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
        notifier_ = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
            char buf[16];
            ssize_t r = read(g_signalPipe[0], buf, sizeof buf);
            (void)r;
            onStop_();
        });
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
    ~StopSignals() {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        delete notifier_;
        for (int& fd : g_signalPipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    void SetOnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }

private:
    std::function<void()> onStop_;
    QSocketNotifier* notifier_ = nullptr;
};

// Qt's own options (-platform, -style, ...) take one dash; ours take two.
bool IsQtOption(const QString& a) {
    return a.startsWith('-') && !a.startsWith(QLatin1String("--")) && a != QLatin1String("-h");
}

}  // namespace

bool ParseStartupOptions(const QStringList& arguments, TStartupOptions* options, QString* error) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--port")) {
            // A value never starts with "--": "--port --capture x.csv" lacks the port.
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--"))) {
                *error = QStringLiteral("il manque la valeur de --port");
                return false;
            }
            options->Port = arguments[++i];
        } else if (a.startsWith(QLatin1String("--port="))) {
            options->Port = a.mid(7);
        } else if (a == QLatin1String("--scpi") || a.startsWith(QLatin1String("--scpi="))) {
            const bool joined = a.startsWith(QLatin1String("--scpi="));
            if (!joined && (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QLatin1String("--")))) {
                *error = QStringLiteral("il manque la valeur de --scpi ([ADRESSE:]PORT)");
                return false;
            }
            std::string why;
            options->Scpi.emplace();
            if (!remote::ParseListenAddress((joined ? a.mid(7) : arguments[++i]).toStdString(), &*options->Scpi, &why)) {
                *error = QStringLiteral("--scpi : ") + QString::fromStdString(why);
                return false;
            }
        } else if (a == QLatin1String("--open")) {
            options->Open = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            options->Help = true;
        } else if (a == QLatin1String("--version")) {
            options->Version = true;
        } else if (const auto taken = TakeCaptureOption(arguments, &i, &options->Capture, error);
                   taken != OptionTaken::NotMine) {
            if (taken == OptionTaken::Bad) return false;
        } else if (const auto taken = TakeRecordOption(arguments, &i, &options->Record, error);
                   taken != OptionTaken::NotMine) {
            if (taken == OptionTaken::Bad) return false;
        } else {
            *error = QStringLiteral("option inconnue : ") + a;
            return false;
        }
    }
    return options->Help || options->Version ||
           (CheckCaptureOptions(*options, error) && CheckRecordOptions(*options, error));
}

QString StartupUsage() {
    return QStringLiteral(
               "Usage : tarnvale [--port PORT] [--open] [--time CALIBRE] [--volts CALIBRE] [--scpi [ADRESSE:]PORT]\n"
               "        tarnvale --port PORT --capture FICHIER.csv [--time CALIBRE] [--volts CALIBRE]\n"
               "                 [--trigger NIVEAU] [--timeout SECONDES]\n"
               "        tarnvale --port PORT --record FICHIER.csv [--time CALIBRE] [--volts CALIBRE]\n"
               "                 [--duration SECONDES] [--record-measures FICHIER.csv [--every SECONDES]]\n"
               "        tarnvale --port PORT --record-measures FICHIER.csv [--every SECONDES]\n"
               "                 [--time CALIBRE] [--volts CALIBRE] [--duration SECONDES]\n"
               "        tarnvale --help | --version\n"
               "Avec la fenêtre :\n"
               "  --port PORT         met PORT dans la boîte du port (COM1, COM2, /dev/ttyUSB0, le port\n"
               "                      d'un simulateur...) ; sans lui, la boîte reprend le dernier port\n"
               "                      ouvert s'il existe encore\n"
               "  --open              ouvre la carte dès que la fenêtre est là, comme un clic sur « Ouvre Com »\n"
               "  --scpi [ADRESSE:]PORT\n"
               "                      pilotage à distance en SCPI sur TCP (pyvisa : TCPIP0::127.0.0.1::5025::SOCKET) ;\n"
               "                      ADRESSE vaut 127.0.0.1 sauf si elle est donnée\n"
               "  --time CALIBRE, --volts CALIBRE\n"
               "                      les calibres de départ (les noms de --capture ci-dessous), choisis\n"
               "                      dans leurs boîtes comme par l'utilisateur, une fois la carte ouverte\n"
               "  Sur l'écran, le clic droit ou Ctrl+S, Ctrl+Maj+S, Ctrl+C, Ctrl+M : la trame en CSV,\n"
               "  l'écran en PNG, l'écran copié, les mesures.\n") +
           CaptureUsage() + RecordUsage();
}

int RunApplication(QApplication& app, const TStartupOptions& options, TStartupHooks hooks) {
    if (!InstallFrenchQtTexts(app))
        std::fputs("tarnvale: Qt's French texts are missing (qt6-translations-l10n); its menus stay English\n", stderr);
    auto observe = [&](const char* step) {
        if (hooks.Observe) hooks.Observe(step);
    };
    if (!hooks.CreateMainWindow) hooks.CreateMainWindow = [] { return new TFenetre(); };
    if (!hooks.ShowException) {
        hooks.ShowException = [](const QString& message) {
            QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), message);
            box.exec();
        };
    }
    platform::UseSystemDecimalSeparator();

    bool stopAsked = false;
    QEventLoop splashLoop;
    StopSignals stopSignals([&] {
        stopAsked = true;
        splashLoop.quit();
    });

    try {
        Privet = new TPrivet(nullptr);
        Privet->show();
        Privet->repaint();
        observe("splash-shown");
        // The splash stays for its time, but the program keeps answering the system meanwhile.
        // A precise timer: a coarse one may end the two seconds up to 5 % early.
        QTimer::singleShot(hooks.SplashMs, Qt::PreciseTimer, &splashLoop, &QEventLoop::quit);
        splashLoop.exec();
        if (stopAsked) {
            delete Privet;
            Privet = nullptr;
            return 0;
        }

        TFenetre* main = hooks.CreateMainWindow();
        observe("main-created");
        Privet->close();
        observe("splash-hidden");

        stopSignals.SetOnStop([main] { main->Button1Click(); });
        if (!options.Port.isEmpty()) main->PortComChoix->setEditText(options.Port);
        else if (const auto port = window::RememberedPort()) main->PortComChoix->setEditText(*port);
        main->show();
        observe("main-shown");
        if (options.Open) QTimer::singleShot(0, main, &TFenetre::Ouvre_ComClick);
        if (options.Scpi) window::StartRemote(*main, *options.Scpi);
        QString unused;
        PickStartCalibres(*main, TimeCalibreNamed(options.Capture.Time, &unused),
                          VoltCalibreNamed(options.Capture.Volts, &unused));
        QApplication::exec();
        observe("loop-ended");
        delete main;
        delete Privet;
        Privet = nullptr;
    } catch (const std::exception& e) {
        hooks.ShowException(QString::fromUtf8(e.what()));
        observe("exception-shown");
    }
    return 0;
}

int TarnvaleMain(int argc, char** argv) {
    // --help, --version and --capture need no display: answered before Qt looks for one.
    if (int code; RunWithoutDisplay(argc, argv, &code)) return code;
    {
        QStringList raw;
        for (int i = 0; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
        TStartupOptions early;
        QString error;
        // Nothing for Qt on the line: an error is ours, and needs no display to be told.
        if (!ParseStartupOptions(raw, &early, &error) && std::none_of(raw.begin() + 1, raw.end(), IsQtOption)) {
            std::fprintf(stderr, "tarnvale : %s\n%s", qPrintable(error), qPrintable(StartupUsage()));
            return 2;
        }
    }
    if (!DisplayFound(argc, argv)) {
        std::fputs(NoDisplayMessage(), stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    // The id of its desktop entry, by which desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tarnvale.Tarnvale"));
    RegisterResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/io.github.tarnvale.Tarnvale.png")));
    TStartupOptions options;
    QString error;
    if (!ParseStartupOptions(QApplication::arguments(), &options, &error)) {
        std::fprintf(stderr, "tarnvale : %s\n%s", qPrintable(error), qPrintable(StartupUsage()));
        return 2;
    }
    TStartupHooks hooks;
    if (qEnvironmentVariableIsSet("TARNVALE_TRACE_STARTUP")) {
        // For tests that drive the real program: each start-up step, with its time.
        hooks.Observe = [](const char* step) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
            std::fprintf(stderr, "startup %s %lld\n", step, static_cast<long long>(ms));
            std::fflush(stderr);
        };
    }
    return RunApplication(app, options, std::move(hooks));
}

}  // namespace app
