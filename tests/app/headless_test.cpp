// The headless runner end to end, as a user meets it: outputs that are pipes, FIFOs, terminals
// and files given twice, signals at each moment, --duration and --every at their edges. The
// real program, without a display, against tarnvale-sim.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace {

QString ProgramPath() {
    const char* bin = std::getenv("TARNVALE_BIN");
    return bin ? QString::fromLocal8Bit(bin) : QStringLiteral("tarnvale");
}

std::string Content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether the pseudo-terminal at `path` is left with its exclusive flag set.
bool Exclusive(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    int exclusive = 0;
    const bool known = ioctl(fd, TIOCGEXCL, &exclusive) == 0;
    close(fd);
    return !known || exclusive != 0;
}

// The settings of the terminal at `path`, as another program opening it finds them.
std::optional<termios> Settings(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    termios t{};
    const bool got = tcgetattr(fd, &t) == 0;
    close(fd);
    if (!got) return std::nullopt;
    return t;
}

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag;
}

// Reads what `fd` holds until `done` says enough or the bound passes (poll, no sleeps).
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done(got)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) break;
        char buf[65536];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;  // the end (a pipe's writer gone; EIO on a terminal whose side closed)
        got.append(buf, size_t(n));
    }
    return got;
}

std::string ReadToEnd(int fd) {
    return ReadUntil(fd, [](const std::string&) { return false; });
}

size_t Count(const std::string& text, char c) {
    return size_t(std::count(text.begin(), text.end(), c));
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(locks); }
    void StartSim(std::vector<std::string> args = {}) {
        sim = std::make_unique<SimProcess>(std::move(args));
        ASSERT_TRUE(sim->Started()) << sim->Error();
        port = QString::fromStdString(sim->PortPath());
    }
    // Without a display, its locks in a folder of the test's. `stdoutFd` / `stderrFd`, when
    // given, stand for the program's standard output / error (a pipe, a terminal).
    void Launch(QProcess& p, const QStringList& args, int stdoutFd = -1, int stderrFd = -1) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TARNVALE_LOCK_DIRS"), QString::fromStdString(locks.string()));
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([stdoutFd, stderrFd] {
            if (stdoutFd >= 0) dup2(stdoutFd, STDOUT_FILENO);
            if (stderrFd >= 0) dup2(stderrFd, STDERR_FILENO);
        });
        p.start(ProgramPath(), args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    bool Locked() const { return !fs::is_empty(locks); }
    size_t Sent(const char* kind) const {
        size_t n = 0;
        for (const auto& e : sim->Records()) n += e.Kind == kind;
        return n;
    }
    // Every line whole: the text ends at a line's end and no line is torn.
    static void ExpectWholeLines(const std::string& text) {
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        std::istringstream lines(text);
        std::string line;
        size_t rows = 0;
        while (std::getline(lines, line)) {
            if (line.starts_with("#") || line.starts_with("block,")) continue;
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), 4) << "a torn line: " << line;
            ++rows;
        }
        EXPECT_GT(rows, 0u);
    }

    TempFolder folder{"tarnvale-headless"};
    fs::path locks = folder.Path() / "verrous";
    std::unique_ptr<SimProcess> sim;
    QString port;
};

}  // namespace

// `tarnvale --record - | head -5`: the reader goes away; the program ends as on a stop, with
// status 0, and gives the port back as FERMER does.
TEST_F(HeadlessTest, AReaderThatGoesAwayEndsItsOutputAsANormalStop) {
    StartSim();
    const auto before = Settings(port.toStdString());
    ASSERT_TRUE(before);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    QProcess p;
    Launch(p, {"--port", port, "--record", "-", "--time", "0.5 ms"}, pipeFds[1]);
    close(pipeFds[1]);
    const std::string head = ReadUntil(pipeFds[0], [](const std::string& s) { return Count(s, '\n') >= 5; });
    EXPECT_GE(Count(head, '\n'), 5u);
    close(pipeFds[0]);  // as head does once it has its lines
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by SIGPIPE";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(Locked()) << "the lock file was left behind";
    EXPECT_FALSE(Exclusive(port.toStdString()));
    const auto after = Settings(port.toStdString());
    ASSERT_TRUE(after);
    EXPECT_TRUE(SameSettings(*before, *after)) << "the port's terminal settings were not restored";
}

// `tarnvale --record - | (sleep 25; cat)` and `--record FIFO`: nothing waits for a reader.
TEST_F(HeadlessTest, AStuckOutputNeverHoldsTheStopUpAndAFifoWithoutReaderIsRefusedAtOnce) {
    StartSim();
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        QProcess p;
        Launch(p, {"--port", port, "--record", "-", "--time", "0.5 ms"}, pipeFds[1]);
        close(pipeFds[1]);
        // Nobody reads: a pipe holds 64 KiB, a few blocks' lines; the writer is stuck long before this.
        const size_t before = Sent("block");
        ASSERT_TRUE(sim->WaitForRecords(
            [&](const auto& r) { return size_t(std::count_if(r.begin(), r.end(), [](const auto& e) { return e.Kind == "block"; })) >= before + 20; },
            std::chrono::seconds(20)));
        ASSERT_EQ(kill(pid_t(p.processId()), sig), 0);
        const bool ended = p.waitForFinished(10000);
        const std::string out = ReadToEnd(pipeFds[0]);  // only now, whatever came of it
        close(pipeFds[0]);
        ASSERT_TRUE(ended || (p.waitForFinished(10000), false)) << "the stop waited for the reader";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        ExpectWholeLines(out);
        EXPECT_FALSE(Locked());
        EXPECT_FALSE(Exclusive(port.toStdString()));
    }
    const fs::path fifo = folder.Path() / "tube";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const size_t asked = Sent("rx");
    QProcess p;
    Launch(p, {"--port", port, "--record", QString::fromStdString(fifo.string())});
    const bool ended = p.waitForFinished(10000);
    if (!ended) {
        // Let the old program go: a reader comes.
        const int r = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        p.kill();
        p.waitForFinished(5000);
        close(r);
    }
    ASSERT_TRUE(ended) << "waited for the FIFO's reader";
    EXPECT_EQ(p.exitCode(), 6);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8("aucun programme ne lit ce tube")));
    EXPECT_EQ(Sent("rx"), asked) << "the board was asked something";
}

// One policy for every output, applied before the board is asked anything.
TEST_F(HeadlessTest, EveryOutputIsCheckedBeforeTheBoardIsAskedAndTwoOutputsOnOneFileAreRefused) {
    StartSim({"--unpaced"});
    const fs::path readOnly = folder.Path() / "lecture-seule.csv";
    std::ofstream(readOnly) << "garde\n";
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const QString ro = QString::fromStdString(readOnly.string());
    const QString a = folder.File("a.csv");
    fs::create_symlink("a.csv", folder.Path() / "lien.csv");
    const struct {
        const char* what;
        QStringList args;
        const char* said;
    } cases[] = {
        {"a read-only file for --record", {"--record", ro}, "permission refusée"},
        {"a read-only file for --record-measures", {"--record-measures", ro}, "permission refusée"},
        {"one file for both", {"--record", a, "--record-measures", a}, "même fichier"},
        {"a file and a link to it", {"--record", a, "--record-measures", folder.File("lien.csv")}, "même fichier"},
        {"standard output by two names", {"--record", "-", "--record-measures", "/dev/stdout"}, "même fichier"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t asked = Sent("rx");
        QProcess p;
        // --duration: the old program, which took them, ends by itself.
        Launch(p, QStringList{"--port", port, "--duration", "1"} + c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 6);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.said))) << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        EXPECT_EQ(Sent("rx"), asked) << "the board was asked something";
        EXPECT_FALSE(fs::exists(folder.Path() / "a.csv"));
        EXPECT_EQ(Content(readOnly), "garde\n");
    }
}

// --every 1e-9 would write without end and never stop: bounded, and said.
TEST_F(HeadlessTest, AnIntervalTooShortForEveryIsRefusedInFrench) {
    StartSim({"--unpaced"});
    QProcess p;
    Launch(p, {"--port", port, "--record-measures", folder.File("m.csv"), "--every", "1e-9", "--duration", "1"});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QString::fromUtf8("--every demande au moins 0.01 s")));
    EXPECT_FALSE(fs::exists(folder.Path() / "m.csv"));
}

// --duration stops at a request boundary: the block on the line when the time is up is
// completed and kept, as every block the board sent.
TEST_F(HeadlessTest, TheEndOfDurationKeepsTheBlockInProgress) {
    StartSim();
    const fs::path csv = folder.Path() / "duree.csv";
    QProcess p;
    Launch(p, {"--port", port, "--record", QString::fromStdString(csv.string()), "--time", "50 ms", "--duration", "2"});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::istringstream lines(Content(csv));
    std::string line;
    std::set<long> blocks;
    double last = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("#") || line.starts_with("block,")) continue;
        blocks.insert(std::stol(line));
        last = std::stod(line.substr(line.find(',', line.find(',') + 1) + 1));
    }
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(sim->WaitForRecords(
        [&](const auto& r) {
            return size_t(std::count_if(r.begin(), r.end(), [](const auto& e) { return e.Kind == "block"; })) ==
                   blocks.size();
        }))
        << blocks.size() << " kept, " << Sent("block") << " sent";
    EXPECT_GE(last, 2.0) << "the recording ends before its duration";
}

// An interrupt before the board has answered is told, with the shell's code for it.
TEST_F(HeadlessTest, AnInterruptBeforeTheBoardAnswersIsToldWithItsCode) {
    StartSim({"--silent"});
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        QProcess p;
        Launch(p, {"--port", port, "--record", folder.File("rien.csv")});
        // The lock is taken as the port opens; the greeting comes 0.4 s later and waits 0.5 s.
        ASSERT_TRUE(WaitUntil([&] { return Locked(); }, std::chrono::seconds(10)));
        ASSERT_EQ(kill(pid_t(p.processId()), sig), 0);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + sig);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QStringLiteral("enregistrement interrompu par %1").arg(sig == SIGINT ? "SIGINT" : "SIGTERM")))
            << err.toStdString();
        EXPECT_FALSE(fs::exists(folder.Path() / "rien.csv"));
        EXPECT_FALSE(Locked());
    }
}

// On a terminal: a message after the progress line starts on a line of its own, and no
// progress line follows the last message; sizes in the window's units.
TEST_F(HeadlessTest, OnATerminalAMessageHasItsOwnLineAndNoProgressFollowsIt) {
    StartSim();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    QProcess p;
    Launch(p, {"--port", port, "--record", folder.File("terminal.csv"), "--time", "0.5 ms"}, -1, slave);
    close(slave);
    std::string err = ReadUntil(master, [](const std::string& s) { return s.find("blocs perdus") != std::string::npos; });
    ASSERT_NE(err.find("blocs perdus"), std::string::npos) << "no progress line: " << err;
    ASSERT_TRUE(sim->Unplug());
    err += ReadToEnd(master);
    close(master);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 4) << err;
    const size_t message = err.find("tarnvale : ");
    ASSERT_NE(message, std::string::npos) << err;
    EXPECT_TRUE(message > 0 && err[message - 1] == '\n') << "the message shares the progress line: " << err;
    EXPECT_EQ(err.find("blocs perdus", message), std::string::npos) << "a progress line after the message: " << err;
    EXPECT_EQ(err.find("Kio"), std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("échantillons  [0-9]+([.,][0-9]+)? [kMGT]?o  ")))
        << "no size as the window writes it: " << err;
}
