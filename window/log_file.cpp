#include "window/log_file.h"

#include <cerrno>

#include <fcntl.h>

#include <QFile>

#include "platform/system_reason.h"
#include "window/fenetre.h"

namespace window {

int OpenLogFile(TFenetre& owner, const QString& path, const char* problem) {
    // Never blocking: a FIFO without a reader would hold the window thread in open() for good
    // (refused at once instead), and a terminal would wait for its carrier. The lines are then
    // written by a writer thread, which may wait: the descriptor goes back to blocking.
    const int fd =
        open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd >= 0) {
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    const int err = errno;
    const std::string reason = err == ENXIO ? "aucun programme ne lit ce tube" : platform::SystemReason(err);
    owner.ShowBox({problem, path.toStdString() + " : " + reason, "Pb !", TBoxButtons::Ok}, [](TBoxAnswer) {});
    return -1;
}

}  // namespace window
