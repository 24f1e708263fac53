// Results taken out of the running window against the simulated board: the port that opened is
// remembered, the CSV saved while acquiring is the frame of that moment, and Mesures reads the
// simulator's known signals.
#include <cmath>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include "display/frame_csv.h"
#include "tests/e2e/scope_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "window/export_actions.h"
#include "window/measures_window.h"
#include "window/settings.h"

using namespace std::chrono_literals;

namespace {

// "1.000 kHz" -> 1000, "23.40 mV" -> 0.0234, "50.0 %" -> 50.
double Number(const QLabel* l) {
    const QString unit = l->text().section(' ', 1, 1);
    const double scale = unit.startsWith('k') ? 1e3 : unit.startsWith('m') ? 1e-3 : 1.0;
    return l->text().section(' ', 0, 0).toDouble() * scale;
}

}  // namespace

TEST_F(ScopeTest, ThePortThatOpenedIsRememberedForTheNextStart) {
    StartSim({"--unpaced"});
    StartScope();
    Open();
    ASSERT_TRUE(WaitUntil([&] { return window::RememberedPort() == QString::fromStdString(sim->PortPath()); }));
    Fermer();
}

TEST_F(ScopeTest, MesuresReadsTheSimulatorsSineAndSquareWithinTheSamplingsResolution) {
    struct Case {
        std::vector<std::string> signal;
        double hz, vpp, rms, duty;
    } cases[] = {
        {{"--signal", "sine", "--freq", "1000", "--amplitude", "3"}, 1000, 6, 3 / std::sqrt(2.0), 0.5},
        {{"--signal", "square", "--freq", "500", "--amplitude", "2"}, 500, 4, 2, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal[1]);
        std::vector<std::string> args = c.signal;
        args.push_back("--unpaced");
        StartSim(args);
        StartScope();
        Open();
        // "0.5 ms" (10 us a sample) and "1.25 V" (0.039 V a count).
        Pick(w->TmpDiv, 2);
        Pick(w->VDiv, 2);
        ASSERT_TRUE(WaitUntil([&] { return w->TimeIndex.load() == 2 && w->VoltIndex.load() == 2; }));
        auto* e = window::ExportsOf(*w);
        e->OpenMeasures();
        auto* m = e->Measures();
        // The frequency to a sample over the whole periods between the first and last rising edge.
        const double samplesPerPeriod = 1 / (c.hz * 10e-6);
        const double tolerance = c.hz / (samplesPerPeriod * std::floor(kScreenWidth / samplesPerPeriod - 1));
        ASSERT_TRUE(WaitUntil([&] { return std::abs(Number(m->Frequence) - c.hz) <= tolerance; }, 10s))
            << m->Frequence->text().toStdString();
        EXPECT_NEAR(Number(m->CreteACrete), c.vpp, 2 * 0.039);
        EXPECT_NEAR(Number(m->Efficace), c.rms, 0.05 * c.rms + 0.039);
        EXPECT_NEAR(Number(m->RapportCyclique) / 100, c.duty, 0.02);
        Fermer();
        w.reset();
        sim.reset();
    }
}

TEST_F(ScopeTest, ACsvSavedWhileAcquiringIsTheFrameOfThatMomentAndAcquisitionGoesOn) {
    StartSim({"--unpaced", "--signal", "sine", "--freq", "1000", "--amplitude", "3"});
    StartScope();
    Open();
    Pick(w->TmpDiv, 2);
    ASSERT_TRUE(WaitUntil([&] { return w->TimeIndex.load() == 2; }));
    ASSERT_TRUE(WaitForBlocks(Blocks() + 2)) << "no whole block at the new calibre";
    auto* e = window::ExportsOf(*w);
    TempFolder folder("tarnvale-e2e");
    const QString path = folder.File("trame.csv");
    size_t blocksWhileChoosing = 0;
    e->ChooseFile = [&](const QString&, const QString&, const QString&) {
        // The user takes a while to pick a file; the board goes on meanwhile.
        const size_t before = Blocks();
        EXPECT_TRUE(WaitForBlocks(before + 3));
        blocksWhileChoosing = Blocks() - before;
        return path;
    };
    e->SaveFrameCsv();
    EXPECT_GE(blocksWhileChoosing, 3u);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), display::kCsvHeaderLines + 1 + kScreenWidth);
    EXPECT_TRUE(lines[1].contains("0.5 ms"));
    // A 3 V sine at "5 V" (0.1562 V a count): counts 128 +- 19.
    int lowest = 255, highest = 0;
    for (int i = 0; i < kScreenWidth; ++i) {
        const int count = lines[display::kCsvHeaderLines + 1 + i].split(',')[3].toInt();
        lowest = std::min(lowest, count);
        highest = std::max(highest, count);
    }
    EXPECT_NEAR(highest, 128 + 19, 1);
    EXPECT_NEAR(lowest, 128 - 19, 1);
    const size_t after = Blocks();
    EXPECT_TRUE(WaitForBlocks(after + 3)) << "the acquisition stopped";
    Fermer();
}
