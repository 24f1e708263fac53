// Real captures (tests/signals) decoded by Tarnvale as the board would have taken them, against
// sigrok-cli decoding the original capture at its full rate: every frame of sigrok-cli's that lies
// wholly inside one of Tarnvale's runs must come out of `tarnvale --decode ... --annotate` with
// the same text at the same time.
//
// The recording is made from the capture by the simulator's own player (sim::Playback, what
// `tarnvale-sim --play` plays), sampled at a calibre's sample period into counts at the "1.25 V"
// calibre, with a little noise, and written by the program's recording writer: in blocks of 1024
// samples with the board's pause between them (a recording .csv), in one unbroken run (a .sr as
// --convert writes it, for frames longer than a block), or at a rolling calibre one sample at a
// time with each sample's own, uneven, time (a recording .csv).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QStandardPaths>
#include <gtest/gtest.h>

#include "instrument/calibres.h"
#include "interchange/recording_csv.h"
#include "interchange/sigrok_session.h"
#include "platform/whole_file.h"
#include "sim/playback.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace {

enum class Layout {
    Blocks,   // blocks of 1024 at a fast calibre, half a block's time between them
    Run,      // one unbroken run at a calibre's rate (.sr)
    Rolling,  // a rolling calibre: one sample a request, each with its measured time
};

struct Case {
    const char* Name;
    const char* Capture;  // under tests/signals
    const char* Channel;
    const char* Calibre;  // the time calibre whose sample period is taken
    Layout Is;
    const char* Chain;      // Tarnvale's
    const char* SigrokPd;  // sigrok-cli's -P on the capture
    double FrameGap;       // seconds: sigrok-cli's annotations closer than this are one frame
    std::vector<const char*> Classes;  // each annotation of these in a frame inside a run matches
    std::vector<const char*> Lost;     // these are known not to: shown to differ, never hidden
    const char* Why;  // the outcome, and why
};

const Case kCases[] = {
    {"Uart19200", "uart/counter/uart_count_19200_8n1.sr", "tx", "0.5 ms", Layout::Blocks, "uart:baudrate=19200",
     "uart:rx=tx:baudrate=19200", 2e-5, {"rx-data"}, {}, "5.2 samples a bit at 100 kHz"},
    {"Rc5", "ir/rc-5/hama_8in1/vcr_philips_0082_button1_hold.sr", "IR Toy IRRX", "2.5 ms", Layout::Blocks, "ir_rc5",
     "ir_rc5:ir=IR Toy IRRX", 0.005, {"address", "command"}, {}, "a 25 ms frame in a 51 ms block at 20 kHz"},
    {"Dht11", "am230x/dht11/dht11_100khz.sr", "SDA", "0.5 ms", Layout::Run, "am230x:device=dht11",
     "am230x:sda=SDA:device=dht11", 0.005, {"humidity", "temperature", "checksum"}, {},
     "the exchange (20 ms start, 4 ms of bits) is longer than a block: an unbroken run at 100 kHz"},
    {"Dcf77Rolling", "dcf77/pollin_dcf1_module/dcf77_120s.sr", "DATA", "100 ms", Layout::Rolling, "dcf77",
     "dcf77:data=DATA", 1.5, {"minute", "hour", "day", "day-of-week", "month", "year", "date-parity"}, {},
     "one sample every 2.5 to 4 ms, each at its own time, over two minutes"},
    {"Nec50kHz", "ir/nec/joy-it_sbc-irc01/joy_it_sbc_irc01_enter_no_repeat.sr", "IR", "1 ms", Layout::Run, "ir_nec",
     "ir_nec:ir=IR", 0.01, {"leader-code"}, {"addr"},
     "a 67 ms frame, longer than a block: an unbroken run at 50 kHz. The leader codes match; the addresses "
     "do not: this remote's bits lie outside ir_nec's 5 % tolerance, and on a 20 µs grid more of them do "
     "(sigrok-cli on the capture resampled at 50 kHz reads the same wrong addresses)"},
    {"Nec20kHz", "ir/nec/joy-it_sbc-irc01/joy_it_sbc_irc01_enter_no_repeat.sr", "IR", "2.5 ms", Layout::Run, "ir_nec",
     "ir_nec:ir=IR", 0.01, {"leader-code"}, {"addr"},
     "as at 50 kHz, on a 50 µs grid: the leader codes match, the addresses do not"},
};

struct Frame {
    double Start = 0, End = 0;
    std::string Class, Text;
};

struct Span {
    double Start = 0, End = 0;
};

int CalibreIndex(const char* name) {
    for (size_t i = 0; i < kTimeCalibreItems.size(); ++i)
        if (std::string(kTimeCalibreItems[i]) == name) return int(i);
    return -1;
}

// sigrok-cli's frames of one class at the capture's own rate: "143-352 uart-1: 80".
// `cls` empty: every annotation of the decoder.
std::vector<Frame> Truth(const Case& c, const std::string& capture, const std::string& cls, double rate) {
    const ToolOutput r = RunTool(QStringLiteral("sigrok-cli"),
                      {QStringLiteral("-i"), QString::fromStdString(capture), QStringLiteral("-P"), QString::fromUtf8(c.SigrokPd),
                       QStringLiteral("-A"),
                       QString::fromStdString(std::string(c.Chain).substr(0, std::string(c.Chain).find(':')) + (cls.empty() ? "" : "=" + cls)),
                       QStringLiteral("--protocol-decoder-samplenum")},
                                120000);
    EXPECT_EQ(r.Code, 0) << r.Err;
    std::vector<Frame> frames;
    std::istringstream lines(r.Out);
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long long a = 0, b = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%llu-%llu %*s %n", &a, &b, &used) < 2 || used == 0) continue;
        frames.push_back({double(a) / rate, double(b) / rate, cls, line.substr(size_t(used))});
    }
    return frames;
}

// Tarnvale's CSV: start_s,end_s,decoder,annotation,text (the texts compared have no comma).
std::vector<Frame> Annotations(const std::string& csv) {
    std::vector<Frame> frames;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "start_s,end_s,decoder,annotation,text");
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string field; std::getline(s, field, ',');) f.push_back(field);
        if (f.size() < 5) continue;
        std::string text = f[4];
        for (size_t i = 5; i < f.size(); ++i) text += "," + f[i];
        if (text.size() >= 2 && text.front() == '"') text = text.substr(1, text.size() - 2);
        frames.push_back({std::stod(f[0]), std::stod(f[1]), f[3], text});
    }
    return frames;
}

// The recording of `c`: its file (written whole) and the spans of samples decoded on their own.
std::string MakeRecording(const Case& c, const sim::Playback& play, const std::filesystem::path& folder,
                          std::vector<Span>* spans, double* spacing) {
    const int time = CalibreIndex(c.Calibre);
    const double spp = kTimeCalibres[size_t(time)].SecondsPerSample();
    const double seconds = play.Seconds();
    interchange::TRecording rec;
    interchange::TRecordedRun& run = rec.Runs.emplace_back();
    run.TimeIndex = time;
    run.VoltIndex = 2;  // "1.25 V"
    run.VoltsPerCount = kVoltCalibres[2].VoltsPerCount;
    run.SecondsPerSample = spp;
    uint32_t lcg = 7;
    auto sample = [&](double t) {
        lcg = lcg * 1664525u + 1013904223u;
        const int noise = int(lcg >> 16) % 7 - 3;
        // A quarter of the capture's own period on: "at or before" never falls a sample short
        // by the rounding of t.
        const double v = play.Volts(int64_t(std::llround((t + 0.25 / play.SampleRate()) * 1e9)));
        run.Counts.push_back(uint8_t(std::clamp(int(std::lround(128 + v / run.VoltsPerCount)) + noise, 0, 255)));
    };
    *spacing = spp;
    if (c.Is == Layout::Blocks) {
        const double block = 1024 * spp;
        for (double t0 = 0; t0 + block <= seconds; t0 += 1.5 * block) {
            run.BlockStarts.push_back(run.Counts.size());
            run.BlockSeconds.push_back(t0);
            for (int i = 0; i < 1024; ++i) sample(t0 + i * spp);
            spans->push_back({t0, t0 + block});
        }
    } else if (c.Is == Layout::Run) {
        const size_t n = size_t(seconds / spp);
        for (size_t i = 0; i < n; ++i) sample(double(i) * spp);
        spans->push_back({0, double(n) * spp});
        std::string bytes, reason;
        EXPECT_TRUE(interchange::SigrokSessionBytes(run, uint64_t(std::llround(1 / spp)), &bytes, &reason)) << reason;
        const std::string path = (folder / "enregistrement.sr").string();
        EXPECT_TRUE(platform::WriteWholeFile(path, bytes, &reason)) << reason;
        return path;
    } else {
        // A request cycle: the sample period and the line's turnaround, 0.5 to 2 ms more.
        double t = 0;
        while (t < seconds) {
            run.BlockStarts.push_back(run.Counts.size());
            run.BlockSeconds.push_back(t);
            sample(t);
            lcg = lcg * 1664525u + 1013904223u;
            t += spp + 0.0005 + 0.0015 * double(lcg >> 8) / double(1u << 24);
        }
        *spacing = t / double(run.Counts.size());
        spans->push_back({0, t});
    }
    run.StartSeconds = run.BlockSeconds.front();
    const std::string path = (folder / "enregistrement.csv").string();
    std::string reason;
    EXPECT_TRUE(platform::WriteWholeFile(path, interchange::RecordingCsvText(rec, c.Capture), &reason)) << reason;
    return path;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.Name;
}

class RealSignalsDecode : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("sigrok-cli")).isEmpty())
            GTEST_SKIP() << "sigrok-cli missing: scripts/install-deps installs it";
    }
};

TEST_P(RealSignalsDecode, EveryFrameWhollyInsideARunIsReadAsSigrokCliReadsTheCapture) {
    const Case& c = GetParam();
    const std::string capture = std::string(TARNVALE_SIGNALS_DIR) + "/" + c.Capture;
    std::string error;
    const auto play = sim::Playback::Load({capture, c.Channel, 0.0, 3.3}, &error);
    ASSERT_TRUE(play) << error;
    TempFolder folder("tarnvale-decode");
    std::vector<Span> spans;
    double spacing = 0;
    const std::string recording = MakeRecording(c, *play, folder.Path(), &spans, &spacing);
    const std::string out = (folder.Path() / "annotations.csv").string();
    const ToolOutput ran = RunTool(QString::fromLocal8Bit(std::getenv("TARNVALE_BIN")),
                        {QStringLiteral("--decode"), QString::fromUtf8(c.Chain), QStringLiteral("--annotate"),
                         QString::fromStdString(recording), QString::fromStdString(out)},
                                  120000);
    ASSERT_EQ(ran.Code, 0) << ran.Err;
    std::ifstream file(out);
    const std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<Frame> ours = Annotations(csv);

    // sigrok-cli's frames: its annotations, all classes, grouped where they follow one another.
    std::vector<Span> frames;
    for (const Frame& a : Truth(c, capture, "", play->SampleRate())) {
        if (frames.empty() || a.Start > frames.back().End + c.FrameGap) frames.push_back({a.Start, a.End});
        else frames.back().End = std::max(frames.back().End, a.End);
    }
    // A frame counts when it lies inside a span with two samples to spare at either end; a
    // time matches within four samples (a sample's quantisation at either edge, the noise).
    const double margin = 2 * spacing, tolerance = 4 * spacing + 2e-6;
    auto inRun = [&](const Frame& t) {
        const auto frame = std::find_if(frames.begin(), frames.end(), [&](const Span& f) { return t.Start >= f.Start && t.Start <= f.End; });
        return frame != frames.end() && std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
                   return frame->Start >= s.Start + margin && frame->End <= s.End - margin;
               });
    };
    auto matches = [&](const Frame& t) {
        return std::any_of(ours.begin(), ours.end(), [&](const Frame& o) {
            return o.Class == t.Class && o.Text == t.Text && std::abs(o.Start - t.Start) <= tolerance &&
                   std::abs(o.End - t.End) <= tolerance;
        });
    };
    size_t inside = 0, matched = 0, lostInside = 0, lostMatched = 0;
    std::vector<std::string> missed;
    for (const char* cls : c.Lost) {
        for (const Frame& t : Truth(c, capture, cls, play->SampleRate())) {
            if (!inRun(t)) continue;
            ++lostInside;
            lostMatched += matches(t);
        }
    }
    for (const char* cls : c.Classes) {
        for (const Frame& t : Truth(c, capture, cls, play->SampleRate())) {
            if (!inRun(t)) continue;
            ++inside;
            if (matches(t)) ++matched;
            else if (missed.size() < 5) {
                // Said with ours of that class nearest to it.
                const Frame* near = nullptr;
                for (const Frame& o : ours)
                    if (o.Class == t.Class && (!near || std::abs(o.Start - t.Start) < std::abs(near->Start - t.Start))) near = &o;
                missed.push_back(t.Class + " « " + t.Text + " » " + std::to_string(t.Start) + "-" + std::to_string(t.End) +
                                 " s; nearest: " +
                                 (near ? "« " + near->Text + " » " + std::to_string(near->Start) + "-" + std::to_string(near->End) + " s"
                                       : std::string("none")));
            }
        }
    }
    std::string missedText;
    for (const std::string& m : missed) missedText += "\n  " + m;
    std::cout << "[ decode ] " << c.Name << " (" << c.Chain << ", " << c.Calibre << "): " << matched << " of " << inside
              << " annotations inside the runs match sigrok-cli";
    if (!c.Lost.empty()) std::cout << "; known lost: " << lostMatched << " of " << lostInside << " match";
    std::cout << "; " << ours.size() << " annotations in all" << std::endl;
    ASSERT_GT(inside, 0u) << "no frame of the capture lies wholly inside a run: the case proves nothing";
    EXPECT_EQ(matched, inside) << c.Why << missedText << "\nours:\n" << csv.substr(0, 1500);
    if (!c.Lost.empty()) {
        // Known not to decode as at the capture's rate: checked, so that a change in it is seen.
        EXPECT_GT(lostInside, 0u);
        EXPECT_LT(lostMatched, lostInside) << "expected to differ (" << c.Why << "), yet every one matched";
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, RealSignalsDecode, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.Name); });

}  // namespace
