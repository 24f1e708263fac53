// The trigger modes without a window, against the simulator's rare pulse: `--capture
// --trigger-mode normal` waits for the block with the pulse and writes it aligned as the screen
// draws it, or ends with code 5 when none comes in time; `--record --trigger-mode normal` holds
// exactly the blocks that carried a pulse, each after its "# déclenchement" line.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "instrument/calibres.h"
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

// A pulse of 3 V (19 counts at "5 V") over a baseline without noise, its edges steps between two
// samples ("step"), ramps of four samples ("ramp"), or one sample wide ("spike"); the level
// 1.5 V (count 138, its band 133..143 at the sensitivity of 5) lies halfway up.
std::vector<std::string> PulseEvery(int blocks, const std::string& edges = "step") {
    std::vector<std::string> args = {"--signal", edges == "spike" ? "spike" : "pulse", "--amplitude", "3", "--noise", "0",
                                     "--pulse-every-blocks", std::to_string(blocks), "--seed", "7"};
    if (edges == "ramp") args.insert(args.end(), {"--pulse-edges", "ramp"});
    return args;
}
constexpr const char* kEdges[] = {"step", "ramp"};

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
    for (const char* edges : kEdges)
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(edges) + " " + c.slope + " " + c.position);
        SimProcess sim(PulseEvery(4, edges));
        ASSERT_TRUE(sim.Started()) << sim.Error();
        const std::string csv = (folder.Path() / (std::string("capture-") + c.slope + c.position + ".csv")).string();
        const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                    QString::fromStdString(csv), "--trigger-mode", "normal", "--trigger-slope", c.slope,
                                    "--trigger-position", c.position, "--trigger-level", "1.5", "--timeout", "30"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<double> counts = FrameCounts(csv);
        ASSERT_EQ(counts.size(), 500u);
        // The crossing at the column asked: on a ramp, the sample there within the band and the one
        // five on past it in the slope's direction; on a step, the first sample past the step over
        // the band.
        const double at = counts[size_t(c.column)], on = counts[size_t(c.column + 5)];
        const bool rising = std::string(c.slope) == "montant";
        if (std::string(edges) == "ramp") {
            EXPECT_GT(at, 133.0);
            EXPECT_LT(at, 143.0);
            if (rising) EXPECT_GT(on, at);
            else EXPECT_LT(on, at);
        } else if (c.column > 0) {
            const double before = counts[size_t(c.column - 1)];
            EXPECT_TRUE(rising ? before <= 133 && at >= 143 : before >= 143 && at <= 133) << before << " then " << at;
        }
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
    for (const char* edges : {"step", "ramp", "spike"}) {
    SCOPED_TRACE(edges);
    SimProcess sim(PulseEvery(3, edges));
    ASSERT_TRUE(sim.Started()) << sim.Error();
    const std::string csv = (folder.Path() / (std::string("declenche-") + edges + ".csv")).string();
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

// Real lines and a generator's square: every edge goes from one sample to the next.
namespace {

std::string Captured(const char* file) {
    return std::string(TARNVALE_SIGNALS_DIR) + "/" + file;
}

// The columns where a frame's counts go from one side of `level` to the other.
std::vector<int> EdgeColumns(const std::vector<double>& counts, double level) {
    std::vector<int> edges;
    for (size_t i = 1; i < counts.size(); ++i)
        if ((counts[i - 1] > level) != (counts[i] > level)) edges.push_back(int(i));
    return edges;
}

}  // namespace

TEST_F(TriggeredRuns, NormalCatchesARealRemotesFallingEdgesAndUniqueADht11Reply) {
    // A NEC remote's receiver (active low) and a DHT11's data line, played as live lines at 0 and
    // 3.3 V; at "1.25 V" the level 1.65 V is count 170, the band 165..175, and both lines jump
    // from 128 to 213 or back between two samples.
    const struct {
        const char* name;
        const char* file;
        const char* channel;
        const char* mode;
        const char* slope;
        const char* time;
    } cases[] = {
        {"NEC remote", "ir/nec/joy-it_sbc-irc01/joy_it_sbc_irc01_enter_no_repeat.sr", "IR", "normal", "descendant", "2.5 ms"},
        {"DHT11", "am230x/dht11/dht11_100khz.sr", "SDA", "unique", "montant", "0.5 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim({"--play", Captured(c.file), "--channel", c.channel});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        const std::string csv = (folder.Path() / (std::string(c.mode) + ".csv")).string();
        const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                    QString::fromStdString(csv), "--time", c.time, "--volts", "1.25 V", "--trigger-mode",
                                    c.mode, "--trigger-slope", c.slope, "--trigger-position", "10", "--trigger-level",
                                    "1.65", "--timeout", "60"});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<double> counts = FrameCounts(csv);
        ASSERT_EQ(counts.size(), 500u);
        // The step over the band at column 50, on the slope asked.
        const bool rising = std::string(c.slope) == "montant";
        EXPECT_TRUE(rising ? counts[49] <= 165 && counts[50] >= 175 : counts[49] >= 175 && counts[50] <= 165)
            << counts[49] << " then " << counts[50];
        // A frame of the line's pulses: the remote's frame (its 9 ms leader, then the bits), or the
        // sensor's bits (the last of them may be the one caught: two edges at least).
        EXPECT_GE(EdgeColumns(counts, 170).size(), rising ? 2u : 8u);
    }
}

TEST_F(TriggeredRuns, AGeneratorsSquareIsCaughtAndHeldStillAtEveryFastCalibre) {
    // Normal at 0.5 V on a 0..5 V square of 1 kHz at "1 ms": a level the square jumps over, from
    // one sample to the next. It crosses at once.
    {
        SimProcess sim({"--signal", "square", "--freq", "1000", "--amplitude", "2.5", "--offset", "2.5"});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        const std::string normal = (folder.Path() / "carre-normal.csv").string();
        const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                    QString::fromStdString(normal), "--volts", "1.25 V", "--time", "1 ms",
                                    "--trigger-mode", "normal", "--trigger-level", "0.5", "--timeout", "20"});
        ASSERT_EQ(r.code, 0) << r.err;
    }
    // Auto at 2.5 V (count 192 at "1.25 V") at each fast calibre, a square of about 37.3 samples a
    // period there: three captures, each from a rising edge, so the edges stand at the same columns
    // (within a sample: the period is no whole number of samples).
    for (int t = 0; kTimeCalibres[size_t(t)].BlockLength > 1; ++t) {
        const double period = kTimeCalibres[size_t(t)].SecondsPerSample() * 37.3;
        SCOPED_TRACE(kTimeCalibreItems[size_t(t)]);
        SimProcess sim({"--signal", "square", "--freq", std::to_string(1.0 / period), "--amplitude", "2.5", "--offset",
                        "2.5", "--noise", "0.01"});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        std::vector<int> first;
        for (int k = 0; k < 3; ++k) {
            const std::string csv = (folder.Path() / ("carre-" + std::to_string(t) + "-" + std::to_string(k) + ".csv")).string();
            const Outcome r = Tarnvale({"--port", QString::fromStdString(sim.PortPath()), "--capture",
                                        QString::fromStdString(csv), "--volts", "1.25 V", "--time",
                                        QString::fromUtf8(kTimeCalibreItems[size_t(t)]), "--trigger-level", "2.5"});
            ASSERT_EQ(r.code, 0) << r.err;
            const std::vector<double> counts = FrameCounts(csv);
            ASSERT_EQ(counts.size(), 500u);
            EXPECT_GE(counts[0], 197) << "capture " << k << ": the frame starts on the high side of a rising edge";
            std::vector<int> edges = EdgeColumns(counts, 192);
            edges.erase(std::remove_if(edges.begin(), edges.end(), [](int c) { return c > 480; }), edges.end());
            ASSERT_GE(edges.size(), 20u);
            if (first.empty()) first = edges;
            ASSERT_EQ(edges.size(), first.size()) << "capture " << k;
            for (size_t i = 0; i < edges.size(); ++i) EXPECT_NEAR(edges[i], first[i], 1) << "capture " << k << " edge " << i;
        }
    }
}
