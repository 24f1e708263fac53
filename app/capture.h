// The headless capture: `tarnvale --port PORT --capture FILE.csv` opens the board, sets the
// calibres, takes one block (or one triggered frame), writes the CSV the window would save, and
// ends. No window and no display: the calling thread plays the control thread.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace app {

struct TStartupOptions;

// Exit codes of the capture, told by --help.
enum CaptureExit : int {
    kCaptureDone = 0,
    kUsageError = 2,      // the command line: an unknown option, a calibre name, a level...
    kPortError = 3,       // the port is missing, busy, or not a serial port
    kBoardError = 4,      // the board does not answer, or answers wrong
    kTimedOut = 5,        // --timeout passed first
    kFileError = 6,       // the file could not be written
};

struct CaptureOptions {
    QString File;                    // "-": standard output; empty: no capture asked
    // Without --capture, --time and --volts are the calibres the window starts at.
    QString Time;                    // a name of the "Calibre de Temps" box; empty: "0.5 ms"
    QString Volts;                   // a name of the "Calibre de Tension" box; empty: "5 V"
    QString Trigger;                 // a level in volts; empty: no trigger
    std::optional<double> TimeoutS;  // none: 10 s, plus one sweep of the screen at a slow calibre
};

// The item of the "Calibre de Temps" (or "Calibre de Tension") box that `name` names: "0.5 ms",
// "0.5ms" and "0,5 MS" are one name. None, with *error listing the names, when it names none.
std::optional<int> TimeCalibreNamed(const QString& name, QString* error);
std::optional<int> VoltCalibreNamed(const QString& name, QString* error);

enum class OptionTaken { NotMine, Taken, Bad };
// The value of the option `name` at arguments[*i], given as "NAME VALUE" or "NAME=VALUE"
// (*i then on the last argument taken). A value never starts with "--": "--port --capture x.csv"
// lacks the port. NotMine when arguments[*i] is another option.
OptionTaken TakeOptionValue(const QStringList& arguments, int* i, const QString& name, QString* value, QString* error);
// A number of seconds above 0, with a decimal point or comma.
std::optional<double> PositiveSeconds(const QString& text);
// Takes the capture option at arguments[*i] (with its value after it or after '='), moving *i
// past it; NotMine when it is none of them.
OptionTaken TakeCaptureOption(const QStringList& arguments, int* i, CaptureOptions* o, QString* error);
// Whether the capture options fit the rest of the command line.
bool CheckCaptureOptions(const TStartupOptions& options, QString* error);

// The time and voltage calibres that --time and --volts name (or the defaults), as indices.
bool ResolveCalibres(const CaptureOptions& o, int* time, int* volt, QString* error);

// The help text of the capture's options and exit codes.
QString CaptureUsage();

// Runs the capture; messages go to stderr, the CSV to the file or stdout. Returns the exit code.
int RunCapture(const QString& port, const CaptureOptions& o);

// --help, --version and --capture need no display and create no window: run them before any
// window system is touched. False when the command line is for the window.
bool RunWithoutDisplay(int argc, char** argv, int* exitCode);

}  // namespace app
