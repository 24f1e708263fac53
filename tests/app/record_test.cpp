// `tarnvale --record` end to end: the real program, without a display, against tarnvale-sim.
// Each recorded block is matched with the simulator's own record of the blocks it sent, on the
// one monotonic clock both use: every block there, in order, none twice.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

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

// A recording read back: its blocks with their samples' times and counts.
struct Recording {
    int64_t startNs = 0;
    bool wholeLines = false;
    std::vector<std::string> comments;
    struct Block {
        std::vector<double> times;
        std::vector<int> counts;
    };
    std::map<uint64_t, Block> blocks;
    size_t rows = 0;
};

Recording Read(const std::string& path) {
    Recording r;
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    r.wholeLines = !text.empty() && text.back() == '\n';
    // Read while it is written, the file may end in the middle of a write: whole lines only.
    text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("# horloge monotone au début : ")) r.startNs = std::stoll(line.substr(line.find(": ") + 2));
        if (line.starts_with("#")) {
            r.comments.push_back(line);
            continue;
        }
        if (line.starts_with("block,")) continue;
        std::istringstream l(line);
        uint64_t block;
        int index, count;
        double time, volts;
        char c;
        l >> block >> c >> index >> c >> time >> c >> volts >> c >> count;
        if (!l) {
            ADD_FAILURE() << "a torn line: " << line;
            continue;
        }
        auto& b = r.blocks[block];
        EXPECT_EQ(index, int(b.counts.size())) << "block " << block;
        b.times.push_back(time);
        b.counts.push_back(count);
        ++r.rows;
    }
    return r;
}

class RecordTest : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> args) {
        sim = std::make_unique<SimProcess>(std::move(args));
        ASSERT_TRUE(sim->Started()) << sim->Error();
        port = QString::fromStdString(sim->PortPath());
    }
    void Launch(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    // Every recorded block against the blocks the simulator sent: block k of the recording is
    // the simulator's k-th, arrived after the simulator sent it and before it sent the next.
    void ExpectEveryBlockOnce(const Recording& r, size_t samplesPerBlock) {
        std::vector<int64_t> sent;
        for (const auto& e : sim->Records())
            if (e.Kind == "block") {
                EXPECT_EQ(e.Length, samplesPerBlock + 1);
                sent.push_back(e.Ns);
            }
        ASSERT_GE(r.blocks.size(), 3u);
        // The block on the line when the recording stopped was sent but never taken.
        EXPECT_TRUE(r.blocks.size() == sent.size() || r.blocks.size() + 1 == sent.size())
            << r.blocks.size() << " recorded, " << sent.size() << " sent";
        uint64_t k = 0;
        for (const auto& [number, b] : r.blocks) {
            ASSERT_EQ(number, k) << "numbered without a gap";
            ASSERT_EQ(b.counts.size(), samplesPerBlock) << "block " << k << " whole";
            ASSERT_LT(k, sent.size());
            // The simulator notes a block once it has written it, and reads the next request
            // only after that: block k arrives after block k - 1 was noted and before block k + 1.
            const int64_t arrival = r.startNs + int64_t(std::llround(b.times.back() * 1e9));
            if (k > 0) {
                EXPECT_GT(arrival, sent[k - 1]) << "block " << k << " is not the one before";
            }
            if (k + 1 < sent.size()) {
                EXPECT_LT(arrival, sent[k + 1]) << "block " << k << " is not the next one";
            }
            ++k;
        }
        for (const auto& c : r.comments) EXPECT_FALSE(c.starts_with("# perdus")) << c;
    }

    TempFolder folder{"tarnvale-record"};
    std::unique_ptr<SimProcess> sim;
    QString port;
};

}  // namespace

TEST_F(RecordTest, ASlowAndAFastCalibreHoldEveryBlockTheSimulatorSentOnceInOrder) {
    const struct {
        const char* time;
        size_t samples;
    } cases[] = {{"100 ms", 1}, {"0.5 ms", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        StartSim({"--signal", "triangle", "--freq", "3"});
        const std::string csv = (folder.Path() / ("rec-" + std::to_string(c.samples) + ".csv")).string();
        QProcess p;
        Launch(p, {"--port", port, "--record", QString::fromStdString(csv), "--time", c.time, "--duration", "2"});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_TRUE(p.readAllStandardError().isEmpty()) << "no progress line off a terminal";
        const Recording r = Read(csv);
        EXPECT_TRUE(r.wholeLines);
        ExpectEveryBlockOnce(r, c.samples);
        sim.reset();
    }
}

TEST_F(RecordTest, SigtermEndsWithAWholeFileStatusZeroAndThePortFreeAgain) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        StartSim({});
        const std::string csv = (folder.Path() / ("signal-" + std::to_string(sig) + ".csv")).string();
        QProcess p;
        Launch(p, {"--port", port, "--record", QString::fromStdString(csv), "--time", "0.5 ms"});
        ASSERT_TRUE(WaitUntil([&] { return Read(csv).blocks.size() >= 3; }, std::chrono::seconds(20)));
        kill(p.processId(), sig);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const Recording r = Read(csv);
        EXPECT_TRUE(r.wholeLines);
        ExpectEveryBlockOnce(r, 1024);
        // Released as FERMER releases it: another recording opens it at once.
        QProcess again;
        Launch(again, {"--port", port, "--record", QString::fromStdString(csv + "2"), "--duration", "0.5"});
        ASSERT_TRUE(again.waitForFinished(20000));
        EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
        sim.reset();
    }
}

TEST_F(RecordTest, AFullDiskEndsWithCodeSixTheReasonAndAWholeFile) {
    StartSim({});
    const std::string csv = (folder.Path() / "plein.csv").string();
    QProcess p;
    // The file may not grow past 100 kB, as a full disk would stop it; write() then says so.
    p.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{100'000, 100'000};
        setrlimit(RLIMIT_FSIZE, &r);
    });
    Launch(p, {"--port", port, "--record", QString::fromStdString(csv), "--time", "0.5 ms"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 6);
    EXPECT_TRUE(p.readAllStandardError().contains("fichier trop gros"));
    const Recording r = Read(csv);
    EXPECT_TRUE(r.wholeLines) << "cut back to the last whole line";
    EXPECT_LE(std::filesystem::file_size(csv), 100'000u);
    EXPECT_GT(r.rows, 0u);
}

TEST_F(RecordTest, ASineAtTheSlowestCalibresHasItsFrequencyInTheRecordedTimes) {
    // 0.5 Hz at "1s" (20 ms a sample, requests slower than that): the times measured on the PC
    // and the simulator's samples agree, behind an adapter's latency timer too. At "156 mV" a
    // count is 4.9 mV, so a crossing is placed to a few milliseconds; five crossings in the 11 s,
    // so that one answer late on a busy machine moves the period a quarter as much as with two.
    for (const char* latency : {"0", "16"}) {
        SCOPED_TRACE(latency);
        std::vector<std::string> args = {"--freq", "0.5", "--amplitude", "0.5"};
        if (std::string(latency) != "0") args.insert(args.end(), {"--latency-timer", latency});
        StartSim(args);
        const std::string csv = (folder.Path() / "sinus.csv").string();
        QProcess p;
        Launch(p, {"--port", port, "--record", QString::fromStdString(csv), "--time", "1s", "--volts", "156 mV",
                   "--duration", "11"});
        ASSERT_TRUE(p.waitForFinished(40000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const Recording r = Read(csv);
        // Upward crossings of 128 (0 V), placed between samples.
        std::vector<double> ups;
        double lastT = 0;
        int lastC = -1;
        for (const auto& [n, b] : r.blocks) {
            const double t = b.times[0];
            const int c = b.counts[0];
            if (lastC >= 0 && lastC < 128 && c >= 128) ups.push_back(lastT + (t - lastT) * (128 - lastC) / double(c - lastC));
            lastT = t;
            lastC = c;
        }
        ASSERT_GE(ups.size(), 4u);
        const double period = (ups.back() - ups.front()) / double(ups.size() - 1);
        EXPECT_NEAR(1 / period, 0.5, 0.005);
        sim.reset();
    }
}
