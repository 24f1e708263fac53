#include <QCoreApplication>

#include "app/startup.h"

int main(int argc, char** argv) {
    // The build's version (the CMake project's), for --version.
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNVALE_VERSION));
    return app::TarnvaleMain(argc, argv);
}
