// `tarnvale --capture` end to end: the real program, without a display, against tarnvale-sim.
// The CSVs it writes are read back by Python's csv module, as a user's script would.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include "display/frame_csv.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

QString ProgramPath() {
    const char* bin = std::getenv("TARNVALE_BIN");
    return bin ? QString::fromLocal8Bit(bin) : QStringLiteral("tarnvale");
}

struct Outcome {
    int Code = -1;
    QByteArray Out, Err;
};

// The program with no display at all: neither DISPLAY, WAYLAND_DISPLAY nor QT_QPA_PLATFORM.
Outcome Tarnvale(const QStringList& args, int boundMs = 30000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(ProgramPath(), args);
    Outcome r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(boundMs)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "tarnvale " << args.join(' ').toStdString() << " did not end";
        return r;
    }
    r.Code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// Python's csv module reads the file as a user's script would: comment lines skipped, the
// header row naming the columns. Returns {"columns": [...], "rows": [[...], ...]} in numbers.
QJsonObject ReadWithPython(const QString& path) {
    static const char* kScript = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    lines = [line for line in f if not line.startswith('#')]
reader = csv.DictReader(lines)
rows = [[float(row[c]) for c in reader.fieldnames] for row in reader]
print(json.dumps({"columns": reader.fieldnames, "rows": rows}))
)";
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "python3 could not read " << path.toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

class CaptureTest : public ::testing::Test {
protected:
    void StartSim(std::vector<std::string> args) {
        sim = std::make_unique<SimProcess>(std::move(args));
        ASSERT_TRUE(sim->Started()) << sim->Error();
        port = QString::fromStdString(sim->PortPath());
    }
    QString File(const char* name) const { return folder.File(name); }
    bool Empty() const { return folder.Empty(); }

    TempFolder folder{"tarnvale-capture"};
    std::unique_ptr<SimProcess> sim;
    QString port;
};

// A device that refuses every byte, as /dev/full: made in `folder` when the test may make one
// (root), so that a faulty capture can never replace the system's own; /dev/full when it cannot
// (it then cannot replace it either). Empty when neither.
QString FullDevice(const TempFolder& folder) {
    const std::string node = (folder.Path() / "full").string();
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return QString::fromStdString(node);
    return ::geteuid() == 0 ? QString() : QStringLiteral("/dev/full");
}

// Whether the pseudo-terminal at `path` is left with its exclusive flag set (as root opens it anyway).
bool Exclusive(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    int exclusive = 0;
    const bool known = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    close(fd);
    return !known || exclusive != 0;
}

// Lengths of the runs of equal values in one column.
std::vector<int> Runs(const QJsonArray& rows, int column) {
    std::vector<int> runs;
    double last = 0;
    for (int i = 0; i < rows.size(); ++i) {
        const double v = rows[i].toArray()[column].toDouble();
        if (i == 0 || v != last) runs.push_back(0);
        ++runs.back();
        last = v;
    }
    return runs;
}

}  // namespace

TEST_F(CaptureTest, ASquareWaveBlockHasItsLevelsAndTimesAndReadsBackWithPythonsCsv) {
    // 250 Hz, 1.5 V: at "1 ms" (20 us a sample) 100 samples high, 100 low; at "1.25 V"
    // (0.039 V a count) the counts 128 +- 38 (1.5 / 0.039 = 38.46), so +-1.482 V.
    StartSim({"--signal", "square", "--freq", "250", "--amplitude", "1.5"});
    const QString csv = File("trame.csv");
    const Outcome r = Tarnvale({"--port", port, "--capture", csv, "--time", "1 ms", "--volts", "1.25 V"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QJsonObject table = ReadWithPython(csv);
    EXPECT_EQ(table["columns"].toArray(), (QJsonArray{"index", "time_s", "volts", "count"}));
    const QJsonArray rows = table["rows"].toArray();
    ASSERT_EQ(rows.size(), kScreenWidth);
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonArray row = rows[i].toArray();
        ASSERT_EQ(row[0].toDouble(), i);
        EXPECT_NEAR(row[1].toDouble(), i * 20e-6, 1e-12) << "row " << i;
        const double volts = row[2].toDouble(), count = row[3].toDouble();
        EXPECT_TRUE(count == 166 || count == 90) << "row " << i << ": " << count;
        EXPECT_NEAR(volts, (count - 128) * 0.039, 1e-9);
    }
    // Whole half periods between the first and the last change.
    const auto runs = Runs(rows, 3);
    ASSERT_GE(runs.size(), 5u);
    for (size_t k = 1; k + 1 < runs.size(); ++k) EXPECT_NEAR(runs[k], 100, 1) << "run " << k;
}

TEST_F(CaptureTest, ATriggeredFrameStartsWhereTheSignalRisesThroughTheLevel) {
    StartSim({"--signal", "square", "--freq", "250", "--amplitude", "1.5"});
    const QString csv = File("declenchee.csv");
    const Outcome r = Tarnvale({"--port", port, "--capture", csv, "--time", "1 ms", "--volts", "1.25 V", "--trigger", "0.5"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QJsonArray rows = ReadWithPython(csv)["rows"].toArray();
    ASSERT_EQ(rows.size(), kScreenWidth);
    // The board sends the sample below the level first, then the rise: a step over the band, the
    // screen draws the crossing (the first sample past the step) at its first column.
    EXPECT_EQ(rows[0].toArray()[3].toDouble(), 166);
    EXPECT_EQ(rows[1].toArray()[3].toDouble(), 166);
    const auto runs = Runs(rows, 3);
    ASSERT_GE(runs.size(), 3u);
    EXPECT_NEAR(runs[1], 100, 1);
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString header = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(header.contains(QString::fromUtf8("déclenchement armé"))) << header.left(600).toStdString();
    EXPECT_TRUE(header.contains(QString::fromUtf8("(unité 141)"))) << "0.5 V at 0.039 V a count";
}

TEST_F(CaptureTest, ToStandardOutputAndAtASlowCalibreFiveHundredSamplesInTimeOrder) {
    // At "100 ms" a block is one sample, 2 ms apart: 500 of them make the screen.
    StartSim({"--unpaced", "--signal", "triangle", "--freq", "1", "--amplitude", "2"});
    const Outcome r = Tarnvale({"--port", port, "--capture", "-", "--time", "100ms", "--volts", "2.5 V"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    const QList<QByteArray> lines = r.Out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), display::kCsvHeaderLines + 1 + kScreenWidth);
    EXPECT_EQ(lines[display::kCsvHeaderLines], "index,time_s,volts,count");
    EXPECT_TRUE(lines[1].contains("100 ms"));
    // Each sample at its arrival, from the first: not the calibre's 2 ms steps, which an unpaced
    // board does not keep.
    EXPECT_TRUE(QString::fromUtf8(r.Out).contains(QString::fromUtf8("les 500 échantillons mesurés, du plus ancien au plus récent")));
    EXPECT_TRUE(QString::fromUtf8(r.Out).contains(QString::fromUtf8("d'après l'heure d'arrivée de chacun")));
    // A 1 Hz triangle over the second the screen covers: in time order it moves by less than a
    // count from one sample to the next, and goes up and down the whole way.
    double lowest = 255, highest = 0, last = 0, lastTime = 0;
    for (int i = 0; i < kScreenWidth; ++i) {
        const QList<QByteArray> f = lines[display::kCsvHeaderLines + 1 + i].split(',');
        const double time = f[1].toDouble();
        if (i == 0) {
            EXPECT_EQ(time, 0.0);
        } else {
            EXPECT_GT(time, lastTime) << "row " << i;
        }
        lastTime = time;
        const double count = f[3].toDouble();
        if (i > 0) {
            EXPECT_LE(std::abs(count - last), 1) << "row " << i;
        }
        lowest = std::min(lowest, count);
        highest = std::max(highest, count);
        last = count;
    }
    EXPECT_GE(highest - lowest, 45);
    EXPECT_NE(lastTime, (kScreenWidth - 1) * 2e-3) << "the nominal time of the last sample";
    EXPECT_TRUE(Empty());
}

TEST_F(CaptureTest, FailuresAreToldInPlainWordsWithTheirOwnCodeAndWriteNothing) {
    StartSim({"--unpaced"});
    SimProcess silent({"--silent"});
    ASSERT_TRUE(silent.Started()) << silent.Error();
    SimProcess flat({"--unpaced", "--signal", "dc", "--amplitude", "0"});
    ASSERT_TRUE(flat.Started()) << flat.Error();
    // Another program holds this one, as the scope itself would.
    SimProcess held({"--unpaced"});
    ASSERT_TRUE(held.Started()) << held.Error();
    const int holder = open(held.PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    // Knows no triggered request.
    SimProcess ignoring({"--unpaced", "--ignores-trigger"});
    ASSERT_TRUE(ignoring.Started()) << ignoring.Error();
    // At the line's pace: "1s" takes 20 ms a sample.
    SimProcess paced;
    ASSERT_TRUE(paced.Started()) << paced.Error();
    const QString heldPort = QString::fromStdString(held.PortPath());
    const QString csv = File("trame.csv");
    const QString silentPort = QString::fromStdString(silent.PortPath());
    const QString flatPort = QString::fromStdString(flat.PortPath());
    const QString ignoringPort = QString::fromStdString(ignoring.PortPath());
    const QString pacedPort = QString::fromStdString(paced.PortPath());
    // Outside the folder that must stay empty.
    TempFolder others{"tarnvale-capture-others"};
    const QString readOnly = others.File("lecture-seule.csv");
    QFile(readOnly).open(QIODevice::WriteOnly);
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString full = FullDevice(others);
    struct Case {
        const char* what;
        QStringList args;
        int code;
        std::vector<const char*> said;
        const char* notSaid = "";
    } cases[] = {
        {"a port that does not exist", {"--port", File("nulle-part"), "--capture", csv}, 3, {"n'existe pas"}},
        {"a port in use by another program", {"--port", heldPort, "--capture", csv}, 3, {"déjà utilisé"}},
        {"something that is not a serial port", {"--port", "/dev/null", "--capture", csv}, 3, {"pas un port série"}},
        // Within its time-out: the silent board is told, not the time-out.
        {"a silent board", {"--port", silentPort, "--capture", csv, "--timeout", "20"}, 4, {"ne répond pas"}, "délai"},
        {"a level the signal never crosses", {"--port", flatPort, "--capture", csv, "--trigger", "1", "--timeout", "1.5"}, 5,
         {"délai de 1.5 s dépassé", "0.937 V"}},
        {"a calibre that does not exist", {"--port", port, "--capture", csv, "--time", "3 ms"}, 2,
         {"\"3 ms\"", "\"0.15 ms\"", "\"1s\"", "\"10 s\""}},
        {"a voltage calibre that does not exist", {"--port", port, "--capture", csv, "--volts", "10 V"}, 2,
         {"\"10 V\"", "\"5 V\"", "\"156 mV\""}},
        {"--trigger at a rolling calibre", {"--port", port, "--capture", csv, "--time", "1s", "--trigger", "0"}, 2,
         {"--trigger", "50 ms"}},
        {"a level off the screen", {"--port", port, "--capture", csv, "--trigger", "25"}, 2, {"-19.84 V", "19.84 V"}},
        {"no port", {"--capture", csv}, 2, {"--port"}},
        {"a capture option without --capture", {"--port", port, "--trigger", "0.5"}, 2, {"--capture"}},
        // A name that cannot be written is told before the board is asked anything: with the
        // silent board, after would be its own failure (code 4).
        {"a folder that does not exist", {"--port", silentPort, "--capture", File("parti/trame.csv")}, 6, {"n'existe pas"}},
        {"this folder", {"--port", silentPort, "--capture", "."}, 6, {"c'est un dossier"}, "occupé"},
        {"a read-only file", {"--port", silentPort, "--capture", readOnly}, 6, {"permission refusée"}},
        {"a device that takes nothing", {"--port", port, "--capture", full}, 6, {"plus de place"}},
        {"a level that is no number", {"--port", port, "--capture", csv, "--trigger", "abc"}, 2,
         {"\"abc\"", "volts"}, "impossible"},
        {"a unit that is not ours (units are as written)", {"--port", port, "--capture", csv, "--trigger", "5 MV"}, 2,
         {"\"5 MV\"", "volts"}, "impossible"},
        {"an option where the port should be", {"--port", "--capture", csv}, 2, {"il manque la valeur de --port"}},
        {"an option where the file should be", {"--port", port, "--capture", "--time", "1 ms"}, 2,
         {"il manque la valeur de --capture"}},
        {"an option where the recording's file should be", {"--port", port, "--record", "--duration", "1"}, 2,
         {"il manque la valeur de --record"}},
        // Stopped by the time-out before the board took the request: a silent board, not a level.
        {"a board that ignores the trigger", {"--port", ignoringPort, "--capture", csv, "--trigger", "0.5", "--timeout", "1"},
         4, {"ne répond pas"}, "n'a pas monté"},
        {"the time-out at a slow calibre", {"--port", pacedPort, "--capture", csv, "--time", "1s", "--timeout", "0.5"}, 5,
         {"délai de 0.5 s dépassé", "échantillons sur 500"}},
        // The board answered its greeting: a time-out shorter than a block is the time-out's.
        {"a time-out shorter than a block", {"--port", pacedPort, "--capture", csv, "--timeout", "0.001"}, 5,
         {"délai de 0.001 s dépassé", "pas venu à temps"}, "ne répond"},
        // The board that ignores the trigger, given less time than it takes to answer: not blamed.
        {"a time-out shorter than the trigger's answer",
         {"--port", ignoringPort, "--capture", csv, "--trigger", "0.5", "--timeout", "0.001"}, 5,
         {"délai de 0.001 s dépassé avant la réponse de la carte"}, "ne répond pas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root without the right to make a device node: that case is left out.
        if (full.isEmpty() && c.args.contains(full)) continue;
        const Outcome r = Tarnvale(c.args);
        EXPECT_EQ(r.Code, c.code) << r.Err.toStdString();
        const QString err = QString::fromUtf8(r.Err);
        EXPECT_TRUE(err.startsWith("tarnvale : ")) << err.toStdString();
        if (*c.notSaid) {
            EXPECT_FALSE(err.contains(QString::fromUtf8(c.notSaid))) << err.toStdString();
        }
        for (const char* words : c.said)
            EXPECT_TRUE(err.contains(QString::fromUtf8(words))) << words << " not in: " << err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty());
        EXPECT_TRUE(Empty()) << "a failed capture wrote something";
    }
    close(holder);
    QFile f(readOnly);
    EXPECT_EQ(f.size(), 0) << "the read-only file was replaced";
    if (!full.isEmpty()) {
        struct stat st {};
        EXPECT_TRUE(::stat(QFile::encodeName(full).constData(), &st) == 0 && S_ISCHR(st.st_mode)) << "the device was replaced";
    }
}

// Standard output closed by whoever started the program: "-" is refused before the board is
// asked anything (the silent board would end it with 4), in French.
TEST_F(CaptureTest, AClosedStandardOutputIsToldInFrenchBeforeTheBoardIsAsked) {
    SimProcess silent({"--silent"});
    ASSERT_TRUE(silent.Started()) << silent.Error();
    QProcess p;
    p.start(QStringLiteral("bash"), {"-c", "exec \"$0\" --port \"$1\" --capture - --timeout 20 >&-", ProgramPath(),
                                     QString::fromStdString(silent.PortPath())});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 6) << err.toStdString();
    EXPECT_TRUE(err.startsWith("tarnvale : impossible d'écrire - : ")) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8("n'est pas ouvert en écriture"))) << err.toStdString();
    EXPECT_FALSE(err.contains("Invalid argument")) << err.toStdString();
}

TEST_F(CaptureTest, NamesThatAreNoPlainFileAreWrittenInPlaceOrThroughTheirLink) {
    StartSim({"--unpaced"});
    // An open descriptor, as /dev/stdout: the CSV comes out on it.
    const Outcome out = Tarnvale({"--port", port, "--capture", "/dev/fd/1"});
    ASSERT_EQ(out.Code, 0) << out.Err.toStdString();
    EXPECT_EQ(out.Out.count('\n'), display::kCsvHeaderLines + 1 + kScreenWidth);
    // A link: the file it points to gets the CSV, the link stays.
    fs::create_directory(folder.Path() / "cible");
    fs::create_symlink("cible/trame.csv", folder.Path() / "lien.csv");
    const Outcome linked = Tarnvale({"--port", port, "--capture", File("lien.csv")});
    ASSERT_EQ(linked.Code, 0) << linked.Err.toStdString();
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "lien.csv"));
    EXPECT_GT(fs::file_size(folder.Path() / "cible" / "trame.csv"), 10000u);
    // A name as long as the file system allows.
    const QString longName = folder.File(std::string(254, 'n'));
    const Outcome longer = Tarnvale({"--port", port, "--capture", longName});
    EXPECT_EQ(longer.Code, 0) << longer.Err.toStdString();
    EXPECT_TRUE(QFile::exists(longName));
}

TEST_F(CaptureTest, LevelsAreVoltsInAnyWrittenFormAndTheFileSaysTheLevelSent) {
    // 0.039 V a count at "1.25 V"; the square wave goes from 90 to 166 and crosses them all.
    StartSim({"--signal", "square", "--freq", "250", "--amplitude", "1.5"});
    const struct {
        const char* level;
        const char* unit;
    } cases[] = {
        {"1e-400", "(unité 128)"},  // too small for a double: 0 V
        {"500 mV", "(unité 141)"},
        {"-0,5 V", "(unité 115)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const QString csv = File("niveau.csv");
        const Outcome r = Tarnvale({"--port", port, "--capture", csv, "--time", "1 ms", "--volts", "1.25 V", "--trigger", c.level});
        ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QString::fromUtf8(c.unit)));
    }
}

// SIGINT and SIGTERM end a capture as FERMER ends the window: the port is let go (its exclusive
// flag cleared), nothing is written, and the next capture on the same port goes through.
TEST_F(CaptureTest, ASignalStopsTheCaptureAndReleasesThePortForTheNextOne) {
    StartSim({});
    const QString csv = File("trame.csv");
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        // "1s": 500 samples, 20 ms apart, about ten seconds.
        const size_t before = sim->Records().size();
        p.start(ProgramPath(), {"--port", port, "--capture", csv, "--time", "1s"});
        ASSERT_TRUE(p.waitForStarted(5000));
        ASSERT_TRUE(sim->WaitForRecords(
            [&](const auto& records) {
                return std::count_if(records.begin() + long(std::min(before, records.size())), records.end(),
                                     [](const auto& e) { return e.Kind == "block"; }) >= 3;
            },
            std::chrono::seconds(10)))
            << "the capture never started";
        ASSERT_EQ(kill(pid_t(p.processId()), signal), 0);
        ASSERT_TRUE(p.waitForFinished(10000)) << "the capture did not end";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by the signal instead of stopping";
        EXPECT_EQ(p.exitCode(), 128 + signal);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8("interrompue")));
        EXPECT_TRUE(Empty()) << "a stopped capture wrote something";
        EXPECT_FALSE(Exclusive(port.toStdString())) << "the port was left exclusive";
        const Outcome next = Tarnvale({"--port", port, "--capture", csv, "--time", "1 ms"});
        EXPECT_EQ(next.Code, 0) << next.Err.toStdString();
        EXPECT_TRUE(QFile::exists(csv));
        QFile::remove(csv);
    }
}

// A request at a slow calibre waits for three answers; behind an adapter with a latency timer
// of 16 ms (its default) each comes that late: about 50 ms a sample, 25 s for the screen.
TEST_F(CaptureTest, TheDefaultTimeOutCoversASlowCalibreBehindAnAdapterWithALatencyTimer) {
    StartSim({"--latency-timer", "16"});
    const Outcome r = Tarnvale({"--port", port, "--capture", File("lent.csv"), "--time", "100 ms"}, 120000);
    EXPECT_EQ(r.Code, 0) << r.Err.toStdString();
}

TEST(CaptureHelp, HelpAndVersionNeedNoDisplayAndTellAllOptionsAndCodes) {
    const Outcome help = Tarnvale({"--help"});
    EXPECT_EQ(help.Code, 0);
    const QString text = QString::fromUtf8(help.Out);
    for (const char* word : {"--port", "--open", "--capture", "--time", "--volts", "--trigger", "--timeout", "--version",
                             "\"0.15 ms\"", "\"156 mV\"", "Codes de sortie", "délai dépassé", "Ctrl+S", "130", "143"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word;
    const Outcome version = Tarnvale({"--version"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Out, QByteArray("tarnvale " TARNVALE_VERSION "\n"));
    // Qt's one-dash options are taken too, with their values, though no window is made.
    for (const QStringList& args : {QStringList{"-platform", "offscreen", "--version"},
                                    QStringList{"-style=fusion", "-reverse", "--version"}}) {
        const Outcome withQt = Tarnvale(args);
        EXPECT_EQ(withQt.Code, 0) << args.join(' ').toStdString() << ": " << withQt.Err.toStdString();
        EXPECT_EQ(withQt.Out, QByteArray("tarnvale " TARNVALE_VERSION "\n"));
    }
}
