#include <csignal>

#include <QCoreApplication>

#include "app/startup.h"
#include "platform/whole_file.h"

int main(int argc, char** argv) {
    // A standard output left closed must stay closed, not become the first file opened.
    platform::HoldStandardDescriptors();
    // Before anything else, window and headless alike: a reader that goes away (a pipe closed,
    // `| head`) is a failed write to handle, never the end of the program with the port locked.
    std::signal(SIGPIPE, SIG_IGN);
    // The build's version (the CMake project's), for --version.
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNVALE_VERSION));
    return app::TarnvaleMain(argc, argv);
}
