// A capture played as the board's input: read from a sigrok session (a logic channel at its two
// volts, an analog channel), a WAV file or a Tarnvale recording, looped; and sampled by the
// board from the moment a block is asked, as a live line.
#include "sim/playback.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/board.h"
#include "tests/support/temp_folder.h"

namespace {

using sim::Playback;
using sim::PlaySpec;

std::string Captured(const char* file) {
    return std::string(TARNVALE_SIGNALS_DIR) + "/" + file;
}

std::shared_ptr<const Playback> Load(const std::string& path, const std::string& channel, std::string* error) {
    PlaySpec source;
    source.Path = path;
    source.Channel = channel;
    source.LowVolts = 0.0;
    source.HighVolts = 5.0;
    return Playback::Load(source, error);
}

TEST(Playback, ReadsTheRatesSigrokWrites) {
    EXPECT_EQ(sim::SigrokRate("1 MHz"), 1e6);
    EXPECT_EQ(sim::SigrokRate("100 kHz"), 1e5);
    EXPECT_EQ(sim::SigrokRate("24 MHz"), 24e6);
    EXPECT_EQ(sim::SigrokRate("8000"), 8000.0);
    EXPECT_EQ(sim::SigrokRate("fast"), 0.0);
    EXPECT_EQ(sim::SigrokRate("5 parsecs"), 0.0);
}

TEST(Playback, ALogicChannelOfARealSessionPlaysAtItsVoltsAndLoops) {
    std::string error;
    // The DHT11's data line: 500 000 samples at 100 kHz, idle high, pulled low by the host.
    const auto p = Load(Captured("am230x/dht11/dht11_100khz.sr"), "SDA", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->SampleRate(), 1e5);
    EXPECT_EQ(p->Samples(), 500000u);
    EXPECT_EQ(p->Volts(0), 5.0);
    int lows = 0;
    for (int64_t t = 0; t < 5'000'000'000; t += 10'000) lows += p->Volts(t) == 0.0;
    EXPECT_GT(lows, 1000) << "the host's start pulse and the sensor's bits";
    // Looped: a pass later, the same line.
    for (int64_t t = 0; t < 5'000'000'000; t += 7'777'777) EXPECT_EQ(p->Volts(t), p->Volts(t + 5'000'000'000));
}

TEST(Playback, AnAnalogChannelPlaysItsVolts) {
    std::string error;
    // Morse, analog at 16 kHz: its only analog channel needs no name.
    const auto p = Load(Captured("morse/synthetic/wikipedia-morse.sr"), "", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_EQ(p->SampleRate(), 16000.0);
    double lo = 1e9, hi = -1e9;
    for (uint64_t n = 0; n < p->Samples(); n += 7) {
        const double v = p->Volts(int64_t(double(n) * 1e9 / 16000.0));
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    // Its keying: 0 V off, 1 V on.
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
}

TEST(Playback, ACaptureItCannotPlayIsRefusedWithTheReason) {
    TempFolder folder("tarnvale-playback");
    const std::string junk = (folder.Path() / "junk.sr").string();
    std::ofstream(junk) << "not a zip";
    const struct {
        std::string Path, Channel, Said;
    } cases[] = {
        {Captured("am230x/dht11/dht11_100khz.sr"), "SCL", "no channel 'SCL'; it has"},
        {Captured("am230x/dht11/dht11_100khz.sr"), "", "say which channel to play (--channel NAME); it has"},
        {junk, "", "not a sigrok session"},
        {(folder.Path() / "absent.wav").string(), "", "No such file"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Load(c.Path, c.Channel, &error)) << c.Path;
        EXPECT_NE(error.find(c.Said), std::string::npos) << error;
    }
    // The channels it has are named, for the next try.
    std::string error;
    Load(Captured("am230x/dht11/dht11_100khz.sr"), "SCL", &error);
    EXPECT_NE(error.find("'SDA'"), std::string::npos) << error;
}

void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& s, uint16_t v) {
    s += char(v & 0xFF), s += char(v >> 8);
}

// A WAV of `frames` frames of two channels, the first one's samples given by `first`.
std::string Wave(uint16_t format, uint16_t bits, uint32_t rate, const std::vector<std::string>& frames) {
    std::string data;
    for (const std::string& f : frames) data += f;
    std::string s = "RIFF";
    Put32(s, uint32_t(36 + data.size()));
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, format);
    Put16(s, 2);
    Put32(s, rate);
    Put32(s, rate * 2 * bits / 8);
    Put16(s, uint16_t(2 * bits / 8));
    Put16(s, bits);
    s += "data";
    Put32(s, uint32_t(data.size()));
    return s + data;
}

TEST(Playback, AWaveFilesFirstChannelPlaysFloatAsVoltsAndPcmAtFullScale) {
    TempFolder folder("tarnvale-playback");
    std::vector<std::string> floats, shorts;
    for (float v : {0.5f, -1.25f, 2.0f}) {
        std::string f(8, '\0');
        std::memcpy(f.data(), &v, 4);  // the second channel stays 0
        floats.push_back(f);
    }
    for (int16_t v : {16384, -32768, 0}) {
        std::string f;
        Put16(f, uint16_t(v));
        Put16(f, 12345);
        shorts.push_back(f);
    }
    const struct {
        const char* Name;
        std::string Bytes;
        std::vector<double> Want;
    } cases[] = {
        {"float.wav", Wave(3, 32, 1000, floats), {0.5, -1.25, 2.0}},
        {"pcm16.wav", Wave(1, 16, 1000, shorts), {0.5, -1.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = (folder.Path() / c.Name).string();
        std::ofstream(path, std::ios::binary) << c.Bytes;
        std::string error;
        const auto p = Load(path, "", &error);
        ASSERT_TRUE(p) << error;
        EXPECT_EQ(p->SampleRate(), 1000.0);
        ASSERT_EQ(p->Samples(), 3u);
        for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(p->Volts(int64_t(k) * 1'000'000 + 500'000), c.Want[size_t(k % 3)]);
    }
}

TEST(Playback, ARecordingPlaysItsVoltsAtItsSpacing) {
    TempFolder folder("tarnvale-playback");
    const std::string path = (folder.Path() / "rec.csv").string();
    std::ofstream(path) << "# Tarnvale 0.1 : enregistrement continu\n"
                           "# calibres : temps 0.5 ms, tension 5 V, 1e-05 s par échantillon, 0.1562 V par unité\n"
                           "block,index,time_s,volts,count\n"
                           "0,0,0.000000,0.1562,129\n"
                           "0,1,0.000010,-0.3124,126\n"
                           "0,2,0.000020,1.5620,138\n";
    std::string error;
    const auto p = Load(path, "", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_NEAR(p->SampleRate(), 1e5, 1e-6);
    ASSERT_EQ(p->Samples(), 3u);
    EXPECT_NEAR(p->Volts(15'000), -0.3124, 1e-6);
    EXPECT_NEAR(p->Volts(45'000), -0.3124, 1e-6) << "looped";
}

TEST(Playback, TheBoardSamplesItFromTheMomentABlockIsAsked) {
    // A ramp of one volt a second at 1 kHz: what the board sends tells when it sampled.
    std::vector<float> ramp(100000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i) / 1000.0f;
    sim::SignalSpec s;
    s.Shape = sim::Waveform::Play;
    s.Play = Playback::Analog(1000.0, std::move(ramp));
    sim::Board board(s, {});
    // The first byte starts the board's clock; a block at "50 ms" (1 ms a sample) asked for 20 s
    // later samples from 10 s on, not from where the last block ended: what passed is gone.
    const int64_t t0 = 1'000'000'000;
    board.Feed('O', t0);
    board.Feed('K', t0 + 100'000);
    auto ask = [&](int64_t at) {
        std::vector<sim::Emission> out;
        for (uint8_t b : {uint8_t('c'), uint8_t('v'), uint8_t(199)})
            for (auto& e : board.Feed(b, at)) out.push_back(std::move(e));
        return out.back();
    };
    const sim::Emission first = ask(t0 + 1'000'000'000);
    const sim::Emission later = ask(t0 + 10'000'000'000);
    // At "5 V" a count is 0.1562 V: 1 s of ramp is 6.4 counts.
    EXPECT_NEAR(first.Bytes[1], 128 + 1.0 / 0.1562, 1.0);
    EXPECT_NEAR(later.Bytes[1], 128 + 10.0 / 0.1562, 1.0);
}

}  // namespace
