#include "window/log_file.h"

#include <cerrno>

#include <fcntl.h>

#include <QFile>

#include "platform/system_reason.h"
#include "window/fenetre.h"

namespace window {

int OpenLogFile(TFenetre& owner, const QString& path, const char* problem) {
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        owner.ShowBox({problem, path.toStdString() + " : " + platform::SystemReason(errno), "Pb !", TBoxButtons::Ok},
                      [](TBoxAnswer) {});
    return fd;
}

}  // namespace window
