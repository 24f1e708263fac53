// sigrok sessions and WAV files written and read in-process; volts made counts again.
// (The real readers, sigrok-cli and soxi, are in convert_tools_test.cpp.)
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instrument/calibres.h"
#include "interchange/sigrok_session.h"
#include "interchange/volt_scale.h"
#include "interchange/wave_file.h"
#include "platform/whole_file.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace interchange;

// Counts climb 0 to 255, then fall 255 to 0, with a period of 512 samples: i = 255 and i = 256
// both give 255, i = 511 and i = 512 both give 0. Every byte value therefore goes through the
// conversions. voltIndex must be a valid index of kVoltCalibres, as nothing checks it here.
TRecordedRun Triangle(int voltIndex, size_t n) {
    TRecordedRun run;
    run.VoltIndex = voltIndex;
    run.VoltsPerCount = kVoltCalibres[size_t(voltIndex)].VoltsPerCount;
    for (size_t i = 0; i < n; ++i) run.Counts.push_back(uint8_t(i % 512 < 256 ? i % 256 : 255 - i % 256));
    return run;
}

TEST(SigrokSessionTest, WhatItWritesReadsBackEverySampleAndTheRate) {
    TempFolder folder("tarnvale-sr");
    // More than one chunk, at each volt calibre.
    for (int v = 0; v < kVoltCalibreCount; ++v) {
        SCOPED_TRACE(v);
        const TRecordedRun run = Triangle(v, (1 << 20) + 1000);
        std::string bytes, reason, message;
        ASSERT_TRUE(SigrokSessionBytes(run, 100'000, &bytes, &reason)) << reason;
        const std::string path = (folder.Path() / "t.sr").string();
        ASSERT_TRUE(platform::WriteWholeFile(path, bytes, &reason)) << reason;
        TRecording back;
        ASSERT_TRUE(ReadSigrokSession(path, &back, &message, &reason)) << reason;
        ASSERT_EQ(back.Runs.size(), 1u);
        EXPECT_EQ(back.Runs[0].Counts, run.Counts);
        EXPECT_EQ(back.Runs[0].VoltIndex, v);
        EXPECT_EQ(back.Runs[0].TimeIndex, 2);  // 100 kHz: "0.5 ms"
        EXPECT_DOUBLE_EQ(back.Runs[0].SecondsPerSample, 1 / 100'000.0);
        EXPECT_NE(message.find("rien n'est perdu"), std::string::npos) << message;
    }
}

TEST(SigrokSessionTest, NotASessionIsRefusedWithItsReason) {
    TempFolder folder("tarnvale-sr");
    const std::string path = (folder.Path() / "x.sr").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path) << "pas un zip";
    TRecording r;
    std::string message, reason;
    EXPECT_FALSE(ReadSigrokSession(path, &r, &message, &reason));
    EXPECT_NE(reason.find("pas une session sigrok"), std::string::npos) << reason;
}

// Count 128 stands for zero volts. The sine row needs 0.3 / 0.0049 = 61.2 counts, which fits
// calibre 5 but is not a whole number, hence not exact. The last row needs 50 V where calibre 0
// ends at 128 * 0.1562 = 19.99 V, so it gets a scale of its own.
TEST(VoltScaleTest, ExactMultiplesKeepTheirCalibreOthersAreQuantisedAndSaid) {
    const struct {
        const char* name;
        std::vector<float> volts;
        int calibre;  // -1: a scale of its own
        bool exact;
    } cases[] = {
        {"5 V counts", {float(-128 * 0.1562), float(3 * 0.1562), float(127 * 0.1562)}, 0, true},
        {"156 mV counts", {float(-5 * 0.0049), 0.0f, float(100 * 0.0049)}, 5, true},
        {"typed 2.5 V values", {0.0781f, -0.2343f, 0.0f}, 1, true},
        {"a sine in volts", {0.1f, 0.2f, -0.3f, 0.15f}, 5, false},
        {"beyond every range", {-50.0f, 25.0f, 0.0f}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> counts;
        const TVoltScale s = CountsFromVolts(c.volts, &counts);
        ASSERT_EQ(counts.size(), c.volts.size());
        EXPECT_EQ(s.VoltIndex, c.calibre);
        EXPECT_EQ(s.Exact, c.exact);
        // An exact scale must give the volts back to within float error. A quantised one may be
        // off by half a count, 0.00245 V at 0.0049 V per count, and the 1e-9 absorbs rounding in
        // that bound.
        for (size_t i = 0; i < counts.size(); ++i)
            EXPECT_NEAR((counts[i] - 128) * s.VoltsPerCount, c.volts[i], s.Exact ? 1e-6 : s.VoltsPerCount / 2 + 1e-9);
        const std::string m = ScaleMessage(s);
        EXPECT_NE(m.find(c.exact ? "rien n'est perdu" : "quantifiées"), std::string::npos) << m;
    }
}

TEST(WaveFileTest, AFloatHeaderWithItsFactChunkAndTheVolts) {
    const TRecordedRun run = Triangle(0, 1000);
    std::string bytes, reason;
    ASSERT_TRUE(WaveFileBytes(run, 200'000, &bytes, &reason)) << reason;
    // The header is 12 bytes of RIFF, 8 + 18 of format, 8 + 4 of fact and 8 of data heading, 58 in
    // all. The 1000 samples follow as 4-byte floats.
    ASSERT_EQ(bytes.size(), 58u + 4000u);
    auto u32 = [&](size_t at) {
        uint32_t v;
        // Copying the bytes out avoids an unaligned read. The value comes in the host's byte
        // order, so the checks expect a little-endian machine, as WAV fields are little-endian.
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 3);  // IEEE float
    EXPECT_EQ(u16(22), 1);
    EXPECT_EQ(u32(24), 200'000u);
    EXPECT_EQ(u16(34), 32);
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(u32(46), 1000u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(u32(54), 4000u);
    float v;
    // Sample 200 lies on the first rising slope of the triangle, so its count is 200 and its
    // voltage 72 * 0.1562 = 11.2464.
    std::memcpy(&v, bytes.data() + 58 + 4 * 200, 4);
    EXPECT_FLOAT_EQ(v, float((200 - 128) * 0.1562));
}

}  // namespace
