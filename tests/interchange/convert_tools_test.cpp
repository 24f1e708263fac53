// Conversions checked with the field's own readers: a recording made by `tarnvale --record`
// against tarnvale-sim, converted by interchange::Convert, then read by sigrok-cli and soxi;
// sessions made by sigrok-cli opened by Tarnvale. Skipped, saying so, only where a tool is
// missing (scripts/install-deps installs them).
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "interchange/convert.h"
#include "interchange/recording_csv.h"
#include "interchange/sigrok_session.h"
#include "tests/support/run_tool.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace interchange;

using Output = ToolOutput;

// True when the program is found on PATH; findExecutable answers an empty path otherwise.
bool Have(const char* tool) { return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(); }

// The volts of `sigrok-cli -O analog` ("CH1: -1.25 V DC", "CH1: 78.1 mV DC"), in order.
std::vector<double> AnalogVolts(const std::string& text) {
    // For example "CH1: 78.1 mV DC" is cut after ": ", read as 78.1 and "mV", and kept as 0.0781.
    std::vector<double> v;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Cutting at the first ": " keeps the digit of a channel name such as CH1 from being read
        // as a value; a line without it is no sample.
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::istringstream l(line.substr(colon + 2));
        double x;
        std::string unit;
        // Text that is not a number followed by a unit is passed over without an error, so the
        // caller has to compare the number of volts with the number of samples it expects.
        if (!(l >> x >> unit)) continue;
        // All values end up in volts; an unknown unit drops the line rather than keeping a wrongly
        // scaled value.
        if (unit == "mV") x *= 1e-3;
        else if (unit == "µV" || unit == "uV") x *= 1e-6;
        else if (unit != "V") continue;
        v.push_back(x);
    }
    return v;
}

// Record makes the input, In names the files beside it, and each test then checks what Convert
// made of them. GoogleTest builds a new fixture for each test, so tests share no state.
class ConvertToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all, so the bodies can count on both
        // tools.
        if (!Have("sigrok-cli") || !Have("soxi"))
            GTEST_SKIP() << "sigrok-cli or soxi missing: scripts/install-deps installs sigrok-cli and sox";
    }

    // A recording of `seconds` at the time calibre `time`, made as a user makes one.
    std::string Record(const char* time, const char* seconds, const std::string& name) {
        // The simulator has to stay in scope until the recorder has finished, since the recorder
        // reads from its port.
        SimProcess sim({"--signal", "triangle", "--freq", "30", "--amplitude", "2"});
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function returning a string.
        EXPECT_TRUE(sim.Started()) << sim.Error();
        const std::string csv = (folder.Path() / name).string();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With these variables gone the recorder cannot lean on the display or the Qt platform of
        // whoever runs the tests.
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(var));
        p.setProcessEnvironment(env);
        // TARNVALE_BIN must hold the path of the program. Arguments go as a list without a shell,
        // so "0.5 ms" and "2.5 V" stay one argument each despite the space.
        p.start(QString::fromLocal8Bit(std::getenv("TARNVALE_BIN")),
                {"--port", QString::fromStdString(sim.PortPath()), "--record", QString::fromStdString(csv), "--time",
                 time, "--volts", "2.5 V", "--duration", seconds});
        // The limit is in milliseconds: a minute, for recordings that last two seconds at most
        // here.
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        // The path is returned even when a check above failed; the caller's own reading of the
        // file then stops the test.
        return csv;
    }

    std::string In(const std::string& name) const { return (folder.Path() / name).string(); }

    TempFolder folder{"tarnvale-convert"};
};

// The longest chain of the file: the recording read by ReadRecordingCsv is the reference, and the
// session, the WAV and the way back are each compared with its counts. At 0.5 ms samples are 1e-5
// s apart, hence the 100000 Hz looked for throughout.
TEST_F(ConvertToolsTest, AFastRecordingOpensInSigrokCliAtItsRateWithItsVoltsAndInSoxi) {
    const std::string csv = Record("0.5 ms", "1.5", "rapide.csv");
    TRecording rec;
    std::string reason;
    ASSERT_TRUE(ReadRecordingCsv(csv, &rec, &reason)) << reason;
    // A recording with several runs would be converted to several numbered files, and rapide.sr
    // would not exist.
    ASSERT_EQ(rec.Runs.size(), 1u);
    const TRecordedRun& run = rec.Runs[0];
    // Three blocks of 1024 samples at least, so that the comparison crosses block boundaries.
    ASSERT_GE(run.Counts.size(), 3 * 1024u);

    std::string messages;
    ASSERT_EQ(Convert(csv, In("rapide.sr"), &messages), kConverted) << messages;
    EXPECT_NE(messages.find("rapide.sr : " + std::to_string(run.Counts.size()) + " échantillons à 100000 Hz"),
              std::string::npos)
        << messages;
    const Output show = RunTool("sigrok-cli", {"-i", QString::fromStdString(In("rapide.sr")), "--show"});
    ASSERT_EQ(show.Code, 0) << show.Err;
    EXPECT_NE(show.Out.find("Samplerate: 100000"), std::string::npos) << show.Out;
    EXPECT_NE(show.Out.find("CH1: analog"), std::string::npos) << show.Out;
    EXPECT_NE(show.Out.find("Analog sample count: " + std::to_string(run.Counts.size())), std::string::npos) << show.Out;

    // Debian's sigrok-cli 0.7.2 ends -O analog with status 1 and a GLib assertion after the
    // last sample, on sessions of its own as well: the samples printed are what counts here.
    const Output analog = RunTool("sigrok-cli", {"-i", QString::fromStdString(In("rapide.sr")), "-O", "analog"});
    const std::vector<double> volts = AnalogVolts(analog.Out);
    // Fatal, because the loop below indexes the counts by the position of the volts.
    ASSERT_EQ(volts.size(), run.Counts.size());
    // Differences are counted and checked once, so a wrong scale gives one failure instead of
    // thousands.
    size_t differ = 0;
    // Count 255 is 127 * 0.0781 = 9.9187 V, printed as 9.92, which is 0.0013 away. Below 10 V the
    // rounding is 0.005 at most, under the 0.006 allowed, while a sample one count off would
    // differ by about 0.078.
    for (size_t i = 0; i < volts.size(); ++i)
        // sigrok-cli prints 3 significant digits; a count at 2.5 V is 78 mV.
        if (std::fabs(volts[i] - (run.Counts[i] - 128) * 0.0781) > 0.006) ++differ;
    EXPECT_EQ(differ, 0u);

    ASSERT_EQ(Convert(csv, In("rapide.wav"), &messages), kConverted) << messages;
    const Output rate = RunTool("soxi", {"-r", QString::fromStdString(In("rapide.wav"))});
    const Output length = RunTool("soxi", {"-s", QString::fromStdString(In("rapide.wav"))});
    const Output encoding = RunTool("soxi", {"-e", QString::fromStdString(In("rapide.wav"))});
    // soxi prints the bare value and a newline, so the whole output is compared.
    EXPECT_EQ(rate.Out, "100000\n") << rate.Err;
    EXPECT_EQ(length.Out, std::to_string(run.Counts.size()) + "\n") << length.Err;
    EXPECT_EQ(encoding.Out, "Floating Point PCM\n") << encoding.Err;

    // Back to a recording and to a session again: every sample the same, to sigrok-cli too.
    ASSERT_EQ(Convert(In("rapide.sr"), In("retour.csv"), &messages), kConverted) << messages;
    EXPECT_NE(messages.find("rien n'est perdu"), std::string::npos) << messages;
    TRecording back;
    ASSERT_TRUE(ReadRecordingCsv(In("retour.csv"), &back, &reason)) << reason;
    ASSERT_EQ(back.Runs.size(), 1u);
    // Compared without tolerance: the volts of the session have to give back the very same counts.
    EXPECT_EQ(back.Runs[0].Counts, run.Counts);
    // Index 1 is the 2.5 V calibre and index 2 the 0.5 ms one, those Record was given: the
    // calibres come back as table entries, not only as a rate and a scale.
    EXPECT_EQ(back.Runs[0].VoltIndex, 1);
    EXPECT_EQ(back.Runs[0].TimeIndex, 2);
    ASSERT_EQ(Convert(In("retour.csv"), In("retour.sr"), &messages), kConverted) << messages;
    const Output again = RunTool("sigrok-cli", {"-i", QString::fromStdString(In("retour.sr")), "-O", "analog"});
    // EXPECT_TRUE on the comparison keeps a failure from printing two outputs of thousands of
    // lines.
    EXPECT_TRUE(again.Out == analog.Out) << "the analog output differs after .sr → .csv → .sr";
}

TEST_F(ConvertToolsTest, ARollingRecordingGetsTheNearestWholeRateOfItsMeasuredSpacingAndSaysIt) {
    const std::string csv = Record("100 ms", "2", "lent.csv");
    TRecording rec;
    std::string reason;
    ASSERT_TRUE(ReadRecordingCsv(csv, &rec, &reason)) << reason;
    ASSERT_EQ(rec.Runs.size(), 1u);
    // The expected rate comes from the recording itself, as the spacing is measured and varies
    // from one run to the next. A spacing of 0.0023 s, for instance, is 434.78 Hz and gives 435.
    const long hz = std::lround(1 / rec.Runs[0].SecondsPerSample);
    std::string messages;
    ASSERT_EQ(Convert(csv, In("lent.sr"), &messages), kConverted) << messages;
    EXPECT_NE(messages.find("la fréquence entière la plus proche"), std::string::npos) << messages;
    const Output show = RunTool("sigrok-cli", {"-i", QString::fromStdString(In("lent.sr")), "--show"});
    // The newline closes the number, so that 435 is not found at the start of 4350.
    EXPECT_NE(show.Out.find("Samplerate: " + std::to_string(hz) + "\n"), std::string::npos) << show.Out << messages;
}

// A real recording gets a loss line written into it, which should split it in two runs at block 2.
TEST_F(ConvertToolsTest, LostBlocksMakeOneFilePerUnbrokenRunEachOpeningInSigrokCli) {
    const std::string csv = Record("0.5 ms", "1", "trou.csv");
    std::ifstream in(csv);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Blocks lost before block 2, as the recorder marks them.
    const size_t at = s.find("\n2,0,");
    ASSERT_NE(at, std::string::npos);
    s.insert(at + 1, "# perdus : 4 blocs avant le bloc 2\n");
    // The temporary stream is closed at the end of the statement, so Convert reads a complete
    // file.
    std::ofstream(csv, std::ios::trunc) << s;
    std::string messages;
    ASSERT_EQ(Convert(csv, In("trou.sr"), &messages), kConverted) << messages;
    EXPECT_NE(messages.find("2 parties"), std::string::npos) << messages;
    // The name asked for is not used when there are several parts; only the numbered names are
    // written.
    EXPECT_FALSE(std::filesystem::exists(In("trou.sr")));
    for (const char* part : {"trou-1.sr", "trou-2.sr"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(messages.find(In(part)), std::string::npos) << messages;
        const Output show = RunTool("sigrok-cli", {"-i", QString::fromStdString(In(part)), "--show"});
        EXPECT_NE(show.Out.find("Samplerate: 100000"), std::string::npos) << show.Out << show.Err;
    }
    // Blocks 0 and 1 come before the loss line: 2 * 1024 = 2048 samples in the first part.
    EXPECT_NE(RunTool("sigrok-cli", {"-i", QString::fromStdString(In("trou-1.sr")), "--show"}).Out.find("Analog sample count: 2048"),
              std::string::npos);
}

// Each case turns a few CSV rows into a session with sigrok-cli, then opens it. The column formats
// decide the kind of channels: "a" for analog, "l" for logic.
TEST_F(ConvertToolsTest, SessionsMadeBySigrokCliOpenWhenOneAnalogChannelAndAreRefusedOtherwise) {
    const struct {
        const char* name;
        const char* rows;
        const char* formats;
        const char* expect;  // in the reason, or "" when it opens
    } cases[] = {
        {"one analog channel", "0.1562\n-0.3124\n0\n0.4686\n", "a", ""},
        {"two analog channels", "0.1,0.2\n0.3,0.4\n", "a,a", "2 voies analogiques"},
        {"logic channels", "1,0\n0,1\n", "l,l", "voies logiques"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = In("entree.csv"), sr = In("sigrok.sr");
        std::ofstream(text, std::ios::trunc) << c.rows;
        // The cases share one file name; without the removal a session left by the case before
        // would pass for a new one.
        std::filesystem::remove(sr);
        const Output made = RunTool("sigrok-cli", {"-I", QString("csv:column_formats=%1:samplerate=1000:header=false").arg(c.formats),
                                               "-i", QString::fromStdString(text), "-O", "srzip", "-o", QString::fromStdString(sr)});
        // The existence of the file decides, not the exit status of sigrok-cli.
        ASSERT_TRUE(std::filesystem::exists(sr)) << made.Err;
        TRecording r;
        std::string messages, reason;
        const bool opened = OpenRecording(sr, &r, &messages, &reason);
        // True when the expected reason is not the empty string, that is when the session has to
        // be refused.
        if (*c.expect) {
            EXPECT_FALSE(opened);
            EXPECT_NE(reason.find(c.expect), std::string::npos) << reason;
            // Convert has to refuse what OpenRecording refuses, and leave no output behind.
            EXPECT_EQ(Convert(sr, In("x.csv"), &messages), kUnreadable);
            EXPECT_FALSE(std::filesystem::exists(In("x.csv")));
            continue;
        }
        ASSERT_TRUE(opened) << reason;
        ASSERT_EQ(r.Runs.size(), 1u);
        // At 0.1562 V a count around 128: 0.1562 is 1 count up (129), -0.3124 is 2 down (126), 0
        // is 128 and 0.4686 is 3 up (131).
        EXPECT_EQ(r.Runs[0].Counts, (std::vector<uint8_t>{129, 126, 128, 131}));
        // The session names no calibre; index 0 is the one whose count is worth 0.1562 V.
        EXPECT_EQ(r.Runs[0].VoltIndex, 0);
        EXPECT_DOUBLE_EQ(r.Runs[0].SecondsPerSample, 1e-3);
        EXPECT_NE(messages.find("rien n'est perdu"), std::string::npos) << messages;
    }
}

TEST_F(ConvertToolsTest, TheCommandLineConvertsWithoutABoardOrADisplayAndTellsItsStatus) {
    const std::string csv = Record("1 ms", "1", "ligne.csv");
    const QString bin = QString::fromLocal8Bit(std::getenv("TARNVALE_BIN"));
    // No port is given: converting needs only the two file names.
    const Output done = RunTool(bin, {"--convert", QString::fromStdString(csv), QString::fromStdString(In("ligne.wav"))});
    // The exit status of the program is the same value that Convert returns.
    EXPECT_EQ(done.Code, kConverted) << done.Err;
    const Output soxi = RunTool("soxi", {"-t", QString::fromStdString(In("ligne.wav"))});
    EXPECT_EQ(soxi.Out, "wav\n");
    const Output bad = RunTool(bin, {"--convert", QString::fromStdString(In("absent.csv")), QString::fromStdString(In("b.sr"))});
    EXPECT_EQ(bad.Code, kUnreadable);
    // The message on the error output has to name the file that could not be read.
    EXPECT_NE(bad.Err.find("absent.csv"), std::string::npos) << bad.Err;
    EXPECT_FALSE(std::filesystem::exists(In("b.sr")));
}

TEST_F(ConvertToolsTest, WrongNamesAndAnUnwritableOutputLeaveNothing) {
    std::string messages;
    // None of these inputs exists, yet the answer is kWrongNames and not kUnreadable: the names
    // are judged before a file is opened. An unknown input ending, a CSV to a CSV and an unknown
    // output ending are all turned down.
    EXPECT_EQ(Convert(In("a.txt"), In("b.sr"), &messages), kWrongNames);
    EXPECT_EQ(Convert(In("a.csv"), In("b.csv"), &messages), kWrongNames);
    EXPECT_EQ(Convert(In("a.csv"), In("b.mp3"), &messages), kWrongNames);
    EXPECT_EQ(Convert(In("absent.csv"), In("b.sr"), &messages), kUnreadable);
    // The same missing input as above, but the missing output folder is what gets reported: the
    // output is checked before the input is read.
    EXPECT_EQ(Convert(In("absent.csv"), (folder.Path() / "pas-de-dossier" / "b.sr").string(), &messages), kNotWritten);
    EXPECT_FALSE(std::filesystem::exists(In("b.sr")));
    EXPECT_FALSE(messages.empty());
}

}  // namespace
