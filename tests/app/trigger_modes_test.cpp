// The trigger modes without a window, against the simulator's rare pulse: `--capture
// --trigger-mode normal` waits for the block with the pulse and writes it aligned as the screen
// draws it, or ends with code 5 when none comes in time; `--record --trigger-mode normal` holds
// exactly the blocks that carried a pulse, each after its "# déclenchement" line.
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"

namespace {

QString ProgramPath() {
    const char* bin = std::getenv("TARNVALE_BIN");
    return bin ? QString::fromLocal8Bit(bin) : QStringLiteral("tarnvale");
}

struct Outcome {
    int code = -1;
    std::string err;
};

Outcome Tarnvale(const QStringList& args, int boundMs = 60000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(ProgramPath(), args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(boundMs)) {
        p.kill();
        p.waitForFinished(5000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError().toStdString()};
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The count column of a frame CSV, one a shown column.
std::vector<double> FrameCounts(const std::string& csv) {
    std::vector<double> counts;
    for (const std::string& l : Lines(csv)) {
        if (l.empty() || l[0] == '#' || l.starts_with("index")) continue;
        counts.push_back(std::stod(l.substr(l.rfind(',') + 1)));
    }
    return counts;
}

// A pulse of 3 V (19 counts at "5 V") with edges of four samples over a baseline without noise;
// the level 1.5 V lies halfway up its edges.
std::vector<std::string> PulseEvery(int blocks) {
    return {"--signal", "pulse", "--amplitude", "3", "--noise", "0", "--pulse-every-blocks", std::to_string(blocks),
            "--seed", "7"};
}

class TriggeredRuns : public ::testing::Test {
protected:
    TempFolder folder{"tarnvale-trigger-modes"};
};

}  // namespace

TEST_F(TriggeredRuns, ACaptureWaitsForThePulseAndWritesItAtThePositionAskedOnEitherSlope) {
    const struct {
        const char* slope;
        const char* position;
        int column;
    } cases[] = {{"montant", "50", 250}, {"descendant", "10", 50}, {"montant", "0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.slope) + " " + c.position);
        SimProcess sim(PulseEvery(4));
        ASSERT_TRUE(sim.Started()) << sim.Error();
        const std::string csv = (folder.Path() / (std::string("capture-") + c.slope + c.position + ".csv")).string();
        const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                    QString::fromStdString(csv), "--trigger-mode", "normal", "--trigger-slope", c.slope,
                                    "--trigger-position", c.position, "--trigger-level", "1.5", "--timeout", "30"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<double> counts = FrameCounts(csv);
        ASSERT_EQ(counts.size(), 500u);
        // The crossing at the column asked: the sample there between the baseline and the top, and
        // the one five on past it in the slope's direction.
        const double at = counts[size_t(c.column)], on = counts[size_t(c.column + 5)];
        const bool rising = std::string(c.slope) == "montant";
        EXPECT_GT(at, 128.0);
        EXPECT_LT(at, 148.0);
        if (rising) EXPECT_GT(on, at);
        else EXPECT_LT(on, at);
        // Rising: the quiet baseline before the edge (one pulse a block); falling: the pulse's top.
        if (rising) {
            for (int i = 0; i + 4 < c.column; ++i) ASSERT_LT(counts[size_t(i)], 135.0) << "column " << i;
        } else {
            EXPECT_GT(counts[size_t(c.column - 5)], 141.0);
        }
    }
}

TEST_F(TriggeredRuns, ACaptureWithoutACrossingEndsWithCodeFiveAndSaysHowLongAndHowManyBlocks) {
    SimProcess sim(PulseEvery(1000000));
    ASSERT_TRUE(sim.Started()) << sim.Error();
    const std::string csv = (folder.Path() / "rien.csv").string();
    const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                QString::fromStdString(csv), "--trigger-mode", "unique", "--trigger-level", "1.5",
                                "--timeout", "1.5"});
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_NE(r.err.find("aucun déclenchement en 1.5 s ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" blocs)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("aucun déclenchement en 1.5 s (0 blocs)"), std::string::npos) << r.err;
    EXPECT_FALSE(std::ifstream(csv).good()) << "no file written";
}

TEST_F(TriggeredRuns, ARollingRecordingAndAUniqueOneAreRefusedBeforeTheBoardIsAsked) {
    const struct {
        QStringList args;
        const char* said;
    } cases[] = {
        {{"--record", "x.csv", "--time", "100 ms", "--trigger-mode", "normal"}, "--trigger-mode normal ne va qu'avec"},
        {{"--record", "x.csv", "--trigger-mode", "unique"}, "unique"},
        {{"--capture", "x.csv", "--trigger", "0.5", "--trigger-mode", "normal"}, "ne vont pas ensemble"},
        {{"--record-measures", "x.csv", "--trigger-mode", "normal"}, "--trigger-mode ne va pas avec --record-measures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = Tarnvale(QStringList{"--port", "/dev/null/absent"} + c.args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

TEST_F(TriggeredRuns, ATriggeredRecordingHoldsExactlyTheBlocksThatCarriedAPulse) {
    SimProcess sim(PulseEvery(3));
    ASSERT_TRUE(sim.Started()) << sim.Error();
    const std::string csv = (folder.Path() / "declenche.csv").string();
    const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--record",
                                QString::fromStdString(csv), "--time", "0.5 ms", "--trigger-mode", "normal",
                                "--trigger-level", "1.5", "--duration", "4"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The simulator's k-th block of 1024 samples is the recording's block k.
    std::set<uint64_t> withPulse;
    uint64_t sent = 0;
    std::vector<unsigned> seqs;
    for (const auto& e : sim.Records()) {
        if (e.Kind == "block" && e.Length == 1025) {
            seqs.push_back(e.Seq);
            ++sent;
        }
        if (e.Kind == "pulse" && !seqs.empty() && seqs.back() == e.Seq) withPulse.insert(sent - 1);
    }
    std::set<uint64_t> recorded, announced;
    std::vector<std::string> header;
    const std::string said = "# déclenchement : bloc ";
    uint64_t lastAnnounced = UINT64_MAX;
    for (const std::string& l : Lines(csv)) {
        if (l.starts_with(said)) {
            lastAnnounced = std::stoull(l.substr(said.size()));
            EXPECT_NE(l.find(", échantillon "), std::string::npos) << l;
            announced.insert(lastAnnounced);
            continue;
        }
        if (l.empty() || l[0] == '#' || l.starts_with("block,")) {
            if (!l.empty() && l[0] == '#') header.push_back(l);
            continue;
        }
        const uint64_t block = std::stoull(l.substr(0, l.find(',')));
        ASSERT_EQ(block, lastAnnounced) << "each block after its own line";
        recorded.insert(block);
    }
    EXPECT_FALSE(header.empty()) << "the usual header";
    EXPECT_EQ(recorded, announced);
    ASSERT_GE(withPulse.size(), 5u) << sent << " blocks sent";
    // The block on the line when the recording stopped was sent but never taken.
    std::set<uint64_t> expected = withPulse;
    if (!expected.empty() && !recorded.count(*expected.rbegin()) && *expected.rbegin() == sent - 1)
        expected.erase(*expected.rbegin());
    EXPECT_EQ(recorded, expected) << sent << " blocks sent";
}

TEST_F(TriggeredRuns, AnAutoCaptureIsWrittenWithTheSlopeAndPositionGiven) {
    // The simulator's sine (3 V, 800 Hz: 125 samples a period at "0.5 ms") crosses 0 V every
    // period: in Auto the frame is the first block, drawn from its crossing at 50 % on the falling
    // slope (from column 0 on the rising one, column 250 would be rising too).
    SimProcess sim({"--unpaced", "--freq", "800"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    const std::string csv = (folder.Path() / "auto.csv").string();
    const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                QString::fromStdString(csv), "--trigger-slope", "descendant", "--trigger-position",
                                "50", "--trigger-level", "0"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<double> counts = FrameCounts(csv);
    ASSERT_EQ(counts.size(), 500u);
    EXPECT_NEAR(counts[250], 128.0, 5.0);
    EXPECT_LT(counts[255], counts[250]);
    EXPECT_GT(counts[245], counts[250]);
}

TEST_F(TriggeredRuns, ARollingCaptureEndsOnceTheCrossingIsAtThePositionAsked) {
    // "100 ms": one sample a request; a sine of 3 V at 2 Hz (250 samples a period) rises through
    // 0 V once a period. Unpaced, the samples come as fast as they are asked for.
    SimProcess sim({"--unpaced", "--freq", "2"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    const std::string csv = (folder.Path() / "lent.csv").string();
    const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                QString::fromStdString(csv), "--time", "100 ms", "--trigger-mode", "unique",
                                "--trigger-position", "90", "--trigger-level", "0", "--timeout", "60"}, 90000);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<double> counts = FrameCounts(csv);
    ASSERT_EQ(counts.size(), 500u);
    EXPECT_NEAR(counts[450], 128.0, 5.0);
    EXPECT_GT(counts[455], counts[450]);
    EXPECT_LT(counts[445], counts[450]);
}
