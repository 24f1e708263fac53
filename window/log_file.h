// Opening the file of a recording or of the measurements log, chosen by the user in the file
// dialog (which has asked before replacing one).
#pragma once

#include <QString>

class TFenetre;

namespace window {

// The file at `path`, emptied and open for writing; -1 after a "Pb !" box titled `problem` with
// the name and the system's reason.
int OpenLogFile(TFenetre& owner, const QString& path, const char* problem);

}  // namespace window
