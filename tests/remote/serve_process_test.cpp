// `tarnvale --port P --serve [ADRESSE:]PORT` end to end: the real program, without a display,
// against tarnvale-sim, driven over a bare socket; then its stop, and the command lines and
// addresses it refuses.
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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
#include "tests/support/wait.h"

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
    // The simulator's 1 kHz sine of 3 V served from "0.5 ms" and "1.25 V": the port in *tcp.
    void ServeSine(QProcess& p, std::optional<uint16_t>* tcp, std::vector<std::string> sim = {}) {
        if (sim.empty()) sim = {"--signal", "sine", "--freq", "1000", "--amplitude", "3"};
        StartSim(std::move(sim));
        Launch(p, {"--port", port, "--serve", "127.0.0.1:0", "--time", "0.5 ms", "--volts", "1.25 V"});
        std::string told;
        *tcp = ListeningPort(p, &told);
        ASSERT_TRUE(*tcp) << told;
        // Once the first frame is in: before it, nothing is measured.
        LoopbackClient first(**tcp);
        ASSERT_TRUE(WaitUntil([&] { return first.Ask(":WAV:POIN?") != "0"; }, std::chrono::seconds(30)));
    }
    // SIGTERM: the server's status 0 once it has closed its clients and let the board go.
    static void EndServing(QProcess& p) {
        ASSERT_EQ(kill(p.processId(), SIGTERM), 0);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    TempFolder folder{"tarnvale-serve"};
    fs::path locks = folder.Path() / "verrous";
    std::unique_ptr<SimProcess> sim;
    QString port;
};

// The fields of an answer separated by `sep`, as numbers.
std::vector<double> Numbers(const std::string& answer, char sep = ',') {
    std::vector<double> v;
    for (size_t at = 0; at <= answer.size();) {
        const size_t end = std::min(answer.find(sep, at), answer.size());
        v.push_back(std::strtod(answer.substr(at, end - at).c_str(), nullptr));
        at = end + 1;
    }
    return v;
}

// What a frame served measures of the simulator's 1 kHz sine of 3 V, read with the calibres it
// was taken at: 1 kHz (or none, 9.91E+37) and 6 V peak to peak. Read at the calibres selected
// since, a change showed 500 Hz, 2 or 4 kHz and 0.37 or 19.84 V.
void ExpectTheSine(const std::string& freqAndVpp) {
    const std::vector<double> m = Numbers(freqAndVpp, ';');
    ASSERT_EQ(m.size(), 2u) << freqAndVpp;
    if (m[0] < 9e37) {
        EXPECT_NEAR(m[0], 1000, 30) << freqAndVpp;
    }
    EXPECT_NEAR(m[1], 6.0, 0.6) << freqAndVpp;
}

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

// *RST from "0.5 ms" and "1.25 V": the default calibres are applied and the acquisition takes
// them; the client's next command is answered, and another client's :STOP holds. Before, the
// reset's change was lost under its own :RUN: the frames kept their old calibres and every
// *OPC? hung.
TEST_F(ServeTest, ResetAppliesItsCalibresAndAnotherClientsStopHolds) {
    QProcess p;
    std::optional<uint16_t> tcp;
    ASSERT_NO_FATAL_FAILURE(ServeSine(p, &tcp));
    LoopbackClient a(*tcp), b(*tcp);
    ASSERT_TRUE(a.Connected() && b.Connected());
    EXPECT_EQ(a.Ask(":TIM:SCAL?;:CHAN1:SCAL?"), "0.0005;1.248");
    EXPECT_EQ(a.Ask("*RST;*OPC?;:TIM:SCAL?;:CHAN1:SCAL?;:ACQ:STAT?"), "1;1;4.9984;RUN");
    // A frame of the new calibres: samples of "1s", one at a time, some 20 ms apart.
    const std::vector<double> preamble = Numbers(a.Ask(":WAV:PRE?"));
    ASSERT_EQ(preamble.size(), 10u);
    EXPECT_GT(preamble[4], 0.015);
    EXPECT_NEAR(preamble[7], 0.1562, 1e-9);
    EXPECT_EQ(b.Ask(":STOP;*OPC?;:ACQ:STAT?"), "1;STOP");
    EXPECT_EQ(a.Ask(":ACQ:STAT?;:SYST:ERR?"), "STOP;0,\"No error\"");
    EXPECT_EQ(b.Ask(":ACQ:STAT?;:SYST:ERR?"), "STOP;0,\"No error\"");
    EndServing(p);
}

// A calibre change of one client while another says :RUN, again and again: every change is
// applied, and the frame served once it has settled is one of the new calibres (a 1 kHz sine
// measures 1 kHz, its spacing is the calibre's).
TEST_F(ServeTest, ACalibreChangeRacingAnotherClientsRunIsApplied) {
    QProcess p;
    std::optional<uint16_t> tcp;
    ASSERT_NO_FATAL_FAILURE(ServeSine(p, &tcp));
    LoopbackClient a(*tcp), b(*tcp);
    ASSERT_TRUE(a.Connected() && b.Connected());
    const double scales[] = {1e-3, 0.25e-3, 2.5e-3, 0.5e-3};
    const double volts[] = {2.4992, 1.248, 4.9984};
    for (int k = 0; k < 10; ++k) {
        const double scale = scales[k % 4], volt = volts[k % 3];
        SCOPED_TRACE(scale);
        a.Send(":TIM:SCAL " + std::to_string(scale) + ";:CHAN1:SCAL " + std::to_string(volt) + "\n");
        b.Send(":RUN\n");
        EXPECT_EQ(a.Ask("*OPC?"), "1");
        EXPECT_EQ(b.Ask("*OPC?"), "1");
        const std::vector<double> now = Numbers(a.Ask(":TIM:SCAL?;:CHAN1:SCAL?;:ACQ:STAT?"), ';');
        EXPECT_NEAR(now[0], scale, scale * 1e-6);
        EXPECT_NEAR(now[1], volt, 1e-6);
        const std::vector<double> preamble = Numbers(a.Ask(":WAV:PRE?"));
        ASSERT_EQ(preamble.size(), 10u);
        EXPECT_NEAR(preamble[4], scale / 50, scale * 1e-9);
        EXPECT_NEAR(preamble[7] * 32, volt, 1e-3);
        ExpectTheSine(a.Ask(":MEAS:FREQ?;:MEAS:VPP?"));
    }
    EXPECT_EQ(a.Ask(":SYST:ERR?"), "0,\"No error\"");
    EndServing(p);
}

// A single shot ends whatever another client does: its own :TRIG:SWE AUTO, another's :STOP,
// :RUN or :DIGitize. *OPC? answers 1, and the asker's queue holds no -240 (the board is there).
TEST_F(ServeTest, ASingleShotEndsWhateverAnotherClientDoes) {
    QProcess p;
    std::optional<uint16_t> tcp;
    ASSERT_NO_FATAL_FAILURE(ServeSine(p, &tcp));
    LoopbackClient a(*tcp), b(*tcp);
    ASSERT_TRUE(a.Connected() && b.Connected());
    // Above the sine's 3 V: the crossing never comes.
    EXPECT_EQ(a.Ask(":TRIG:LEV 4.5;:SING;:ACQ:STAT?"), "SING");
    EXPECT_EQ(a.Ask(":TRIG:SWE AUTO;*OPC?;:ACQ:STAT?;:SYST:ERR?"), "1;RUN;0,\"No error\"");
    for (const char* ending : {":STOP", ":RUN", ":DIG"}) {
        SCOPED_TRACE(ending);
        EXPECT_EQ(a.Ask(":SING;:ACQ:STAT?"), "SING");
        a.Send("*OPC?\n");
        // Another client's *OPC? does not wait for a shot that is not its own.
        EXPECT_EQ(b.Ask("*OPC?"), "1");
        EXPECT_EQ(b.Ask(std::string(ending) + ";*OPC?"), "1");
        bool ok = false;
        EXPECT_EQ(a.ReadLine(&ok, std::chrono::seconds(30)), "1");
        EXPECT_TRUE(ok);
        EXPECT_EQ(a.Ask(":SYST:ERR?"), "0,\"No error\"");
    }
    EndServing(p);
}

// At the rolling calibres the preamble's spacing is the samples' measured one: a 2 Hz sine at
// "100 ms" reads 2 Hz from :WAV:DATA? and :WAV:PRE?, as :MEAS:FREQ? says (the nominal 2 ms made it
// 3 to 3.3 Hz).
TEST_F(ServeTest, TheRollingPreambleGivesTheMeasuredSpacing) {
    QProcess p;
    std::optional<uint16_t> tcp;
    ASSERT_NO_FATAL_FAILURE(ServeSine(p, &tcp, {"--signal", "sine", "--freq", "2", "--amplitude", "3"}));
    LoopbackClient a(*tcp);
    ASSERT_TRUE(a.Connected());
    EXPECT_EQ(a.Ask(":TIM:SCAL 0.1;*OPC?"), "1");
    ASSERT_TRUE(WaitUntil([&] { return a.Ask(":WAV:POIN?") == "500"; }, std::chrono::seconds(60)));
    EXPECT_EQ(a.Ask(":STOP;*OPC?"), "1");
    const std::vector<double> preamble = Numbers(a.Ask(":WAV:PRE?"));
    ASSERT_EQ(preamble.size(), 10u);
    a.Send(":WAV:DATA?\n");
    ASSERT_EQ(a.ReadBytes(5), "#3500");
    const std::string counts = a.ReadBytes(500);
    a.ReadLine();
    // Rising crossings of the middle, with their time by the preamble.
    std::vector<double> rising;
    for (size_t i = 1; i < counts.size(); ++i)
        if (uint8_t(counts[i - 1]) < 128 && uint8_t(counts[i]) >= 128 && (rising.empty() || i - 1 > rising.back() + 5))
            rising.push_back(double(i));
    ASSERT_GE(rising.size(), 2u);
    const double hz = double(rising.size() - 1) / ((rising.back() - rising.front()) * preamble[4]);
    // One spacing for all: a stall of the machine (a hole in the samples) leaves it a little off,
    // never the nominal spacing's 50 %.
    EXPECT_NEAR(hz, 2.0, 0.3) << "x increment " << preamble[4];
    // The measurement reckons on the same measured spacing, as late as the samples came.
    EXPECT_NEAR(std::stod(a.Ask(":MEAS:FREQ?")), 2.0, 0.3);
    EndServing(p);
}

// Several clients racing, each a thread of random steps from its own seed (replay a run with
// TARNVALE_FUZZ_SEED=<seed>): calibre changes, runs and stops, digitizes, single shots that
// come, single shots ended by another's step or given up by a client that goes mid-wait, a
// client reading waveforms as fast as it can and going mid-answer. Every change settles and
// every wait ends (each *OPC? answers), and every frame served is read at the calibres it was
// taken at.
TEST_F(ServeTest, ClientsRacingChangesSingleShotsAndDisconnects) {
    QProcess p;
    std::optional<uint16_t> tcp;
    ASSERT_NO_FATAL_FAILURE(ServeSine(p, &tcp));
    uint64_t seed = 5025;
    if (const char* s = std::getenv("TARNVALE_FUZZ_SEED")) seed = std::strtoull(s, nullptr, 10);
    std::cout << "TARNVALE_FUZZ_SEED=" << seed << std::endl;
    std::atomic<bool> done{false};
    // The load: ASCii waveforms asked for by the line, read in part, the connection reset.
    std::thread load([&] {
        std::mt19937_64 random(seed + 99);
        while (!done) {
            LoopbackClient c(*tcp);
            if (!c.Connected()) continue;
            std::string line = ":WAV:FORM ASC";
            for (int i = 0; i < 200; ++i) line += ";:WAV:DATA?;:MEAS:FREQ?";
            c.Send(line + "\n");
            c.ReadBytes(1000 + random() % 100000, std::chrono::seconds(30));
            c.Abort();
        }
    });
    const auto racer = [&](int who) {
        std::mt19937_64 random(seed * 7 + uint64_t(who));
        auto c = std::make_unique<LoopbackClient>(*tcp);
        ASSERT_TRUE(c->Connected());
        const auto ask = [&](const std::string& query) {
            c->Send(query + "\n");
            bool ok = false;
            const std::string line = c->ReadLine(&ok, std::chrono::seconds(30));
            EXPECT_TRUE(ok) << "no answer to " << query << " (client " << who << ")";
            return line;
        };
        // Fine enough for the 1 kHz sine to have a sample within the trigger's band at every
        // crossing: a single shot at 0 V always comes.
        const char* scales[] = {"0.15E-3", "0.25E-3", "0.5E-3", "1E-3"};
        const char* volts[] = {"1.25", "2.5", "5"};
        for (int step = 0; step < 40 && !::testing::Test::HasFailure(); ++step) {
            switch (random() % 8) {
                case 0: EXPECT_EQ(ask(std::string(":TIM:SCAL ") + scales[random() % 4] + ";*OPC?"), "1"); break;
                case 1: EXPECT_EQ(ask(std::string(":CHAN1:SCAL ") + volts[random() % 3] + ";*OPC?"), "1"); break;
                case 2: EXPECT_EQ(ask(random() % 2 ? ":RUN;*OPC?" : ":STOP;*OPC?"), "1"); break;
                case 3: EXPECT_EQ(ask(":DIG;*OPC?"), "1"); break;
                case 4:
                    // A shot that comes (the level at 0 V), unless another's step ends it first.
                    EXPECT_EQ(ask(":TRIG:LEV 0;:SING;*OPC?"), "1");
                    EXPECT_EQ(ask(":TRIG:SWE AUTO;*OPC?"), "1");
                    break;
                case 5:
                    // A shot that never comes, given up: the client goes mid-wait, by a close or
                    // a reset, and comes back at once.
                    c->Send(":TRIG:LEV 4.5;:SING;*OPC?\n");
                    if (random() % 2) c->Abort();
                    c = std::make_unique<LoopbackClient>(*tcp);
                    ASSERT_TRUE(c->Connected());
                    EXPECT_EQ(ask(":TRIG:LEV 0;*OPC?"), "1");
                    break;
                default: ExpectTheSine(ask(":MEAS:FREQ?;:MEAS:VPP?")); break;
            }
        }
        EXPECT_EQ(ask(":SYST:ERR?"), "0,\"No error\"");
    };
    std::thread second([&] { racer(2); });
    racer(1);
    second.join();
    done = true;
    load.join();
    LoopbackClient last(*tcp);
    EXPECT_EQ(last.Ask("*IDN?").substr(0, 9), "Tarnvale,");
    EndServing(p);
}
