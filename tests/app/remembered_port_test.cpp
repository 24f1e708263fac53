// At start-up the port box takes the last port that opened, when it is still there; --port
// wins over it; nothing else of the start state changes.
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "tests/support/temp_folder.h"
#include "window/fenetre.h"
#include "window/settings.h"

namespace fs = std::filesystem;

namespace {

// The port box's text and the calibres as the window first shows itself.
struct Shown {
    QString Port;
    // Both indices stay -1 until the main window is observed, so a run that never shows it can't
    // pass for the start state.
    int Time = -1, Volt = -1;
};

// Runs the whole application once and returns what its window held at the "main-shown" step,
// before the posted close takes effect.
Shown StartWith(const app::TStartupOptions& options) {
    Shown shown;
    TFenetre* created = nullptr;
    app::TStartupHooks hooks;
    hooks.SplashMs = 10;
    hooks.CreateMainWindow = [&] {
        created = new TFenetre();
        // The zero timer waits for the event loop, so the close comes after the window is shown;
        // without it nothing here would end the run.
        QTimer::singleShot(0, created, &TFenetre::Button1Click);
        return created;
    };
    hooks.ShowException = [](const QString& m) { ADD_FAILURE() << m.toStdString(); };
    hooks.Observe = [&](const char* step) {
        // The step arrives as a C string, so it goes into a std::string to be compared by content
        // and not by address.
        if (std::string(step) == "main-shown")
            shown = {created->PortComChoix->currentText(), created->TmpDiv->currentIndex(), created->VDiv->currentIndex()};
    };
    EXPECT_EQ(app::RunApplication(*qApp, options, hooks), 0);
    return shown;
}

}  // namespace

TEST(RememberedPort, ThePortBoxStartsWithTheLastPortThatOpenedWhileItExists) {
    TempFolder folder("tarnvale-start");
    const fs::path device = folder.Path() / "ttyUSB3";
    // An empty ordinary file stands for the device, and the temporary stream closes it at the end
    // of the statement.
    std::ofstream(device) << "";
    const QString path = QString::fromStdString(device.string());
    window::RememberPort(path);

    app::TStartupOptions none;
    app::TStartupOptions given;
    given.Port = QStringLiteral("/dev/ttyS9");
    struct Case {
        const char* what;
        const app::TStartupOptions& options;
        bool unplug;
        QString port;
    } cases[] = {
        {"remembered and still there", none, false, path},
        {"--port wins", given, false, QStringLiteral("/dev/ttyS9")},
        {"remembered but gone", none, true, QStringLiteral("COM1")},
    };
    // The order counts: removing the file is final, so the unplugged case has to come last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unplug) fs::remove(device);
        const Shown s = StartWith(c.options);
        EXPECT_EQ(s.Port, c.port);
        EXPECT_EQ(s.Time, kInitialTimeIndex) << "nothing else of the start state changes";
        EXPECT_EQ(s.Volt, kInitialVoltIndex);
    }
}
