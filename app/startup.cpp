#include "app/startup.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include "app/bonjour.h"
#include "app/translation.h"
#include "platform/number_format.h"
#include "window/fenetre.h"
#include "window/settings.h"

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

}  // namespace

bool ParseStartupOptions(const QStringList& arguments, TStartupOptions* options, QString* error) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--port") && i + 1 < arguments.size()) {
            options->Port = arguments[++i];
        } else if (a.startsWith(QLatin1String("--port="))) {
            options->Port = a.mid(7);
        } else if (a == QLatin1String("--open")) {
            options->Open = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            options->Help = true;
        } else if (a == QLatin1String("--version")) {
            options->Version = true;
        } else if (const auto taken = tv::app::TakeCaptureOption(arguments, &i, &options->Capture, error);
                   taken != tv::app::OptionTaken::NotMine) {
            if (taken == tv::app::OptionTaken::Bad) return false;
        } else {
            *error = QStringLiteral("option inconnue : ") + a;
            return false;
        }
    }
    return options->Help || options->Version || tv::app::CheckCaptureOptions(*options, error);
}

QString StartupUsage() {
    return QStringLiteral(
               "Usage : tarnvale [--port PORT] [--open]\n"
               "        tarnvale --port PORT --capture FICHIER.csv [--time CALIBRE] [--volts CALIBRE]\n"
               "                 [--trigger NIVEAU] [--timeout SECONDES]\n"
               "        tarnvale --help | --version\n"
               "Avec la fenêtre :\n"
               "  --port PORT         met PORT dans la boîte du port (COM1, COM2, /dev/ttyUSB0, le port\n"
               "                      d'un simulateur...) ; sans lui, la boîte reprend le dernier port\n"
               "                      ouvert s'il existe encore\n"
               "  --open              ouvre la carte dès que la fenêtre est là, comme un clic sur « Ouvre Com »\n"
               "  Sur l'écran, le clic droit ou Ctrl+S, Ctrl+Maj+S, Ctrl+C, Ctrl+M : la trame en CSV,\n"
               "  l'écran en PNG, l'écran copié, les mesures.\n") +
           tv::app::CaptureUsage();
}

int RunApplication(QApplication& app, const TStartupOptions& options, TStartupHooks hooks) {
    (void)app;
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
    tv::UseSystemDecimalSeparator();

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
        else if (const auto port = tv::window::RememberedPort()) main->PortComChoix->setEditText(*port);
        main->show();
        observe("main-shown");
        if (options.Open) QTimer::singleShot(0, main, &TFenetre::Ouvre_ComClick);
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
    if (int code; tv::app::RunWithoutDisplay(argc, argv, &code)) return code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnvale"));
    tv::app::InstallFrenchTranslation(app);
    TStartupOptions options;
    QString error;
    if (!ParseStartupOptions(QApplication::arguments(), &options, &error)) {
        std::fprintf(stderr, "tarnvale: %s\n%s", qPrintable(error), qPrintable(StartupUsage()));
        return 2;
    }
    if (options.Help) {
        std::fputs(qPrintable(StartupUsage()), stdout);
        return 0;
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
