// `tarnvale --decode DÉCODEUR --annotate ENTRÉE SORTIE` as a user runs it: the CSV it writes, its
// refusals with what exists, a decoder that fails, noise, the levels in volts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/annotations_csv.h"
#include "interchange/recording_csv.h"
#include "platform/whole_file.h"
#include "tests/decode/decode_fixtures.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace {

class AnnotateCli : public ::testing::Test {
protected:
    // A recording at "0.5 ms" (10 µs a sample), "1.25 V", of `counts` in blocks of 1024 with
    // half a block's time between them.
    std::string Recording(const std::vector<uint8_t>& counts, const char* name = "ligne.csv") {
        interchange::TRecording rec;
        auto& run = rec.Runs.emplace_back();
        run.TimeIndex = 2;
        run.VoltIndex = 2;
        run.SecondsPerSample = 1e-5;
        run.VoltsPerCount = 0.039;
        run.Counts = counts;
        for (size_t b = 0; b * 1024 < counts.size(); ++b) {
            run.BlockStarts.push_back(b * 1024);
            run.BlockSeconds.push_back(double(b) * 1.5 * 1024e-5);
        }
        run.StartSeconds = 0;
        const std::string path = (folder_.Path() / name).string();
        std::string reason;
        EXPECT_TRUE(platform::WriteWholeFile(path, interchange::RecordingCsvText(rec, "test"), &reason)) << reason;
        return path;
    }
    ToolOutput Annotate(const std::string& in, const std::string& out, QStringList more) {
        QStringList args = {QStringLiteral("--annotate"), QString::fromStdString(in), QString::fromStdString(out)};
        return RunTool(QString::fromLocal8Bit(std::getenv("TARNVALE_BIN")), more + args);
    }
    std::string Read(const std::string& path) {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    std::string Out(const char* name = "annotations.csv") { return (folder_.Path() / name).string(); }

    TempFolder folder_{"tarnvale-annotate"};
};

// The rx-data lines of a CSV, their texts.
std::vector<std::string> Bytes(const std::string& csv) {
    std::vector<std::string> bytes;
    size_t at = 0;
    while ((at = csv.find(",uart,rx-data,", at)) != std::string::npos) {
        at += 14;
        bytes.push_back(csv.substr(at, csv.find('\n', at) - at));
    }
    return bytes;
}

TEST_F(AnnotateCli, TheBytesOfAUartLineWithTheirTimesInTheRecordingsClock) {
    // 9600 baud at 100 kHz: "Hi" fits the first block of 1024 samples.
    const std::string rec = Recording(decode_test::UartCounts("Hi", 9600, 100000));
    const ToolOutput r = Annotate(rec, Out(), {"--decode", "uart:baudrate=9600"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string csv = Read(Out());
    EXPECT_EQ(csv.substr(0, csv.find('\n')), decode::kAnnotationColumns);
    EXPECT_EQ(Bytes(csv), decode_test::Hex("Hi"));
    // The first byte's data begin after 21 bit times, 0.0021875 s on the recording's clock: within
    // the sample that the decoder takes its start bit's edge from and the one it samples after.
    const size_t first = csv.find(",uart,rx-data,");
    ASSERT_NE(first, std::string::npos);
    const size_t line = csv.rfind('\n', first) + 1;
    EXPECT_NEAR(std::stod(csv.substr(line, first - line)), 21.0 / 9600, 2.5e-5) << csv.substr(line, first - line);
    // To standard output too.
    const ToolOutput out = Annotate(rec, "-", {"--decode", "uart:baudrate=9600"});
    EXPECT_EQ(out.Code, 0) << out.Err;
    EXPECT_EQ(out.Out, csv);
}

TEST_F(AnnotateCli, AnUnknownDecoderOrOptionEndsWithTwoAndListsWhatExists) {
    const std::string rec = Recording(decode_test::UartCounts("x", 9600, 100000));
    struct Wrong {
        QStringList Args;
        std::vector<const char*> Said;
    };
    const Wrong cases[] = {
        {{"--decode", "uartt"}, {"décodeur inconnu : « uartt »", "ir_nec", "ir_rc5", "uart", "dcf77"}},
        {{"--decode", "uart:baud=9600"}, {"option inconnue de uart : « baud »", "baudrate (défaut 115200)"}},
        {{"--decode", "uart:baudrate=vite"}, {"nombre entier"}},
        {{"--decode", "uart,nothing"}, {"sur uart se placent", "midi"}},
        {{"--decode", "i2c"}, {"i2c ne lit pas une voie logique seule"}},
        {{"--decode", "uart", "--hysteresis", "0.2"}, {"--hysteresis va avec --threshold"}},
        {{"--decode", "uart", "--threshold", "haut"}, {"--threshold demande un niveau en volts"}},
        {{}, {"--annotate demande --decode"}},
    };
    for (const Wrong& w : cases) {
        const ToolOutput r = Annotate(rec, Out(), w.Args);
        EXPECT_EQ(r.Code, 2) << w.Args.join(' ').toStdString() << ": " << r.Err;
        for (const char* said : w.Said) EXPECT_NE(r.Err.find(said), std::string::npos) << said << " in " << r.Err;
        EXPECT_FALSE(std::filesystem::exists(Out()));
    }
    const ToolOutput alone = RunTool(QString::fromLocal8Bit(std::getenv("TARNVALE_BIN")), {"--decode", "uart"});
    EXPECT_EQ(alone.Code, 2);
    EXPECT_NE(alone.Err.find("--decode ne sert qu'avec --annotate"), std::string::npos) << alone.Err;
}

TEST_F(AnnotateCli, ADecoderThatRaisesEndsWithTenItsReasonToldWhatCameBeforeWritten) {
    // The failing decoder of decode_fixtures, among the user's decoders of this run.
    ASSERT_FALSE(decode_test::UserDataHome().empty());
    const std::string rec = Recording(decode_test::UartCounts("x", 9600, 100000));
    const ToolOutput r = Annotate(rec, Out(), {"--decode", "raiser"});
    EXPECT_EQ(r.Code, 10) << r.Err;
    EXPECT_NE(r.Err.find("décodage de raiser en échec"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("panne voulue"), std::string::npos) << r.Err;
    EXPECT_NE(Read(Out()).find(",raiser,edge,edge\n"), std::string::npos) << Read(Out());
}

TEST_F(AnnotateCli, NoiseIsNoError) {
    std::vector<uint8_t> noise(50000);
    uint32_t lcg = 5;
    for (uint8_t& c : noise) {
        lcg = lcg * 1664525u + 1013904223u;
        c = uint8_t(lcg >> 24);
    }
    const std::string rec = Recording(noise);
    for (const char* chain : {"uart:baudrate=9600", "ir_nec", "am230x", "uart:baudrate=31250,midi"}) {
        const ToolOutput r = Annotate(rec, Out(), {"--decode", chain});
        EXPECT_EQ(r.Code, 0) << chain << ": " << r.Err;
        EXPECT_EQ(Read(Out()).substr(0, 38), std::string(decode::kAnnotationColumns) + "\n") << chain;
    }
}

TEST_F(AnnotateCli, ALevelInVoltsReadsALineThatTheAutomaticOneCannot) {
    // A glitch to full scale before the line: the middle of the extremes lies above its high.
    std::vector<uint8_t> counts = decode_test::UartCounts("Ok", 9600, 100000);
    counts[3] = 255;
    const std::string rec = Recording(counts);
    ToolOutput r = Annotate(rec, Out(), {"--decode", "uart:baudrate=9600"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(Bytes(Read(Out())), decode_test::Hex("Ok"));
    // 130 counts and a band of ±30 at "1.25 V" (0.039 V a count): 0.078 V, 1.17 V.
    r = Annotate(rec, Out(), {"--decode", "uart:baudrate=9600", "--threshold", "78 mV", "--hysteresis", "1.17"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(Bytes(Read(Out())), decode_test::Hex("Ok"));
}

TEST_F(AnnotateCli, TheRecordingReadIsNeverWrittenOver) {
    const std::string rec = Recording(decode_test::UartCounts("x", 9600, 100000));
    const std::string before = Read(rec);
    const ToolOutput r = Annotate(rec, rec, {"--decode", "uart"});
    EXPECT_EQ(r.Code, 6) << r.Err;
    EXPECT_EQ(Read(rec), before);
}

}  // namespace
