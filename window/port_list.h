// The serial ports the port box offers besides its fixed items (COM1 and COM2): first the
// stable names under /dev/serial/by-id/, which stay the same when an adapter is plugged in
// again on another ttyUSB number, then every port the system lists, each with its description.
// A port that a fixed item already names (COM1 is /dev/ttyS0) is not offered twice.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace window {

struct TPortChoice {
    QString Path;   // what goes into the box, and what is opened
    QString Shown;  // the list's text: the path and the adapter's description
};

// A port the system lists, and what it says of it.
struct TSystemPort {
    QString Path;
    QString Description;
};

// `fixed`: the box's own items, as typed names. `byIdFolder` is the folder of stable names
// and `system` the system's list (others in tests).
std::vector<TPortChoice> AvailablePorts(const QStringList& fixed, const QString& byIdFolder,
                                        const std::vector<TSystemPort>& system);
// The same with the machine's own folder and list.
std::vector<TPortChoice> AvailablePorts(const QStringList& fixed);

}  // namespace window
