// The real program, started as users start it.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "tests/support/wait.h"

namespace {

// Runs the real executable as a child process and judges it from outside, by its stderr, its
// stdout and how it exits. The executable is the one named by TARNVALE_BIN, or else "tarnvale" as
// the system finds it. The fixture's tests run it on Qt's offscreen platform; those that send a
// signal first poll the start-up steps on stderr, so that it arrives at a known stage. The other
// tests take the display variables out of a copy of the environment, then check what the program
// answers, refuses or still starts.
QString ProgramPath() {
    const char* bin = std::getenv("TARNVALE_BIN");
    return bin ? QString::fromLocal8Bit(bin) : QStringLiteral("tarnvale");
}

// Start-up steps the program reports on stderr, with their times in ms.
std::map<std::string, long long> Steps(const QByteArray& err) {
    std::map<std::string, long long> steps;
    for (const QByteArray& line : err.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Only lines of exactly three fields count: "startup splash-shown 120" gives
        // steps["splash-shown"] = 120, while "startup splash-shown", cut short by a partial read,
        // is passed over. A repeated name keeps its last time, and a time that is no number reads
        // as 0.
        if (parts.size() == 3 && parts[0] == "startup") steps[parts[1].toStdString()] = parts[2].toLongLong();
    }
    return steps;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARNVALE_TRACE_STARTUP", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The child receives its environment when it starts, so this has to come before a test's
        // p.start().
        p.setProcessEnvironment(env);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once, perhaps with the program still running. It
        // is killed and waited for here so that it does not outlive its test.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    bool WaitForStep(const std::string& step) {
        return WaitUntil(
            [&] {
                // Each read empties QProcess's buffer, so the bytes are added to err and the whole
                // text is parsed again. A line split between two reads is thus joined, and earlier
                // steps stay available to the test.
                err += p.readAllStandardError();
                return Steps(err).count(step) > 0;
            },
            std::chrono::seconds(15));
    }
    QProcess p;
    // All of stderr read so far. A test that needs what was written after its last WaitForStep
    // must append the rest itself.
    QByteArray err;
};

}  // namespace

TEST_F(ProgramTest, SigtermEndsTheRunningProgramThroughTheStopSequenceWithCodeZero) {
    p.start(ProgramPath(), {});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(WaitForStep("main-shown")) << err.toStdString();
    kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(5000)) << "the program did not end on SIGTERM";
    // The steps of the stop are written after the signal, so they can only be complete once the
    // program has ended.
    err += p.readAllStandardError();
    // A signal left to its default action would give CrashExit; the exit code below means
    // something only after a normal exit.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by the signal instead of stopping";
    EXPECT_EQ(p.exitCode(), 0);
    const auto steps = Steps(err);
    EXPECT_TRUE(steps.count("loop-ended")) << err.toStdString();
    // The splash stays at least two seconds: steps at 150 and 2150 ms pass, 150 and 2149 do not.
    // If either step is missing, at() throws and the test fails.
    EXPECT_GE(steps.at("main-created") - steps.at("splash-shown"), 2000);
}

TEST_F(ProgramTest, SigintDuringTheSplashEndsWithCodeZero) {
    p.start(ProgramPath(), {});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Waits for the splash only, not for "main-shown", so that the signal comes early in the
    // start-up.
    ASSERT_TRUE(WaitForStep("splash-shown")) << err.toStdString();
    kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ProgramTest, UnknownOptionsAreRefusedWithUsage) {
    p.start(ProgramPath(), {"--frobnicate"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    // "--port" was not on the command line, so finding it shows that the usage was printed and not
    // just the refused option.
    EXPECT_TRUE(p.readAllStandardError().contains("--port"));
}

// Asked from a console or a packaging script, with no display at all: the answer comes before
// Qt looks for one.
TEST(ProgramWithoutDisplay, HelpAndVersionAnswerOnStdoutWithCodeZero) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" inherited from the test run would let
    // Qt start without a display and hide what is tested.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    // The version needs at least two numbers: "tarnvale 1.2" and "tarnvale 1.2.3" match, "tarnvale
    // 1" does not. The last case checks that --version is still answered after another option.
    const struct {
        QStringList args;
        QByteArray expected;  // a regular expression over the whole of stdout
    } cases[] = {
        {{"--version"}, R"(tarnvale \d+\.\d+(\.\d+)*\n)"},
        {{"--help"}, R"(Usage : tarnvale [^\n]*\n(.*\n)*.*--version\n(.*\n)*  --capture FICHIER .*\n(.*\n)*)"},
        {{"-h"}, R"(Usage : tarnvale [^\n]*\n(.*\n)*.*--help \| --version\n(.*\n)*)"},
        {{"--port", "COM2", "--version"}, R"(tarnvale \d+\.\d+(\.\d+)*\n)"},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), c.args);
        ASSERT_TRUE(p.waitForFinished(10000)) << c.args.join(' ').toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QByteArray err = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.args.join(' ').toStdString() << err.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << c.args.join(' ').toStdString() << err.toStdString();
        // Anchored at both ends, so a stray line before or after the expected text fails the
        // match. The dot does not match a newline, hence the (.*\n)* groups that step over whole
        // lines.
        const QRegularExpression whole(QRegularExpression::anchoredPattern(QString::fromUtf8(c.expected)));
        EXPECT_TRUE(whole.match(out).hasMatch()) << c.args.join(' ').toStdString() << ":\n" << out.toStdString();
    }
}

TEST(ProgramWithoutDisplay, AnUnknownOptionIsRefusedWithCodeTwoNotACrash) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(ProgramPath(), {"--bogus"});
    ASSERT_TRUE(p.waitForFinished(10000));
    // An abort inside Qt would show here as CrashExit.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("--bogus")) << err.toStdString();
    EXPECT_TRUE(err.contains("Usage : tarnvale")) << err.toStdString();
}

// Without a display the window cannot open: said in French, with the ways to work without one,
// and code 2, rather than Qt's abort. Qt's own platforms that need none still start.
TEST(ProgramWithoutDisplay, TheWindowWithoutADisplayIsToldInFrenchWithCodeTwo) {
    const struct {
        const char* what;
        QStringList args;
        const char* platform;  // QT_QPA_PLATFORM, or none
    } cases[] = {
        {"no display at all", {"--port", "COM1"}, nullptr},
        {"xcb asked, no DISPLAY", {"--port", "COM1", "--open"}, "xcb"},
        {"wayland then xcb asked", {}, "wayland;xcb"},
        {"-platform xcb", {"-platform", "xcb", "--port", "COM1"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        // A null platform leaves the variable unset, so Qt chooses by itself or follows the
        // -platform argument. With "wayland;xcb" Qt tries one after the other, and both must fail
        // before the program gives up.
        if (c.platform) env.insert("QT_QPA_PLATFORM", c.platform);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
        for (const char* words : {"aucun écran", "--capture", "--record"})
            EXPECT_TRUE(err.contains(QString::fromUtf8(words))) << words << " not in: " << err.toStdString();
    }
}

TEST(ProgramWithoutDisplay, QtsOffscreenPlatformStillStartsTheWindow) {
    // The same platform is asked for in two ways, by the environment and by the command line, and
    // both must work.
    for (const bool byOption : {false, true}) {
        SCOPED_TRACE(byOption ? "-platform offscreen" : "QT_QPA_PLATFORM=offscreen");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        env.insert("TARNVALE_TRACE_STARTUP", "1");
        if (!byOption) env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), byOption ? QStringList{"-platform", "offscreen"} : QStringList{});
        QByteArray err;
        const bool started = WaitUntil(
            [&] {
                err += p.readAllStandardError();
                // An early exit also ends the wait, so a program that refuses to start is reported
                // without using up the 15 seconds.
                return Steps(err).count("splash-shown") > 0 || p.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(15));
        // The wait also succeeds on an exit, so the step itself is checked again.
        EXPECT_TRUE(started && Steps(err).count("splash-shown")) << err.toStdString();
        kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), 0);
    }
}

// Start calibres with names that are none: refused with the names there are, display or not.
TEST(ProgramWithoutDisplay, UnknownStartCalibresAreRefusedWithTheListAndCodeTwo) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    const struct {
        QStringList args;
        // The first entry is the refused name, the others are names from the list offered. The
        // quotes are part of the search: "5 V" with its opening quote is not found inside "0.5 V".
        std::vector<const char*> said;
    } cases[] = {
        {{"--port", "COM1", "--time", "3 ms"}, {"\"3 ms\"", "\"0.15 ms\"", "\"1s\"", "\"10 s\""}},
        {{"--volts", "10 V", "--open"}, {"\"10 V\"", "\"5 V\"", "\"156 mV\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(ProgramPath(), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
        for (const char* words : c.said)
            EXPECT_TRUE(err.contains(QString::fromUtf8(words))) << words << " not in: " << err.toStdString();
    }
}
