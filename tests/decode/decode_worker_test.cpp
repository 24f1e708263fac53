// The decoding thread with the library's own decoders: a noisy UART line read byte for byte, a
// block's end cutting a frame, noise, refusals listing what exists, a decoder that raises, a stop.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "decode/decode_worker.h"
#include "tests/decode/decode_fixtures.h"

namespace {

using namespace decode;
using decode_test::Hex;
using decode_test::Texts;
using decode_test::UartCounts;

// Whether the embedded Python has been started (the library's own, looked up as loaded).
bool PythonStarted() {
    using Fn = int (*)();
    // Looked up at run time, so the test needs no link to Python; a null result means that no
    // loaded library offers the symbol, which counts as not started.
    const auto started = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "Py_IsInitialized"));
    return started && started() != 0;
}

// Before any test decodes: a worker made and stopped has not started Python.
std::atomic<int> g_pythonBeforeAnyJob{-1};

class FirstOfAll : public ::testing::Environment {
public:
    // The inner braces destroy the idle worker before the reading is taken, so its whole life is
    // covered. The reading has to be made here because an interpreter started by any test would
    // hide the answer from later ones. If this never ran, the value would stay -1 and the test
    // expecting 0 would fail.
    void SetUp() override {
        { TDecodeWorker idle([](TDecodeResult) {}); }
        g_pythonBeforeAnyJob = PythonStarted() ? 1 : 0;
    }
};
[[maybe_unused]] ::testing::Environment* const g_first = ::testing::AddGlobalTestEnvironment(new FirstOfAll);

// A worker whose results the test waits for, with a bound.
class Worker {
public:
    Worker() : worker_([this](TDecodeResult r) {
          std::lock_guard g(lock_);
          results_.push_back(std::move(r));
          came_.notify_all();
      }) {}

    // Posts one job and blocks until the result list grows, then returns the newest entry. This
    // suits one job at a time: with others still in flight, the newest result could belong to one
    // of them. After 60 s it records a failure and returns a default result, so the caller's own
    // checks still run.
    TDecodeResult Decode(TDecodeJob job) {
        // Counted before posting, or a result arriving at once would be included and the wait
        // would run to its limit. Count() also takes lock_, which is not recursive, so it cannot
        // be called once l holds it; the predicate reads results_ directly for the same reason.
        const size_t before = Count();
        worker_.Post(std::move(job));
        std::unique_lock l(lock_);
        const bool came = came_.wait_for(l, std::chrono::seconds(60), [&] { return results_.size() > before; });
        EXPECT_TRUE(came) << "no result within 60 s";
        return came ? results_.back() : TDecodeResult{};
    }
    size_t Count() {
        std::lock_guard g(lock_);
        return results_.size();
    }
    // Returns a copy made under the lock, so the caller can go through it while the callback may
    // still append.
    std::vector<TDecodeResult> Results() {
        std::lock_guard g(lock_);
        return results_;
    }
    TDecodeWorker& Thread() { return worker_; }

private:
    std::mutex lock_;
    std::condition_variable came_;
    std::vector<TDecodeResult> results_;
    // Declared last so that it is built after the lock, the condition and the list that its
    // callback uses, and destroyed before them.
    TDecodeWorker worker_;
};

// One segment that starts at 2.0 s rather than 0, so a decoder result that ignored the segment's
// start would show in the times. The rate sets both the drawing and the sample period, which have
// to agree for the baud rate to hold.
TDecodeJob UartJob(const std::string& bytes, double rate = 100000) {
    TDecodeJob job;
    job.Chain = "uart:baudrate=9600";
    TSegment s;
    s.Counts = UartCounts(bytes, 9600, rate);
    s.StartSeconds = 2.0;
    s.SecondsPerSample = 1 / rate;
    job.Segments.push_back(std::move(s));
    return job;
}

TEST(DecodeWorker, PythonStartsOnlyWhenDecodingIsFirstAskedFor) {
    EXPECT_EQ(g_pythonBeforeAnyJob.load(), 0);
    Worker w;
    EXPECT_EQ(w.Decode(UartJob("T")).Status, TDecodeStatus::Done);
    EXPECT_TRUE(PythonStarted());
}

TEST(DecodeWorker, ANoisyUartLineIsReadByteForByteWithTheSecondsOfEachByte) {
    Worker w;
    const TDecodeResult r = w.Decode(UartJob("Tarnvale"));
    ASSERT_EQ(r.Status, TDecodeStatus::Done) << r.Message;
    EXPECT_EQ(Texts(r, "rx-data"), Hex("Tarnvale"));
    ASSERT_EQ(r.Segments.size(), 1u);
    EXPECT_DOUBLE_EQ(r.Segments[0].StartSeconds, 2.0);
    // The first byte's start bit begins after 20 bit times of idle: 2.0 s + 20/9600 s.
    for (const TAnnotation& a : r.Annotations) {
        if (a.Class != "rx-data") continue;
        // 21 bit times are 2.1875 ms, so about 2.0021875 s is expected; the tolerance is two
        // samples of 10 µs.
        EXPECT_NEAR(a.StartSeconds, 2.0 + 21.0 / 9600, 2e-5);  // the data bits follow the start bit
        EXPECT_EQ(a.Decoder, "uart");
        EXPECT_NEAR(a.StartSeconds, 2.0 + double(a.StartSample) * 1e-5, 1e-12);
        break;
    }
}

TEST(DecodeWorker, AStackedDecoderReadsWhatTheOneBelowPutsOut) {
    Worker w;
    TDecodeJob job;
    // MIDI: note on, channel 1, middle C, velocity 100, at 31250 baud.
    job.Chain = "uart:baudrate=31250,midi";
    TSegment s;
    // 500 kHz gives exactly 16 samples a bit at 31250 baud. The second byte, 0x3C, is the 60
    // looked for in the midi texts below.
    s.Counts = UartCounts(std::string("\x90\x3c\x64", 3), 31250, 500000);
    s.SecondsPerSample = 2e-6;
    job.Segments.push_back(std::move(s));
    const TDecodeResult r = w.Decode(std::move(job));
    ASSERT_EQ(r.Status, TDecodeStatus::Done) << r.Message;
    bool midi = false;
    for (const TAnnotation& a : r.Annotations) midi = midi || (a.Decoder == "midi" && a.Text.find("60") != std::string::npos);
    EXPECT_TRUE(midi) << "no midi annotation naming note 60";
}

TEST(DecodeWorker, ASegmentsEndCutsTheFrameAcrossItAndTheFramesWhollyInsideAreRead) {
    Worker w;
    const std::vector<uint8_t> line = UartCounts("AB", 9600, 100000, 70, 190, 0);
    // Cut in the middle of the second byte's data bits: 20 + 11 + 2 + 5 bit times.
    const size_t cut = size_t(38.0 / 9600 * 100000);
    TDecodeJob job;
    job.Chain = "uart:baudrate=9600";
    // Half-open ranges that share the cut: no sample is lost or repeated, and the second segment
    // starts at 3.95 ms, just where the first ends.
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, cut}, {cut, line.size()}}) {
        TSegment s;
        s.Counts.assign(line.begin() + std::ptrdiff_t(from), line.begin() + std::ptrdiff_t(to));
        s.StartSeconds = double(from) * 1e-5;
        s.SecondsPerSample = 1e-5;
        job.Segments.push_back(std::move(s));
    }
    const TDecodeResult r = w.Decode(job);
    ASSERT_EQ(r.Status, TDecodeStatus::Done) << r.Message;
    // "A" whole in the first; "B" in neither (the second reads what follows the cut as it can).
    std::vector<std::string> first, second;
    for (const TAnnotation& a : r.Annotations)
        if (a.Class == "rx-data") (a.Segment == 0 ? first : second).push_back(a.Text);
    EXPECT_EQ(first, Hex("A"));
    EXPECT_EQ(std::count(second.begin(), second.end(), "42"), 0);
    ASSERT_EQ(r.Segments.size(), 2u);
    EXPECT_DOUBLE_EQ(r.Segments[0].EndSeconds, double(cut) * 1e-5);
    EXPECT_DOUBLE_EQ(r.Segments[1].StartSeconds, double(cut) * 1e-5);
    // Each annotation has to stay within the times of the segment it names, even where a frame was
    // cut short.
    for (const TAnnotation& a : r.Annotations) {
        EXPECT_GE(a.StartSeconds, r.Segments[a.Segment].StartSeconds);
        EXPECT_LE(a.EndSeconds, r.Segments[a.Segment].EndSeconds);
    }
    // The same samples as one segment: both bytes.
    TDecodeJob whole = UartJob("AB");
    // Replaces the jittered samples of UartJob with the very line that was cut, so the cut alone
    // explains the missing "B".
    whole.Segments[0].Counts = line;
    EXPECT_EQ(Texts(w.Decode(whole), "rx-data"), Hex("AB"));
}

TEST(DecodeWorker, NoiseGivesNoErrorWhateverTheDecoder) {
    Worker w;
    std::vector<uint8_t> noise(200000);
    uint32_t lcg = 99;
    for (uint8_t& c : noise) {
        lcg = lcg * 1664525u + 1013904223u;
        // The top byte is kept because the low bits of such a generator repeat after short
        // periods. The fixed seed gives the same noise on every run.
        c = uint8_t(lcg >> 24);
    }
    // One worker takes all the chains in turn, so each also runs after what the previous ones left
    // behind. Only the status is checked, as noise may by chance look like valid frames.
    for (const char* chain : {"uart:baudrate=9600", "ir_nec", "ir_rc5", "am230x", "dcf77", "uart:baudrate=31250,midi"}) {
        TDecodeJob job;
        job.Chain = chain;
        TSegment s;
        s.Counts = noise;
        s.SecondsPerSample = 1e-5;
        job.Segments.push_back(std::move(s));
        const TDecodeResult r = w.Decode(job);
        EXPECT_EQ(r.Status, TDecodeStatus::Done) << chain << ": " << r.Message;
    }
}

TEST(DecodeWorker, AnUnknownDecoderOrOptionIsRefusedWithWhatExists) {
    Worker w;
    TDecodeJob job = UartJob("x");
    job.Chain = "uart:baud=9600";
    // Passed as a copy, so the same job can be sent again below with only its chain changed.
    TDecodeResult r = w.Decode(job);
    EXPECT_EQ(r.Status, TDecodeStatus::Refused);
    EXPECT_NE(r.Message.find("baudrate (défaut 115200)"), std::string::npos) << r.Message;
    job.Chain = "uartt";
    r = w.Decode(job);
    EXPECT_EQ(r.Status, TDecodeStatus::Refused);
    for (const char* id : {"ir_nec", "ir_rc5", "uart", "dcf77", "am230x"})
        EXPECT_NE(r.Message.find(id), std::string::npos) << id << " not listed: " << r.Message;
    EXPECT_EQ(r.Message.find("i2c"), std::string::npos) << "i2c needs two channels: " << r.Message;
}

TEST(DecodeWorker, ADecoderThatRaisesIsAMessageAndTheLibraryStaysUsable) {
    Worker w;
    TDecodeJob job = UartJob("x");
    // Found only because the environment in decode_fixtures.cpp has written this decoder and set
    // XDG_DATA_HOME before the first test.
    job.Chain = "raiser";
    const TDecodeResult r = w.Decode(job);
    EXPECT_EQ(r.Status, TDecodeStatus::Failed);
    EXPECT_NE(r.Message.find("décodage de raiser en échec"), std::string::npos) << r.Message;
    EXPECT_NE(r.Message.find("panne voulue"), std::string::npos) << r.Message;
    EXPECT_EQ(Texts(r, "edge"), std::vector<std::string>{"edge"});  // what came before it is kept
    // The same worker decodes again after the failure, which shows that the exception did not end
    // its thread or spoil the library for the next job.
    EXPECT_EQ(Texts(w.Decode(UartJob("ok")), "rx-data"), Hex("ok"));
}

TEST(DecodeWorker, AStopEndsTheJobInProgressAndReportsTheQueuedOnes) {
    Worker w;
    TDecodeJob big = UartJob("x");
    big.Segments[0].Counts.assign(40'000'000, 128);  // seconds of work for the decoder
    big.Tag = 1;
    TDecodeJob small = UartJob("y");
    small.Tag = 2;
    // Posted straight to the thread, since Decode() would wait for the first result and nothing
    // would be left in the queue to stop.
    w.Thread().Post(std::move(big));
    w.Thread().Post(std::move(small));
    w.Thread().Stop();
    // Read with no wait after Stop(), so the test holds only if Stop() returns once both results
    // have been delivered, in the order posted. The status of the first is left unchecked; only
    // the queued job must be reported as Stopped.
    const auto results = w.Results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Tag, 1u);
    EXPECT_EQ(results[1].Tag, 2u);
    EXPECT_EQ(results[1].Status, TDecodeStatus::Stopped);
}

}  // namespace
