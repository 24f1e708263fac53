// Reading a recording back: its unbroken runs, the measured spacing at the rolling calibres,
// and a French reason for every kind of bad file. Files are written here in the recorder's
// format (recording/block_csv.cpp) and read with the real reader.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instrument/calibres.h"
#include "interchange/recording_csv.h"
#include "recording/block_csv.h"
#include "tests/support/temp_folder.h"

namespace {

using interchange::ReadRecordingCsv;
using interchange::TRecording;

const std::string kHeader = std::string("# Tarnvale ") + TARNVALE_VERSION +
                            " : enregistrement continu\n# début : 2026-12-17T14:03:22+01:00\n# port : /dev/ttyUSB0\n"
                            "block,index,time_s,volts,count\n";
// The 0.5 ms calibre is index 2 of the time table; a count is worth 0.1562 V.
const std::string kFast = "# calibres : temps 0.5 ms, tension 5 V, 1e-05 s par échantillon, 0.1562 V par unité\n";
// A rolling calibre: the 0.002 s written here is nominal, and the reader is expected to replace it
// by the spacing it measures.
const std::string kRolling = "# calibres : temps 100 ms, tension 2.5 V, 0.002 s par échantillon, 0.0781 V par unité\n";

// One block of `n` rows, numbered `block`, its samples 1e-5 s apart from `t`.
std::string Block(uint64_t block, int n, double t, int count = 130) {
    // Volts follow from the count around 128: the default 130 gives 2 * 0.1562 = 0.3124.
    std::string s;
    for (int i = 0; i < n; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%llu,%d,%.6f,%.9g,%d\n", (unsigned long long)block, i, t + i * 1e-5,
                      (count - 128) * 0.1562, count);
        s += line;
    }
    return s;
}

class RecordingCsvTest : public ::testing::Test {
protected:
    // Written in binary so that the line ends reach the disk as given, "\r\n" included. The stream
    // closes before the path is returned, and a second call with the same name replaces the file.
    std::string Write(const std::string& text, const char* name = "r.csv") {
        const std::string path = (folder.Path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    TempFolder folder{"tarnvale-interchange"};
};

TEST_F(RecordingCsvTest, ARunEndsAtACalibreChangeLostBlocksAPauseAndAResumption) {
    const struct {
        const char* name;
        std::string between;  // what comes between two blocks
        // A pause followed by a resumption gives 2 and not 3: no empty run is kept between the two
        // marks.
        size_t runs;
    } cases[] = {
        {"nothing", "", 1},
        {"a triggered frame", "# trame déclenchée : bloc 1\n", 1},
        {"a calibre change", "# calibres : temps 0.5 ms, tension 2.5 V, 1e-05 s par échantillon, 0.0781 V par unité\n", 2},
        {"lost blocks", "# perdus : 3 blocs avant le bloc 1\n", 2},
        {"a pause and a resumption", "# pause : 0.200000 s, gel\n# reprise : 3.500000 s\n", 2},
        {"a resumption alone", "# reprise : 3.500000 s\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecording r;
        std::string reason;
        ASSERT_TRUE(ReadRecordingCsv(Write(kHeader + kFast + Block(0, 1024, 0.1) + c.between + Block(1, 1024, 3.5)), &r, &reason))
            << reason;
        ASSERT_EQ(r.Runs.size(), c.runs);
        size_t samples = 0;
        for (const auto& run : r.Runs) samples += run.Counts.size();
        // Both blocks are there in full, however they are shared between runs.
        EXPECT_EQ(samples, 2048u);
        EXPECT_EQ(r.Runs.back().Counts.back(), 130);
        // The last run starts with block 1 when the recording was split, and with block 0
        // otherwise.
        EXPECT_DOUBLE_EQ(r.Runs.back().StartSeconds, c.runs == 2 ? 3.5 : 0.1);
        EXPECT_EQ(r.Runs.front().TimeIndex, 2);
        EXPECT_DOUBLE_EQ(r.Runs.front().SecondsPerSample, 1e-5);
        // Block starts are positions in the counts of their own run: the second block is at 1024
        // when both share a run, and opens a run at 0 when they do not.
        EXPECT_EQ(r.Runs.front().BlockStarts, (c.runs == 1 ? std::vector<size_t>{0, 1024} : std::vector<size_t>{0}));
    }
}

TEST_F(RecordingCsvTest, TheRollingCalibresTakeTheMeasuredSpacingNotTheNominal) {
    // "100 ms" says 2 ms a sample; the board's requests made them 2.5 ms apart.
    std::string text = kHeader + kRolling;
    // Blocks of one sample each, from 1 s to 1.25 s: 101 samples make 100 intervals, and 0.25 /
    // 100 = 0.0025 s.
    for (int k = 0; k < 101; ++k) text += std::to_string(k) + ",0," + std::to_string(1 + k * 0.0025) + ",0.0781,129\n";
    TRecording r;
    std::string reason;
    ASSERT_TRUE(ReadRecordingCsv(Write(text), &r, &reason)) << reason;
    ASSERT_EQ(r.Runs.size(), 1u);
    // The calibre keeps its place in the table, index 9 for 100 ms, although the spacing is no
    // longer the nominal one.
    EXPECT_EQ(r.Runs[0].TimeIndex, 9);
    EXPECT_EQ(r.Runs[0].VoltIndex, 1);
    EXPECT_NEAR(r.Runs[0].SecondsPerSample, 0.0025, 1e-9);
    // Samples from different blocks are joined in one run, but each block is still marked.
    EXPECT_EQ(r.Runs[0].BlockStarts.size(), 101u);
    EXPECT_DOUBLE_EQ(r.Runs[0].VoltsPerCount, 0.0781);
}

TEST_F(RecordingCsvTest, TheRecordersOwnLinesReadBack) {
    // The header and the calibres line as the recorder writes them, not as this test spells them.
    TBlockRecord b;
    b.TimeIndex = 2;
    b.VoltIndex = 0;
    b.Length = 1024;
    // The samples wrap at 256, so sample 300 is 44, which is checked below.
    for (int i = 0; i < b.Length; ++i) b.Samples[size_t(i)] = uint8_t(i % 256);
    // Times in the file count from the start given to the header and to AppendBlockLines, 1 s
    // here: an arrival at 2 s is written as 1 s.
    b.ArrivalNs = 2'000'000'000;
    std::string text = recording::BlockCsvHeader({TARNVALE_VERSION, "/dev/pts/3", {}, 1'000'000'000}) + recording::CalibreLine(b);
    recording::AppendBlockLines(text, b, 0, 1'000'000'000);
    // Without this line the two blocks would read back as a single run.
    text += recording::LostLine(2, 1);
    b.ArrivalNs = 2'500'000'000;
    recording::AppendBlockLines(text, b, 1, 1'000'000'000);
    TRecording r;
    std::string reason;
    ASSERT_TRUE(ReadRecordingCsv(Write(text), &r, &reason)) << reason;
    ASSERT_EQ(r.Runs.size(), 2u);
    EXPECT_EQ(r.Runs[0].Counts.size(), 1024u);
    EXPECT_EQ(r.Runs[0].Counts[300], 300 % 256);
    // The arrival is the time of the last sample; the first is 1023 spacings of 1e-5 s earlier, at
    // 1 - 0.01023 = 0.98977 s.
    EXPECT_NEAR(r.Runs[0].StartSeconds, 1 - 1023 * 1e-5, 1e-6);
    EXPECT_DOUBLE_EQ(r.Runs[0].SecondsPerSample, kTimeCalibres[2].SecondsPerSample());
    // The second block arrives at 2.5 s, 1.5 s after the start, so its first sample is at 1.48977
    // s.
    EXPECT_NEAR(r.Runs[1].BlockSeconds.at(0), 1.5 - 1023 * 1e-5, 1e-6);

    // Written again: the same runs, and the time between the blocks kept.
    TRecording again;
    ASSERT_TRUE(ReadRecordingCsv(Write(interchange::RecordingCsvText(r, "r.csv"), "again.csv"), &again, &reason)) << reason;
    ASSERT_EQ(again.Runs.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(again.Runs[k].Counts, r.Runs[k].Counts);
        // Fatal, since the loop below indexes both lists together.
        ASSERT_EQ(again.Runs[k].BlockSeconds.size(), r.Runs[k].BlockSeconds.size());
        for (size_t b = 0; b < r.Runs[k].BlockSeconds.size(); ++b)
            EXPECT_NEAR(again.Runs[k].BlockSeconds[b], r.Runs[k].BlockSeconds[b], 1e-6);
    }
}

TEST_F(RecordingCsvTest, ACopyWithWindowsLineEndsReadsTheSame) {
    std::string text = kHeader + kFast + Block(0, 1024, 0.1, 140);
    // The insertion pushes the newline to at + 1, so the search resumes at at + 2; from at + 1 it
    // would find the same newline again and never end.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    TRecording r;
    std::string reason;
    ASSERT_TRUE(ReadRecordingCsv(Write(text), &r, &reason)) << reason;
    ASSERT_EQ(r.Runs.size(), 1u);
    // The count ends each row, next to the added carriage return, and has to read as 140 all the
    // same.
    EXPECT_EQ(r.Runs[0].Counts, std::vector<uint8_t>(1024, 140));
}

TEST_F(RecordingCsvTest, ABadFileIsRefusedWithItsReasonInFrench) {
    // A valid row; the cases that put it first place their fault on the row after it, once reading
    // has begun.
    const std::string row = "0,0,0.000000,0.3124,130\n";
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "vide"},
        {"another CSV", "time,volts\n0,1\n", "pas un enregistrement de Tarnvale"},
        {"a later version", "# Tarnvale 99.1 : enregistrement continu\nblock,index,time_s,volts,count\n", "version inconnue"},
        {"other columns", kHeader.substr(0, kHeader.find("block,")) + "block,index,time_s,volts,count,extra\n", "version inconnue"},
        {"cut before the columns", kHeader.substr(0, kHeader.find("# port")), "coupé avant la ligne des colonnes"},
        {"cut in a line", kHeader + kFast + row + "1,0,0.00", "coupé au milieu de la ligne 7"},
        {"a word in a row", kHeader + kFast + row + "0,1,abc,0,130\n", "ligne 7 illisible"},
        {"a count past a byte", kHeader + kFast + "0,0,0.0,0,256\n", "ligne 6 illisible : un compte va de 0 à 255"},
        {"a row before calibres", kHeader + row, "ligne 5 illisible"},
        {"a sample out of place", kHeader + kFast + row + "0,2,0.0,0,130\n", "ligne 7 illisible"},
        {"bad calibres", kHeader + "# calibres : temps 0.5 ms\n", "ligne 5 illisible : ligne de calibres"},
        // from_chars reads "nan" and "inf": a time or a spacing must be a finite number.
        {"a nan time", kHeader + kFast + row + "1,0,nan,0.1562,129\n", "ligne 7 illisible : le temps du bloc 1"},
        {"an inf time", kHeader + kFast + "0,0,inf,0.1562,129\n", "ligne 6 illisible : le temps du bloc 0"},
        {"an inf spacing", kHeader + "# calibres : temps 0.5 ms, tension 5 V, inf s par échantillon, 0.1562 V par unité\n" + row,
         "ligne 5 illisible : ligne de calibres"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRecording r;
        std::string reason;
        EXPECT_FALSE(ReadRecordingCsv(Write(c.text), &r, &reason));
        // Only a part of the reason is looked for, so the rest of the wording may change.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // A refused file leaves no runs, even when good rows came before the bad one.
        EXPECT_TRUE(r.Runs.empty());
    }
    TRecording r;
    std::string reason;
    // A file that cannot be opened is refused too; here any reason will do, as long as there is
    // one.
    EXPECT_FALSE(ReadRecordingCsv((folder.Path() / "absent.csv").string(), &r, &reason));
    EXPECT_FALSE(reason.empty());
}

// Two runs unlike each other go through RecordingCsvText and back: one on the calibre tables, with
// several blocks, and one outside them.
TEST_F(RecordingCsvTest, WrittenRunsReadBackSampleForSample) {
    TRecording in;
    auto& fast = in.Runs.emplace_back();
    fast.TimeIndex = 0;  // 3e-6 s: a spacing whose whole rate is not exact
    fast.VoltIndex = 5;
    fast.SecondsPerSample = kTimeCalibres[0].SecondsPerSample();
    fast.VoltsPerCount = kVoltCalibres[5].VoltsPerCount;
    fast.StartSeconds = 0.25;
    // The cast keeps the low byte: i = 37 gives 259, stored as 3. As 7 and 256 share no factor,
    // all byte values occur.
    for (int i = 0; i < 3000; ++i) fast.Counts.push_back(uint8_t(i * 7));
    // Two blocks of 1024 samples and a shorter last one of 952.
    fast.BlockStarts = {0, 1024, 2048};
    // Adding a run may move those already there, so `fast` has to be complete by now and is not
    // used again.
    auto& free = in.Runs.emplace_back();  // a rate and a scale outside the tables, from a .sr
    // The two indices are left at their defaults, and have to come back unchanged rather than
    // snapped to a nearby calibre.
    free.SecondsPerSample = 1.0 / 44100;
    free.VoltsPerCount = 0.25;
    free.StartSeconds = 10;
    // Both ends of the byte range and the zero level, 128.
    free.Counts = {0, 128, 255, 1};
    free.BlockStarts = {0};
    TRecording out;
    std::string reason;
    ASSERT_TRUE(ReadRecordingCsv(Write(interchange::RecordingCsvText(in, "essai.sr")), &out, &reason)) << reason;
    ASSERT_EQ(out.Runs.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(out.Runs[k].Counts, in.Runs[k].Counts);
        EXPECT_EQ(out.Runs[k].BlockStarts, in.Runs[k].BlockStarts);
        EXPECT_EQ(out.Runs[k].TimeIndex, in.Runs[k].TimeIndex);
        EXPECT_EQ(out.Runs[k].VoltIndex, in.Runs[k].VoltIndex);
        // The tolerance is relative, one part in 1e8: for 1/44100, about 2.27e-5 s, that is some
        // 2.3e-13 s. A fixed tolerance would be too loose for the shortest spacings.
        EXPECT_NEAR(out.Runs[k].SecondsPerSample, in.Runs[k].SecondsPerSample, in.Runs[k].SecondsPerSample * 1e-8);
        EXPECT_DOUBLE_EQ(out.Runs[k].VoltsPerCount, in.Runs[k].VoltsPerCount);
        EXPECT_NEAR(out.Runs[k].StartSeconds, in.Runs[k].StartSeconds, 1e-6);
    }
}

}  // namespace
