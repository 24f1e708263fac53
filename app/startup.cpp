#include "app/startup.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string_view>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include "app/bonjour.h"
#include "app/display_check.h"
#include "app/french_texts.h"
#include "app/start_calibres.h"
#include "headless/annotate_mode.h"
#include "headless/calibre_names.h"
#include "headless/convert_mode.h"
#include "headless/modes.h"
#include "headless/runner.h"
#include "headless/trigger_choice.h"
#include "platform/number_format.h"
#include "window/fenetre.h"
#include "window/remote_actions.h"
#include "window/settings.h"
#include "window/trigger_actions.h"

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

// --trigger-mode, --trigger-slope, --trigger-position, --trigger-level: through the menu's entry
// points, as a pick of the user's. The level is the bar's position at the voltage calibre the
// window starts at (--volts), which the board gets only once open: the bar is set to it directly.
void ApplyStartTrigger(TFenetre& w, const headless::TCommandLine& line) {
    display::TriggerChoice choice;
    QString unused;
    window::TriggerActions* triggers = window::TriggersOf(w);
    if (!triggers || !headless::TriggerChoiceOf(line, &choice, &unused)) return;  // checked with the line
    const auto bar = headless::StartTriggerBar(line);
    choice.LevelVolts.reset();
    std::string why;
    triggers->Apply(choice, why);
    if (bar) w.ScrollBar_Trigger->setValue(*bar);
}

}  // namespace

bool ParseStartupOptions(const QStringList& arguments, TStartupOptions* options, QString* error) {
    headless::TCommandLine& line = options->Line;
    line = {};
    if (!headless::Parse(arguments, &line, error)) return false;
    options->Port = line.Value("--port");
    options->Open = line.Has("--open");
    options->Help = line.Has("--help") || line.Has("-h");
    options->Version = line.Has("--version");
    options->Time = line.Value("--time");
    options->Volts = line.Value("--volts");
    if (line.Has("--scpi")) {
        std::string why;
        options->Scpi.emplace();
        if (!remote::ParseListenAddress(line.Value("--scpi").toStdString(), &*options->Scpi, &why)) {
            *error = QStringLiteral("--scpi : ") + QString::fromStdString(why);
            return false;
        }
    }
    return options->Help || options->Version || headless::Check(line, error);
}

QString StartupUsage() {
    return headless::Usage();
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
        PickStartCalibres(*main, headless::TimeCalibreNamed(options.Time, &unused),
                          headless::VoltCalibreNamed(options.Volts, &unused));
        ApplyStartTrigger(*main, options.Line);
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

namespace {

// The command line without Qt's own one-dash options (QGuiApplication's and QApplication's):
// only a window's application takes them off, and without a display none is made.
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

}  // namespace

bool RunWithoutDisplay(int argc, char** argv, int* exitCode) {
    // --help, --version, and every option that serves no window (a mode's, so that one given
    // without its mode is told off even where there is no display).
    bool wanted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        for (const headless::OptionSpec& o : headless::Options()) {
            const std::string_view name = o.Name;
            const bool noWindow = std::string_view(o.Serves).find("window") == std::string_view::npos;
            if (noWindow && (a == name || (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=')))
                wanted = true;
        }
    }
    if (!wanted) return false;
    QCoreApplication app(argc, argv);
    TStartupOptions options;
    QString error;
    if (!ParseStartupOptions(WithoutQtOptions(QCoreApplication::arguments()), &options, &error)) {
        std::fprintf(stderr, "tarnvale : %s\n(tarnvale --help : toutes les options)\n", qPrintable(error));
        *exitCode = headless::kUsageError;
    } else if (options.Help) {
        std::fputs(qPrintable(StartupUsage()), stdout);
        *exitCode = 0;
    } else if (options.Version) {
        std::printf("tarnvale %s\n", TARNVALE_VERSION);
        *exitCode = 0;
    } else if (options.Line.Has("--convert")) {
        *exitCode = headless::RunConvert(options.Line);
    } else if (options.Line.Has("--annotate")) {
        *exitCode = headless::RunAnnotate(options.Line);
    } else if (headless::AsksForAMode(options.Line)) {
        *exitCode = headless::RunModes(options.Line);
    } else {
        return false;  // what looked like ours was a value of Qt's: the window's command line
    }
    return true;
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
