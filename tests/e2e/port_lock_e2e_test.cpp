// A second program refused the port must leave the first one's board alone: it is refused by
// the port's lock before it opens the device, whose opening would reset the board.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/e2e/scope_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

size_t Resets(const SimProcess& sim) {
    const auto r = sim.Records();
    return static_cast<size_t>(std::count_if(r.begin(), r.end(), [](const auto& e) { return e.Kind == "reset"; }));
}

TEST_F(ScopeTest, ASecondProgramRefusedThePortNamesTheHolderAndDoesNotResetItsBoard) {
    StartSim({});
    StartScope();
    Open();
    ASSERT_TRUE(WaitForBlocks(Blocks() + 2));
    const size_t resets = Resets(*sim);
    ASSERT_EQ(resets, 1u) << "the window's own opening";

    // The capture runs while the window goes on acquiring: its events are served meanwhile.
    TempFolder folder("tarnvale-lock-e2e");
    QProcess capture;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    capture.setProcessEnvironment(env);
    const char* bin = std::getenv("TARNVALE_BIN");
    capture.start(QString::fromLocal8Bit(bin ? bin : "tarnvale"),
                  {"--port", QString::fromStdString(sim->PortPath()), "--capture", folder.File("x.csv")});
    ASSERT_TRUE(capture.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return capture.state() == QProcess::NotRunning; }, 30s)) << "the capture did not end";
    EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(capture.exitCode(), 3);
    const QString err = QString::fromUtf8(capture.readAllStandardError());
    EXPECT_TRUE(err.contains(QString::fromUtf8("déjà utilisé"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("PID %1").arg(getpid()))) << "the holder is named: " << err.toStdString();
    EXPECT_TRUE(folder.Empty());

    // The board goes on answering the window; had the capture opened the device, the board
    // would have been reset (the simulator hears every opening) and the window's request
    // in progress would have failed.
    const size_t before = Blocks();
    ASSERT_TRUE(WaitForBlocks(before + 3)) << "the window's acquisition stopped";
    EXPECT_EQ(Resets(*sim), resets) << "the refused program reset the board";
    EXPECT_EQ(Status(), Connected());
    EXPECT_TRUE(w->OpenBoxes().empty()) << "a box over the window";
}

}  // namespace
