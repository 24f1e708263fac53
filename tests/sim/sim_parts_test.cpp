// The simulator's signal generator, line timing and command line.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/line.h"
#include "sim/options.h"
#include "sim/signal.h"

using sim::SignalSpec;
using sim::Waveform;

namespace {

// One millisecond in nanoseconds, which is also one period of the 1000 Hz that Spec sets.
// Fractions of it are therefore phases: kMs / 4 is a quarter of a period.
constexpr int64_t kMs = 1'000'000;

// Noise is left at its default, so the tests that want it set NoiseRms themselves.
SignalSpec Spec(Waveform shape, double amplitude = 2.0, double offset = 0.0) {
    SignalSpec s;
    s.Shape = shape;
    s.FreqHz = 1000.0;
    s.Amplitude = amplitude;
    s.Offset = offset;
    return s;
}

TEST(SimSignal, WaveformsAtKnownPhases) {
    struct Case {
        Waveform Shape;
        int64_t TNs;
        double Volts;
    };
    // The triangle starts at zero and rises like the sine, with 1 V at an eighth and the 2 V peak
    // at a quarter. The square is sampled at 0.1 and 0.6 of a period, clear of its edges. The sine
    // after 1000 whole periods must give the same 2 V as in the first, so the phase may not drift.
    const std::vector<Case> cases = {
        {Waveform::Sine, 0, 0.0},           {Waveform::Sine, kMs / 4, 2.0},
        {Waveform::Sine, 3 * kMs / 4, -2.0}, {Waveform::Sine, 1000 * kMs + kMs / 4, 2.0},
        {Waveform::Square, kMs / 10, 2.0},  {Waveform::Square, 6 * kMs / 10, -2.0},
        {Waveform::Triangle, 0, 0.0},       {Waveform::Triangle, kMs / 8, 1.0},
        {Waveform::Triangle, kMs / 4, 2.0}, {Waveform::Triangle, kMs / 2, 0.0},
        {Waveform::Triangle, 3 * kMs / 4, -2.0}, {Waveform::Dc, 123456, 2.0},
    };
    for (const Case& c : cases) {
        sim::SignalGenerator g(Spec(c.Shape));
        EXPECT_NEAR(g.Volts(c.TNs), c.Volts, 1e-6) << static_cast<int>(c.Shape) << " at " << c.TNs;
        // The offset moves the finished waveform and does not scale it: a peak of 2 V becomes 1.5
        // V and a trough of -2 V becomes -2.5 V.
        sim::SignalGenerator shifted(Spec(c.Shape, 2.0, -0.5));
        EXPECT_NEAR(shifted.Volts(c.TNs), c.Volts - 0.5, 1e-6);
    }
}

TEST(SimSignal, NoiseIsReproducibleAndHasItsRms) {
    SignalSpec s = Spec(Waveform::Dc, 1.0);
    s.NoiseRms = 0.25;
    s.Seed = 42;
    // Two generators with the same seed, asked for the same times in the same order, must agree to
    // the last bit.
    sim::SignalGenerator a(s), b(s);
    s.Seed = 43;
    sim::SignalGenerator c(s);
    double sum = 0, squares = 0;
    bool differs = false;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const double v = a.Volts(i * 1000);
        // An ASSERT, so that a mismatch ends the test at once and does not report up to 100000
        // failures.
        ASSERT_EQ(v, b.Volts(i * 1000));
        differs |= v != c.Volts(i * 1000);
        // The 1 V dc level is taken off first, so both sums are about the noise alone.
        sum += v - 1.0;
        squares += (v - 1.0) * (v - 1.0);
    }
    EXPECT_TRUE(differs);
    // The mean of 100000 independent samples with an rms of 0.25 strays by about 0.25 / 316 =
    // 0.0008, so 0.01 leaves ample room whatever the seed.
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(std::sqrt(squares / n), 0.25, 0.01);
}

TEST(SimSignal, UniformNoiseStaysWithinTheAmplitude) {
    SignalSpec s = Spec(Waveform::Noise, 1.5);
    sim::SignalGenerator g(s);
    double lo = 0, hi = 0;
    for (int i = 0; i < 10000; ++i) {
        const double v = g.Volts(i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -1.5);
    EXPECT_LE(hi, 1.5);
    // The noise must also fill its range. Spread evenly over 3 V, about one sample in 30 lies
    // above 1.4 V, some 333 of the 10000, and as many below -1.4 V.
    EXPECT_LT(lo, -1.4);
    EXPECT_GT(hi, 1.4);
}

TEST(SimSignal, CountsRoundAndClamp) {
    // The count is 128 plus volts / perCount rounded to the nearest, held within 0 to 255. 0.0781
    // / 0.1562 is one half and rounds up to 129, while 0.0780 stays at 128. 20 V would be 128 +
    // 128 = 256 and is clamped to 255.
    const std::vector<std::tuple<double, double, int>> cases = {
        {0.0, 0.1562, 128},   {0.0781, 0.1562, 129}, {0.0780, 0.1562, 128}, {-0.0782, 0.1562, 127},
        {19.84, 0.1562, 255}, {20.0, 0.1562, 255},   {-20.0, 0.1562, 0},    {-19.99, 0.1562, 0},
        {0.0049, 0.0049, 129},
    };
    for (const auto& [volts, perCount, count] : cases)
        EXPECT_EQ(sim::SampleCount(volts, perCount), count) << volts << " / " << perCount;
}

// 10 bits / 115200 baud is 86805.6 ns, rounded to the nearest whole nanosecond.
TEST(SimLine, AByteTimeIsTenBitsAt115200Baud) { EXPECT_EQ(sim::ByteTimeNs(115200, 10), 86806); }

TEST(SimLine, AnswersQueueBehindEachOtherOneByteTimeApart) {
    const int64_t b = 1000;
    sim::TxLine line(b);
    sim::Emission echo;
    echo.ReadyNs = 10'000;
    echo.Bytes = {'c'};
    sim::Emission block;
    block.ReadyNs = 5'000;  // ready earlier, but the line is taken
    block.Bytes = {7, 1, 2};
    block.Block = true;
    block.Seq = 7;
    line.Queue(echo);
    // Sending follows the order of queueing, not of readiness. The echo starts at 10'000 and is in
    // at 11'000, then the block's three bytes follow at 12'000, 13'000 and 14'000.
    line.Queue(block);
    // Back to back on the line: one packet, handed over once its last byte is in.
    EXPECT_EQ(line.NextDueNs(), 14'000);
    uint8_t out[8];
    EXPECT_EQ(line.Due(10'999, out, 8), 0u);
    // Due gives the bytes that are in by the given time, even in the middle of a packet: the echo
    // and two bytes of the block. It removes nothing, so the calls below see the same bytes again.
    EXPECT_EQ(line.Due(13'000, out, 8), 3u);
    EXPECT_EQ(out[0], 'c');
    EXPECT_EQ(out[2], 1);
    // All four bytes are in by now; the room for two is what limits the result.
    EXPECT_EQ(line.Due(14'000, out, 2), 2u);
    // The echo is an answer of its own; the block is not complete yet.
    const auto echoed = line.Consume(3);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_FALSE(echoed[0].InBlock);
    EXPECT_EQ(echoed[0].Value, 'c');
    // Taking part of a packet does not move the time at which its last byte is in.
    EXPECT_EQ(line.NextDueNs(), 14'000);
    const auto done = line.Consume(1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].EndsBlock);
    EXPECT_EQ(done[0].Seq, 7u);
    // The length covers the whole block, although its bytes were consumed in two calls.
    EXPECT_EQ(done[0].Length, 3u);
    EXPECT_TRUE(line.Empty());
    // An idle line sends a ready byte one byte time after it is ready.
    echo.ReadyNs = 50'000;
    line.Queue(echo);
    EXPECT_EQ(line.NextDueNs(), 51'000);
    // Clear drops the queued echo, so there is no due time left to report.
    line.Clear();
    EXPECT_FALSE(line.NextDueNs().has_value());
}

TEST(SimLine, PacketsEndAfterSixtyFourBytesOrWhereTheLineFallsIdle) {
    const int64_t b = 1000;
    sim::TxLine line(b);
    sim::Emission block;
    block.ReadyNs = 0;
    // 140 bytes make packets of 64, 64 and 12, complete at 64'000, 128'000 and 140'000. The last
    // one ends early because the line then falls idle until the next byte is ready.
    block.Bytes = std::vector<uint8_t>(140, 5);
    line.Queue(block);
    sim::Emission later;  // ready long after the block has gone out
    later.ReadyNs = 1'000'000;
    later.Bytes = {'c'};
    line.Queue(later);
    uint8_t out[160];
    for (int64_t due : {64'000, 128'000, 140'000, 1'001'000}) {
        ASSERT_EQ(line.NextDueNs(), due);
        const size_t n = line.Due(due, out, sizeof out);
        EXPECT_EQ(n, due == 140'000 ? 12u : due == 1'001'000 ? 1u : 64u) << due;
        // One nanosecond earlier the last byte of the packet is not yet in, but all those before
        // it are.
        EXPECT_EQ(line.Due(due - 1, out, sizeof out), n - 1) << "a byte was handed over early";
        // Due times are those of the bytes still queued, so each packet must be consumed before
        // the next one shows.
        line.Consume(n);
    }
    EXPECT_TRUE(line.Empty());
}

TEST(SimLine, ALatencyTimerHoldsAShortPacketUntilItRunsOutAndAFullOneNot) {
    const int64_t b = 1000, timer = 16'000'000;
    sim::TxLine line(b, timer);
    sim::Emission echo;  // one byte: held for the whole timer
    echo.ReadyNs = 0;
    echo.Bytes = {'c'};
    line.Queue(echo);
    uint8_t out[200];
    // The byte is in at 1'000 and the 16 ms start there, which gives 16'001'000.
    ASSERT_EQ(line.NextDueNs(), 1'000 + timer);
    EXPECT_EQ(line.Due(1'000 + timer - 1, out, sizeof out), 0u) << "handed over before the timer ran out";
    ASSERT_EQ(line.Due(1'000 + timer, out, sizeof out), 1u);
    line.Consume(1);
    sim::Emission block;  // 140 bytes: two full packets of 62 at once, the rest after the timer
    block.ReadyNs = 20'000'000;
    block.Bytes = std::vector<uint8_t>(140, 5);
    line.Queue(block);
    // The moment the block's first byte is in; the due times below count from it.
    const int64_t first = 20'000'000 + b;
    // With a timer a full packet carries 62 bytes, so 140 split into 62, 62 and 16. The timer for
    // the rest runs from its first byte, the 125th of the block, and not from its last: 20'125'000
    // + 16'000'000 = 36'125'000.
    for (const auto& [due, n] : std::vector<std::pair<int64_t, size_t>>{
             {first + 61 * b, 62}, {first + 123 * b, 62}, {first + 124 * b + timer, 16}}) {
        ASSERT_EQ(line.NextDueNs(), due);
        // Nothing at all comes early here. Without a timer the same question gives every byte but
        // the last.
        EXPECT_EQ(line.Due(due - 1, out, sizeof out), 0u);
        EXPECT_EQ(line.Due(due, out, sizeof out), n);
        line.Consume(n);
    }
    EXPECT_TRUE(line.Empty());
}

TEST(SimLine, AnUnpacedLineHasEverythingDueAtOnce) {
    // A byte time of 0 means no pacing: the ready time of one second is ignored and so is the
    // packet limit, hence 1025 bytes at time 0.
    sim::TxLine line(0);
    sim::Emission e;
    e.ReadyNs = 1'000'000'000;
    e.Bytes = std::vector<uint8_t>(1025, 9);
    line.Queue(e);
    // Larger than the block, so the 1025 is the line's own count and not the end of the buffer.
    std::vector<uint8_t> out(2000);
    EXPECT_EQ(line.Due(0, out.data(), out.size()), 1025u);
    sim::RxLine rx(0);
    EXPECT_EQ(rx.Seen(123), 123);
}

TEST(SimLine, BytesWrittenTogetherReachTheBoardOneByteTimeApart) {
    sim::RxLine rx(1000);
    // A byte is in one byte time after it was written or after the byte before it, whichever is
    // later. The second one written at 5000 waits for the first and gets 7000; by 9000 the line is
    // idle again.
    EXPECT_EQ(rx.Seen(5000), 6000);
    EXPECT_EQ(rx.Seen(5000), 7000);
    EXPECT_EQ(rx.Seen(9000), 10000);
    rx.Clear();
    // Without the Clear this byte would queue behind the one at 10000 and come out at 11000.
    EXPECT_EQ(rx.Seen(100), 1100);
}

TEST(SimOptions, DefaultsAreAPacedOneKilohertzSineOfThreeVolts) {
    sim::Options o;
    std::string error;
    ASSERT_TRUE(sim::ParseOptions({}, &o, &error)) << error;
    EXPECT_FALSE(o.Unpaced);
    EXPECT_EQ(o.Signal.Shape, Waveform::Sine);
    EXPECT_EQ(o.Signal.FreqHz, 1000.0);
    EXPECT_EQ(o.Signal.Amplitude, 3.0);
    EXPECT_EQ(o.Signal.Offset, 0.0);
    EXPECT_EQ(o.Signal.NoiseRms, 0.0);
    EXPECT_FALSE(o.SeedGiven);
    // -1 stands for off, because 0 is a value of its own that --hangup-after accepts.
    EXPECT_EQ(o.HangupAfter, -1);
    EXPECT_EQ(o.BoardFaults.SilentAfter, -1);
    EXPECT_TRUE(o.Link.empty());
    EXPECT_TRUE(o.Record.empty());
}

TEST(SimOptions, EveryOptionIsTaken) {
    sim::Options o;
    std::string error;
    // Values may follow as the next argument or after an equals sign. A next argument that begins
    // with a minus, such as -1.5, is still taken as the value. The seed is the largest 64-bit
    // number, which would lose digits if it were read as a double.
    ASSERT_TRUE(sim::ParseOptions({"--link", "/tmp/x", "--record=/tmp/r", "--unpaced", "--signal", "square",
                                   "--freq", "50.5", "--amplitude", "-1.5", "--offset=0.25", "--noise", "0.1",
                                   "--seed", "18446744073709551615", "--silent", "--silent-after", "3",
                                   "--wrong-echo", "--short-block", "--extra-greeting-byte",
                                   "--dies-when-armed", "--ignores-trigger", "--hangup-after", "0", "--hang-after", "4",
                                   "--stray-after", "5", "--stray-count", "9", "--late-greeting", "700",
                                   "--garble-after", "6", "--short-after", "7", "--latency-timer", "16"},
                                  &o, &error))
        << error;
    EXPECT_EQ(o.Link, "/tmp/x");
    EXPECT_EQ(o.Record, "/tmp/r");
    EXPECT_TRUE(o.Unpaced);
    EXPECT_EQ(o.Signal.Shape, Waveform::Square);
    EXPECT_EQ(o.Signal.FreqHz, 50.5);
    EXPECT_EQ(o.Signal.Amplitude, -1.5);
    EXPECT_EQ(o.Signal.Offset, 0.25);
    EXPECT_EQ(o.Signal.NoiseRms, 0.1);
    EXPECT_EQ(o.Signal.Seed, 18446744073709551615ULL);
    EXPECT_TRUE(o.SeedGiven);
    EXPECT_TRUE(o.BoardFaults.Silent);
    EXPECT_EQ(o.BoardFaults.SilentAfter, 3);
    EXPECT_TRUE(o.BoardFaults.WrongEcho);
    EXPECT_TRUE(o.BoardFaults.ShortBlock);
    EXPECT_TRUE(o.BoardFaults.ExtraGreetingByte);
    EXPECT_TRUE(o.BoardFaults.DiesWhenArmed);
    EXPECT_TRUE(o.BoardFaults.IgnoresTrigger);
    EXPECT_EQ(o.HangupAfter, 0);
    EXPECT_EQ(o.BoardFaults.HangAfter, 4);
    EXPECT_EQ(o.BoardFaults.StrayAfter, 5);
    EXPECT_EQ(o.BoardFaults.StrayCount, 9);
    EXPECT_EQ(o.BoardFaults.LateGreetingMs, 700);
    EXPECT_EQ(o.BoardFaults.GarbleAfter, 6);
    EXPECT_EQ(o.BoardFaults.ShortAfter, 7);
    EXPECT_EQ(o.LatencyTimerMs, 16);
    for (const char* shape : {"sine", "square", "triangle", "noise", "dc"})
        EXPECT_TRUE(sim::ParseOptions({"--signal", shape}, &o, &error)) << shape;
    EXPECT_TRUE(sim::ParseOptions({"-h"}, &o, &error) && o.Help);
}

TEST(SimOptions, BadArgumentsAreRefusedWithAReason) {
    // Besides unknown names and values out of range, this covers a missing value, an empty one, a
    // value given to a plain switch, a number too large for a double, a fraction where a count is
    // due, and an argument that is no option.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},          {"--signal", "sawtooth"}, {"--freq", "-1"},     {"--freq", "abc"},
        {"--noise", "-0.1"},  {"--amplitude", "nan"},   {"--seed", "-3"},     {"--silent-after", "x"},
        {"--hangup-after"},   {"--link", ""},           {"--unpaced=yes"},    {"--freq", "1e999"},
        {"--silent-after", "2.5"}, {"stray"},
    };
    for (const auto& args : cases) {
        sim::Options o;
        std::string error;
        EXPECT_FALSE(sim::ParseOptions(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(SimOptions, HelpNamesEveryOption) {
    const std::string help = sim::HelpText("tarnvale-sim");
    // The last names are no options: the help must also explain the two signals and the kinds of
    // record, which the end-to-end tests count by these words.
    for (const char* option :
         {"--link", "--record", "--unpaced", "--signal", "--freq", "--amplitude", "--offset", "--noise",
          "--seed", "--silent", "--silent-after", "--wrong-echo", "--short-block", "--extra-greeting-byte",
          "--dies-when-armed", "--ignores-trigger", "--hangup-after", "--stray-after", "--stray-count", "--late-greeting",
          "--garble-after", "--short-after", "--latency-timer", "--pulse-every-blocks", "--pulse-every-seconds",
          "--pulse-width", "pulse", "SIGUSR1", "SIGUSR2", "--help", "rx", "tx", "block", "reset"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(SimOptions, ThePulseSignalIsQuietButNotSilentAndRareByDefault) {
    struct Case {
        std::vector<std::string> Args;
        double Noise;
        int EveryBlocks;
        double EverySeconds, WidthUs;
    };
    // Choosing pulse changes two defaults: noise becomes 0.02 and a pulse comes every 10 blocks. A
    // given --noise 0 still wins, so the parser has to tell a given zero from no value. Spacing in
    // seconds replaces the spacing in blocks, which drops to 0.
    const Case cases[] = {
        {{"--signal", "pulse"}, 0.02, 10, 0.0, 200.0},
        {{"--signal", "pulse", "--noise", "0"}, 0.0, 10, 0.0, 200.0},
        {{"--signal", "pulse", "--pulse-every-blocks", "4", "--pulse-width", "20"}, 0.02, 4, 0.0, 20.0},
        {{"--signal=pulse", "--pulse-every-seconds=2.5"}, 0.02, 0, 2.5, 200.0},
        {{"--signal", "sine"}, 0.0, 0, 0.0, 200.0},
    };
    for (const Case& c : cases) {
        sim::Options o;
        std::string error;
        ASSERT_TRUE(sim::ParseOptions(c.Args, &o, &error)) << error;
        EXPECT_EQ(o.Signal.NoiseRms, c.Noise) << c.Args[1];
        EXPECT_EQ(o.Signal.PulseEveryBlocks, c.EveryBlocks) << c.Args[1];
        EXPECT_EQ(o.Signal.PulseEverySeconds, c.EverySeconds) << c.Args[1];
        EXPECT_EQ(o.Signal.PulseWidthUs, c.WidthUs) << c.Args[1];
    }
    sim::Options o;
    std::string error;
    // A spacing of 0 seconds is refused as an argument, though 0 is what the field holds when the
    // spacing is not in use.
    for (const char* bad : {"--pulse-every-seconds=0", "--pulse-width=-1", "--pulse-every-blocks=x"})
        EXPECT_FALSE(sim::ParseOptions({"--signal=pulse", bad}, &o, &error)) << bad;
}

}  // namespace
