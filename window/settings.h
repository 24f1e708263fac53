// What the program remembers from one run to the next, in the user's config folder
// ($XDG_CONFIG_HOME/Tarnvale/tarnvale.conf, ~/.config by default): the last port that opened and
// the folder files were last saved in. A settings file that cannot be read or written is
// ignored with a warning on stderr; the program then starts as if it had none.
#pragma once

#include <optional>

#include <QString>

namespace window {

void RememberPort(const QString& port);
// The port last remembered, when it still exists: COM1, COM2, or a device path that is there.
std::optional<QString> RememberedPort();
// Whether a port name still stands for something on this machine.
bool PortStillExists(const QString& name);

void RememberFolder(const QString& folder);
// Empty when none was remembered or it is gone.
QString RememberedFolder();

}  // namespace window
