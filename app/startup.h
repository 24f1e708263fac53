// Start-up: splash, main window, message loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QStringList>

#include "headless/options.h"
#include "remote/listen_address.h"

class QApplication;
class TFenetre;

namespace app {

struct TStartupOptions {
    QString Port;       // --port NAME: put into the port box
    bool Open = false;  // --open: one click on "Ouvre Com" once the window is up
    bool Help = false;
    bool Version = false;  // --version: print "tarnvale X.Y" and end
    QString Time, Volts;   // --time, --volts: the calibres the window starts at
    headless::TCommandLine Line;  // all of it, as the one option table read it
    std::optional<remote::TListenAddress> Scpi;  // --scpi [ADRESSE:]PORT: the SCPI server with the window
};

// False (and *error set) on an option it does not know, or options that do not fit together.
bool ParseStartupOptions(const QStringList& arguments, TStartupOptions* options, QString* error);
QString StartupUsage();

// --help, --version and the headless modes (--capture, --record...) need no display and
// create no window: run before any window system is touched. False when the command line is
// for the window.
bool RunWithoutDisplay(int argc, char** argv, int* exitCode);

struct TStartupHooks {
    std::function<TFenetre*()> CreateMainWindow;            // default: a new TFenetre
    std::function<void(const QString&)> ShowException;      // default: the application's error box
    std::function<void(const char* step)> Observe;          // told of each step as it happens
    int SplashMs = 2000;
};

// Everything after the application object exists. Returns the process's exit code.
int RunApplication(QApplication& app, const TStartupOptions& options, TStartupHooks hooks = {});

int TarnvaleMain(int argc, char** argv);

}  // namespace app
