// `tarnvale --port P --serve [ADRESSE:]PORT` end to end: the real program, without a display,
// against tarnvale-sim, driven over a bare socket; then its stop, and the command lines and
// addresses it refuses.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QProcess>
#include <gtest/gtest.h>

#include "tests/remote/loopback_client.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

QString ProgramPath() {
    const char* bin = std::getenv("TARNVALE_BIN");
    return bin ? QString::fromLocal8Bit(bin) : QStringLiteral("tarnvale");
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

// A socket listening on 127.0.0.1 at a port the system picks: another program's server.
class TakenPort {
public:
    TakenPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0) return;
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~TakenPort() {
        if (fd_ >= 0) close(fd_);
    }
    uint16_t Port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directory(locks); }
    void StartSim(std::vector<std::string> args = {}) {
        sim = std::make_unique<SimProcess>(std::move(args));
        ASSERT_TRUE(sim->Started()) << sim->Error();
        port = QString::fromStdString(sim->PortPath());
    }
    // Without a display, its locks in a folder of the test's; its standard error read here.
    void Launch(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("TARNVALE_LOCK_DIRS"), QString::fromStdString(locks.string()));
        p.setProcessEnvironment(env);
        p.setReadChannel(QProcess::StandardError);
        p.start(ProgramPath(), args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    // The TCP port the program says it listens on, from its standard error (kept in *told).
    static std::optional<uint16_t> ListeningPort(QProcess& p, std::string* told) {
        const std::regex said("à l'écoute sur 127\\.0\\.0\\.1:([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::smatch m;
            if (std::regex_search(*told, m, said)) return uint16_t(std::stoi(m[1]));
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !p.waitForReadyRead(int(left.count()))) return std::nullopt;
            *told += p.readAllStandardError().toStdString();
        }
    }
    bool Locked() const { return !fs::is_empty(locks); }

    TempFolder folder{"tarnvale-serve"};
    fs::path locks = folder.Path() / "verrous";
    std::unique_ptr<SimProcess> sim;
    QString port;
};

}  // namespace

// A script's session: identity, a calibre set that the acquisition takes up (a block taken
// after it has the new spacing), then SIGTERM: status 0, the server closed, the port given back
// as FERMER gives it back.
TEST_F(ServeTest, ServesTheBoardUntilSigtermThenGivesEverythingBack) {
    StartSim({"--signal", "sine", "--freq", "1000", "--amplitude", "2"});
    QProcess p;
    Launch(p, {"--port", port, "--serve", "127.0.0.1:0", "--time", "0.5 ms"});
    std::string told;
    const auto tcp = ListeningPort(p, &told);
    ASSERT_TRUE(tcp) << told;
    {
        LoopbackClient c(*tcp);
        ASSERT_TRUE(c.Connected());
        EXPECT_TRUE(c.Ask("*IDN?").starts_with("Tarnvale,Tarnvale,"));
        EXPECT_DOUBLE_EQ(std::stod(c.Ask(":TIM:SCAL?")), 0.5e-3);
        // Two calibre changes in a row, each ending the acquisition in progress and starting the
        // next: the second one must find the acquisition driven still.
        for (const double scale : {1e-3, 0.25e-3}) {
            SCOPED_TRACE(scale);
            c.Send(":TIMebase:SCALe " + std::to_string(scale) + "\n");
            EXPECT_EQ(c.Ask("*OPC?"), "1");
            EXPECT_DOUBLE_EQ(std::stod(c.Ask(":TIM:SCAL?")), scale);
            c.Send(":DIGitize\n");
            EXPECT_EQ(c.Ask("*OPC?"), "1");
            EXPECT_EQ(c.Ask(":ACQ:STAT?"), "STOP");
            // x increment: a tenth of a division over 50 samples a division.
            const std::string preamble = c.Ask(":WAV:PRE?");
            std::vector<double> fields;
            for (size_t at = 0; at <= preamble.size();) {
                const size_t end = std::min(preamble.find(',', at), preamble.size());
                fields.push_back(std::stod(preamble.substr(at, end - at)));
                at = end + 1;
            }
            ASSERT_EQ(fields.size(), 10u) << preamble;
            EXPECT_EQ(fields[2], 1024) << preamble;
            EXPECT_NEAR(fields[4], scale / 50, scale * 1e-9) << preamble;
            c.Send(":RUN\n");
            EXPECT_EQ(c.Ask("*OPC?"), "1");
        }
        EXPECT_EQ(c.Ask("SYST:ERR?"), "0,\"No error\"");

        ASSERT_EQ(kill(p.processId(), SIGTERM), 0);
        EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(20))) << "the server closes its clients";
    }
    ASSERT_TRUE(p.waitForFinished(20000));
    told += p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << told;
    EXPECT_FALSE(Locked()) << "the lock file was left behind";
    EXPECT_FALSE(Exclusive(port.toStdString()));
    LoopbackClient late(*tcp);
    EXPECT_FALSE(late.Connected()) << "still listening";
    // The board is free for the next program at once.
    QProcess again;
    Launch(again, {"--port", port, "--serve", "127.0.0.1:" + QString::number(*tcp)});
    std::string toldAgain;
    EXPECT_TRUE(ListeningPort(again, &toldAgain)) << toldAgain;
    ASSERT_EQ(kill(again.processId(), SIGINT), 0);
    ASSERT_TRUE(again.waitForFinished(20000));
    EXPECT_EQ(again.exitCode(), 0) << toldAgain << again.readAllStandardError().toStdString();
}

// What --serve refuses, with its code and its reason in French; the board is let go of.
TEST_F(ServeTest, AnAddressItCannotUseEndsWithItsCodeAndReason) {
    StartSim();
    const TakenPort taken;
    ASSERT_NE(taken.Port(), 0);
    const QString busy = QString::number(taken.Port());
    const struct {
        const char* name;
        QStringList args;
        int code;
        std::string said;
    } cases[] = {
        {"port taken", {"--serve", "127.0.0.1:" + busy}, 9,
         "impossible d'écouter sur 127.0.0.1:" + busy.toStdString() + " : ce port est déjà pris par un autre programme"},
        {"not our address", {"--serve", "192.0.2.1:0"}, 9, "cette adresse n'est pas celle de cette machine"},
        {"a name", {"--serve", "scope.example:5025"}, 2, "--serve : adresse invalide"},
        {"a port out of range", {"--serve", "70000"}, 2, "--serve : port invalide"},
        {"with --capture", {"--serve", "0", "--capture", "-"}, 2, "ne vont pas ensemble"},
        {"with --duration", {"--serve", "0", "--duration", "1"}, 2, "--duration ne va pas avec --serve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess p;
        Launch(p, QStringList{"--port", port} + c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        const std::string err = p.readAllStandardError().toStdString();
        EXPECT_EQ(p.exitCode(), c.code) << err;
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_FALSE(Locked());
        EXPECT_FALSE(Exclusive(port.toStdString()));
    }
}

// The board pulled out while served: the server ends with code 4 and says why; the lock goes.
TEST_F(ServeTest, ABoardThatStopsAnsweringEndsTheServerWithCodeFour) {
    StartSim();
    QProcess p;
    Launch(p, {"--port", port, "--serve", "127.0.0.1:0"});
    std::string told;
    const auto tcp = ListeningPort(p, &told);
    ASSERT_TRUE(tcp) << told;
    LoopbackClient c(*tcp);
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.Ask(":ACQ:STAT?"), "RUN");
    ASSERT_TRUE(sim->Unplug());
    ASSERT_TRUE(p.waitForFinished(30000));
    told += p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 4) << told;
    EXPECT_NE(told.find("la carte ne répond plus sur le port"), std::string::npos) << told;
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_FALSE(Locked());
}

// The board pulled out while a single shot waits for a crossing that never comes (the level above
// the sine): the *OPC? waiting for it is answered before the server ends with code 4, as an
// instrument completes an operation it aborts, instead of leaving the client to its own time-out.
TEST_F(ServeTest, ABoardPulledOutAnswersTheOpcOfAWaitingSingleShotBeforeTheEnd) {
    StartSim({"--signal", "sine", "--amplitude", "2"});
    QProcess p;
    Launch(p, {"--port", port, "--serve", "127.0.0.1:0", "--time", "0.5 ms"});
    std::string told;
    const auto tcp = ListeningPort(p, &told);
    ASSERT_TRUE(tcp) << told;
    LoopbackClient c(*tcp);
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.Ask(":TRIG:LEV 4.5;:SING;:ACQ:STAT?"), "SING");
    c.Send("*OPC?\n");
    ASSERT_TRUE(sim->Unplug());
    bool ok = false;
    EXPECT_EQ(c.ReadLine(&ok, std::chrono::seconds(30)), "1");
    EXPECT_TRUE(ok) << "no answer to the *OPC? of the single shot";
    EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(30)));
    ASSERT_TRUE(p.waitForFinished(30000));
    told += p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 4) << told;
    EXPECT_FALSE(Locked());
}
