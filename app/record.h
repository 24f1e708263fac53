// The headless recording: `tarnvale --port PORT --record FILE.csv` opens the board, sets the
// calibres and records every block until --duration has passed or SIGINT/SIGTERM arrives; the
// file is then closed whole and the port released as FERMER releases it. The calling thread
// plays the control thread; the recorder's writer thread takes the blocks. With
// --record-measures (alone or beside --record) a measuring thread takes them too and logs the
// measurements of each block (each screenful of 500 samples at the rolling calibres), or the
// latest of them at each --every interval.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "app/capture.h"

namespace app {

struct TStartupOptions;

struct RecordOptions {
    QString File;                     // "-": standard output; empty: no recording asked
    QString MeasuresFile;             // the same for the measurements log
    std::optional<double> EveryS;     // none: a line per block or screenful
    std::optional<double> DurationS;  // none: until a signal
    bool AnyGiven = false;            // --duration was given
    bool EveryGiven = false;          // --every was given
};

OptionTaken TakeRecordOption(const QStringList& arguments, int* i, RecordOptions* o, QString* error);
bool RecordAsked(const TStartupOptions& options);
bool CheckRecordOptions(const TStartupOptions& options, QString* error);
QString RecordUsage();

// Messages go to stderr (with one progress line renewed each second while it is a terminal),
// the CSV to the file or stdout. Returns an exit code of the capture's (CaptureExit).
int RunRecord(const QString& port, const CaptureOptions& calibres, const RecordOptions& o);

}  // namespace app
