// Test entry: headless Qt unless told otherwise, then GoogleTest.
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <gtest/gtest.h>

#include "platform/number_format.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!getenv("XDG_RUNTIME_DIR")) {
        static std::string dir = std::string("/tmp/tarnvale-test-runtime-") + std::to_string(getuid());
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
    }
    QApplication app(argc, argv);
    tv::SetDecimalSeparator(".");  // tests state the separator they need
    return RUN_ALL_TESTS();
}
