// `tarnvale --record-measures` end to end: the real program, without a display, against
// tarnvale-sim's 1 kHz square at "1 ms".
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace {

QString ProgramPath() {
    const char* bin = std::getenv("TARNVALE_BIN");
    return bin ? QString::fromLocal8Bit(bin) : QStringLiteral("tarnvale");
}

struct Log {
    bool wholeLines = false;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;  // fields
};

Log Read(const std::string& path) {
    Log l;
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    l.wholeLines = !text.empty() && text.back() == '\n';
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("#") || line.starts_with("time_s,")) {
            l.header.push_back(line);
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream f(line);
        std::string field;
        while (std::getline(f, field, ',')) fields.push_back(field);
        if (line.ends_with(",")) fields.emplace_back();
        EXPECT_EQ(fields.size(), 19u) << "a torn line: " << line;
        l.rows.push_back(fields);
    }
    return l;
}

class RecordMeasuresTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--signal", "square", "--freq", "1000"});
        ASSERT_TRUE(sim->Started()) << sim->Error();
        port = QString::fromStdString(sim->PortPath());
    }
    void Launch(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), QStringList{"--port", port, "--time", "1 ms"} + args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    // Runs to its end, the log on standard output, and reads it.
    Log LogOnStandardOutput(const QStringList& args) {
        QProcess p;
        Launch(p, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const std::string csv = (folder.Path() / "stdout.csv").string();
        std::ofstream(csv, std::ios::binary) << p.readAllStandardOutput().toStdString();
        return Read(csv);
    }
    static void ExpectASquareOf1kHz(const Log& l) {
        ASSERT_GE(l.rows.size(), 2u);
        ASSERT_GE(l.header.size(), 4u);
        EXPECT_TRUE(l.header[0].starts_with("# Tarnvale ")) << l.header[0];
        EXPECT_TRUE(l.header[2].starts_with("# port : /dev/")) << l.header[2];
        EXPECT_EQ(l.header.back(),
                  "time_s,frequency_hz,peak_to_peak_v,mean_v,rms_v,duty,period_s,min_v,max_v,top_v,base_v,amplitude_v,"
                  "rise_s,fall_s,pos_width_s,neg_width_s,overshoot_pct,preshoot_pct,edges");
        double last = -1;
        for (const auto& r : l.rows) {
            const double t = std::stod(r[0]);
            EXPECT_GT(t, last) << "time_s grows";
            last = t;
            ASSERT_FALSE(r[1].empty()) << "a frequency in every line";
            EXPECT_NEAR(std::stod(r[1]), 1000.0, 10.0);
            EXPECT_NEAR(std::stod(r[5]), 0.5, 0.05) << "duty";
            EXPECT_NEAR(std::stod(r[6]), 0.001, 1e-5) << "period";
            EXPECT_GT(std::stod(r[2]), 1.0) << "peak to peak";
            EXPECT_NEAR(std::stod(r[8]) - std::stod(r[7]), std::stod(r[2]), 1e-6) << "max - min";
            // The simulator's square of 3 V steps from one sample to the next (20 us apart at
            // "1 ms"): its top and base, its widths, and rise and fall times below a sample.
            ASSERT_EQ(r.size(), 19u);
            EXPECT_NEAR(std::stod(r[9]), 3.0, 0.2) << "top";
            EXPECT_NEAR(std::stod(r[10]), -3.0, 0.2) << "base";
            EXPECT_NEAR(std::stod(r[11]), 6.0, 0.3) << "amplitude";
            for (size_t k : {12u, 13u}) {
                ASSERT_TRUE(r[k].starts_with("<")) << "rise and fall: " << r[k];
                EXPECT_NEAR(std::stod(r[k].substr(1)), 2e-5, 1e-9);
            }
            EXPECT_NEAR(std::stod(r[14]), 0.0005, 2e-5) << "positive width";
            EXPECT_NEAR(std::stod(r[15]), 0.0005, 2e-5) << "negative width";
            EXPECT_GE(std::stoi(r[18]), 18) << "edges: ten periods on the screen";
        }
    }

    TempFolder folder{"tarnvale-measures"};
    std::unique_ptr<SimProcess> sim;
    QString port;
};

}  // namespace

TEST_F(RecordMeasuresTest, A1kHzSquareGivesItsFrequencyInWholeLinesAndStatusZeroOnSigterm) {
    const std::string csv = (folder.Path() / "mesures.csv").string();
    QProcess p;
    Launch(p, {"--record-measures", QString::fromStdString(csv)});
    ASSERT_TRUE(WaitUntil([&] { return Read(csv).rows.size() >= 3; }, std::chrono::seconds(20)));
    kill(p.processId(), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const Log l = Read(csv);
    EXPECT_TRUE(l.wholeLines);
    ExpectASquareOf1kHz(l);
}

TEST_F(RecordMeasuresTest, WithEveryALineAtEachIntervalOnStandardOutput) {
    const Log l = LogOnStandardOutput({"--record-measures", "-", "--every", "0.25", "--duration", "1.2"});
    EXPECT_TRUE(l.wholeLines);
    ExpectASquareOf1kHz(l);
    // The intervals' own times: 0.25, 0.5, ... (the first may come before any block has).
    for (const auto& r : l.rows) {
        const double t = std::stod(r[0]);
        EXPECT_NEAR(t / 0.25, std::round(t / 0.25), 1e-6) << t;
    }
    EXPECT_LE(l.rows.size(), 5u);
    for (const auto& r : l.rows) EXPECT_LE(std::stod(r[0]), 1.2) << "within --duration";
}

// At "50 ms" a block takes a second to sample: the one in progress as --duration ends is let
// finish, most of a second after it, while the intervals' clock goes on. No line is written for an
// interval past the end (lines at 2.75 to 3.25 s came after a run of 2.5 s).
TEST_F(RecordMeasuresTest, WithEveryNoIntervalPastTheDurationWhileTheLastBlockFinishes) {
    const Log l = LogOnStandardOutput({"--time", "50 ms", "--record-measures", "-", "--every", "0.25", "--duration", "2.5"});
    EXPECT_TRUE(l.wholeLines);
    ASSERT_FALSE(l.rows.empty()) << "the first block comes at about 1.1 s";
    for (const auto& r : l.rows) EXPECT_LE(std::stod(r[0]), 2.5);
}

// At the rolling calibres a line measures a screenful of 500 samples, which come one a request:
// as far apart as they came, not the calibre's nominal spacing (the simulator, like the board,
// takes each sample when it is asked for, so the line's pace shows in the spacing). At "100 ms" a
// request takes nearly 3 ms with its exchanges on the line, against the nominal 2 ms: the nominal
// spacing would read nearly 30 Hz. A sample read late by a busy machine moves the reading by a few per cent.
TEST(RecordMeasuresRolling, AScreenfulIsMeasuredOnTheSpacingItsSamplesCameAt) {
    SimProcess sim({"--signal", "square", "--freq", "20"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    TempFolder folder{"tarnvale-measures-rolling"};
    const std::string csv = (folder.Path() / "mesures.csv").string();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(ProgramPath(), {"--port", QString::fromStdString(sim.PortPath()), "--time", "100 ms", "--record-measures",
                            QString::fromStdString(csv)});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return Read(csv).rows.size() >= 2; }, std::chrono::seconds(60)));
    kill(p.processId(), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    for (const auto& r : Read(csv).rows) {
        ASSERT_FALSE(r[1].empty()) << "a frequency in every line";
        EXPECT_NEAR(std::stod(r[1]), 20.0, 2.5);
    }
}
