// Test entry: headless Qt unless told otherwise, then GoogleTest.
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "platform/number_format.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string build = TARNVALE_BUILD_DIR;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", (build + "/xdg-runtime").c_str(), 0);
    setenv("TARNVALE_BIN", (build + "/tarnvale").c_str(), 0);
    setenv("TARNVALE_SIM_BIN", (build + "/tarnvale-sim").c_str(), 0);
    // Port locks go to a folder of the build, never the system's /run/lock; the programs the
    // tests start share it, as programs share /run/lock.
    const std::string locks = build + "/locks";
    mkdir(locks.c_str(), 0755);
    setenv("TARNVALE_LOCK_DIRS", locks.c_str(), 0);
    // Settings (the last port, the last folder) go to a folder of this run, never the user's.
    char config[] = "/tmp/tarnvale-config-XXXXXX";
    if (mkdtemp(config)) setenv("XDG_CONFIG_HOME", config, 1);
    QApplication app(argc, argv);
    platform::SetDecimalSeparator(".");  // tests state the separator they need
    const int result = RUN_ALL_TESTS();
    QDir(QString::fromLocal8Bit(config)).removeRecursively();
    return result;
}
