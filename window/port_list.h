// The serial ports the port box offers besides COM1 and COM2: first the stable names under
// /dev/serial/by-id/, which stay the same when an adapter is plugged in again on another
// ttyUSB number, then every port the system lists, each with its description.
#pragma once

#include <QString>
#include <vector>

namespace window {

struct TPortChoice {
    QString Path;   // what goes into the box, and what is opened
    QString Shown;  // the list's text: the path and the adapter's description
};

// `byIdFolder` is the folder of stable names (another one in tests).
std::vector<TPortChoice> AvailablePorts(const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

}  // namespace window
