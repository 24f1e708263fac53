// The simulated board's protocol state machine, fed bytes directly: no terminal, no clock.
#include "sim/board.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "instrument/board_bytes.h"
#include "instrument/calibres.h"

using sim::Board;
using sim::Emission;
using sim::Faults;
using sim::SignalSpec;
using sim::Waveform;

namespace {

using Bytes = std::vector<uint8_t>;

SignalSpec Dc(double volts) {
    SignalSpec s;
    s.Shape = Waveform::Dc;
    s.Amplitude = volts;
    return s;
}

// Feeds the bytes one after the other, each seen 100 us after the previous, and gathers
// everything the board sends.
struct Talk {
    explicit Talk(const SignalSpec& signal = {}, const Faults& faults = {}, bool onDemand = true)
        : board(signal, faults, onDemand) {}
    std::vector<Emission> Feed(const Bytes& bytes) {
        std::vector<Emission> all;
        for (uint8_t b : bytes) {
            now += 100'000;
            for (Emission& e : board.Feed(b, now)) all.push_back(std::move(e));
        }
        return all;
    }
    Bytes Sent(const Bytes& bytes) {
        Bytes out;
        for (const Emission& e : Feed(bytes)) out.insert(out.end(), e.Bytes.begin(), e.Bytes.end());
        return out;
    }
    Board board;
    int64_t now = 0;
};

Bytes Samples(const Emission& e) { return Bytes(e.Bytes.begin() + 1, e.Bytes.end()); }

TEST(SimBoard, GreetingIsAnsweredWithOneO) {
    EXPECT_EQ(Talk().Sent({'O', 'K'}), Bytes{'O'});
    EXPECT_EQ(Talk().Sent({'O', 'O', 'K'}), Bytes{'O'});
    EXPECT_EQ(Talk().Sent({'K'}), Bytes{});
    EXPECT_EQ(Talk().Sent({'O', 'x', 'K'}), Bytes{});
    Faults extra;
    extra.ExtraGreetingByte = true;
    EXPECT_EQ(Talk({}, extra).Sent({'O', 'K'}), (Bytes{'O', 'K'}));
}

TEST(SimBoard, EveryVoltageLetterIsEchoedOrWronglyEchoed) {
    Faults wrong;
    wrong.WrongEcho = true;
    for (const TVoltCalibre& v : kVoltCalibres) {
        const auto letter = static_cast<uint8_t>(v.Letter);
        EXPECT_EQ(Talk().Sent({letter}), Bytes{letter}) << v.Letter;
        const Bytes bad = Talk({}, wrong).Sent({letter});
        ASSERT_EQ(bad.size(), 1u);
        EXPECT_NE(bad[0], letter);
        EXPECT_NE(bad[0], 0);
    }
}

TEST(SimBoard, EveryTimeCalibreGetsItsEchoesAndItsBlock) {
    for (const TTimeCalibre& t : kTimeCalibres) {
        SCOPED_TRACE(std::string(1, t.Letter) + " " + std::to_string(t.Argument));
        Talk talk;
        const auto letter = static_cast<uint8_t>(t.Letter);
        const int64_t period = std::llround(2 * t.HalfPixelPeriod * 1e9);
        EXPECT_EQ(sim::SamplePeriodNs(letter, static_cast<uint8_t>(t.Argument)), period);
        std::vector<Emission> sent = talk.Feed({'c'});
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].Bytes, Bytes{'c'});
        if (t.Argument < 0) {
            sent = talk.Feed({letter});
        } else {
            sent = talk.Feed({letter});
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].Bytes, Bytes{letter});
            EXPECT_FALSE(sent[0].Block);
            sent = talk.Feed({static_cast<uint8_t>(t.Argument)});
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(sent[0].Block);
        EXPECT_EQ(sent[0].Bytes.size(), static_cast<size_t>(t.BlockLength + 1));
        // Sent once the last sample has been taken.
        EXPECT_EQ(sent[0].ReadyNs, talk.now + t.BlockLength * period);
        EXPECT_EQ(talk.board.AnsweredRequests(), 1);
    }
}

TEST(SimBoard, SamplesAreTheSignalInCountsOfTheVoltageCalibre) {
    struct Case {
        double Volts;
        uint8_t Letter;
        uint8_t Count;
    };
    const std::vector<Case> cases = {
        {0.0, 'c', 128},  {1.0, 'c', 134},   {-1.0, 'c', 122}, {0.5, 'H', 230},
        {0.5, 'a', 141},  {100.0, 'c', 255}, {-100.0, 'c', 0}, {-0.0195 * 3, 'D', 125},
    };
    for (const Case& c : cases) {
        Talk talk(Dc(c.Volts));
        const std::vector<Emission> sent = talk.Feed({c.Letter, 'm'});
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(Samples(sent[1]), Bytes(1024, c.Count)) << c.Volts << " V on " << c.Letter;
    }
}

TEST(SimBoard, ConsecutiveBlocksContinueOneWaveform) {
    SignalSpec sine;  // 1 kHz, 3 V
    Talk talk(sine);
    Bytes got;
    for (int i = 0; i < 2; ++i) {
        const std::vector<Emission> sent = talk.Feed({'c', 'v', 1});
        ASSERT_EQ(sent.size(), 3u);
        const Bytes s = Samples(sent[2]);
        got.insert(got.end(), s.begin(), s.end());
    }
    for (int i = 0; i < 3; ++i) {  // and the rolling samples go on from there
        const std::vector<Emission> sent = talk.Feed({'c', 'l', 0});
        ASSERT_EQ(sent.size(), 3u);
        ASSERT_EQ(sent[2].Bytes.size(), 2u);
        got.push_back(sent[2].Bytes[1]);
    }
    sim::SignalGenerator reference(sine);
    for (size_t i = 0; i < got.size(); ++i) {
        const int64_t t = i < 2048 ? int64_t(i) * 10'000 : 2048 * 10'000 + int64_t(i - 2048) * 1'000'000;
        ASSERT_EQ(got[i], sim::SampleCount(reference.Volts(t), 0.1562)) << "sample " << i;
    }
    EXPECT_EQ(talk.board.SignalClockNs(), 2048 * 10'000 + 3 * 1'000'000);
}

// Requests at "100 ms" come every 3.2 ms, not every 2 ms: each sample is the input at the
// moment its request arrived, so times measured on the PC agree with the signal. An unpaced line's
// moments say nothing (a loaded machine stretches them): there the samples stay 2 ms apart.
TEST(SimBoard, ARollingSampleIsTheInputWhenItsRequestArrivesUnlessTheLineIsUnpaced) {
    for (const bool onDemand : {true, false}) {
        SCOPED_TRACE(onDemand ? "on demand" : "unpaced");
        SignalSpec sine;
        sine.FreqHz = 50.0;
        Talk talk(sine, {}, onDemand);
        sim::SignalGenerator reference(sine);
        const int64_t epoch = talk.now + 3'200'000 + 100'000;  // the first byte the board sees
        for (int k = 0; k < 20; ++k) {
            talk.now += 3'200'000;  // a slow request cycle
            const std::vector<Emission> sent = talk.Feed({'c', 'l', 1});
            ASSERT_EQ(sent.size(), 3u);
            const int64_t at = onDemand ? talk.now - epoch : k * 2'000'000;
            EXPECT_EQ(sent[2].Bytes[1], sim::SampleCount(reference.Volts(at), 0.1562)) << "request " << k;
            EXPECT_EQ(sent[2].ReadyNs, talk.now + 2'000'000) << "the answer leaves one interval later";
        }
    }
}

TEST(SimBoard, TheLeadingByteCountsBlocksModulo256) {
    Talk talk(Dc(0));
    for (int i = 0; i < 258; ++i) {
        const std::vector<Emission> sent = talk.Feed({'c', 'l', 0});
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[2].Seq, static_cast<uint32_t>(i));
        ASSERT_EQ(sent[2].Bytes[0], i % 256);
    }
}

TEST(SimBoard, ATriggeredFrameStartsAtTheUpwardCrossing) {
    for (const uint8_t time : {uint8_t('m'), uint8_t('v')}) {
        SCOPED_TRACE(time);
        Talk talk;  // 1 kHz sine of 3 V
        const uint8_t level = 140;
        const uint8_t argument = time == 'm' ? board::kNoArgument : 3;
        EXPECT_EQ(talk.Sent({'t', level, 'B', time}), (Bytes{'t', 't', 'B', time}));
        EXPECT_TRUE(talk.Feed({argument}).empty());
        const auto due = talk.board.FrameDueNs();
        ASSERT_TRUE(due.has_value());
        EXPECT_GE(*due, talk.now + 1024 * *sim::SamplePeriodNs(time, argument));
        EXPECT_TRUE(talk.board.Advance(*due - 1).empty());
        const std::vector<Emission> frame = talk.board.Advance(*due);
        ASSERT_EQ(frame.size(), 1u);
        EXPECT_TRUE(frame[0].Block);
        ASSERT_EQ(frame[0].Bytes.size(), 1025u);
        EXPECT_LT(frame[0].Bytes[1], level);
        EXPECT_GE(frame[0].Bytes[2], level);
        EXPECT_FALSE(talk.board.FrameDueNs().has_value());
        EXPECT_EQ(talk.board.AnsweredRequests(), 1);
    }
}

TEST(SimBoard, ATriggerThatIsNeverCrossedSendsNothingUntilTheNextByte) {
    Talk talk(Dc(-1.0));
    EXPECT_EQ(talk.Sent({'t', 129, 'c', 'm', 0xFF}), (Bytes{'t', 't', 'c', 'm'}));
    EXPECT_TRUE(talk.board.Armed());
    EXPECT_FALSE(talk.board.FrameDueNs().has_value());
    EXPECT_TRUE(talk.board.Advance(INT64_MAX).empty());
    // The next byte gives the capture up and is served as a command.
    EXPECT_EQ(talk.Sent({'c'}), Bytes{'c'});
    EXPECT_FALSE(talk.board.Armed());
    EXPECT_EQ(talk.board.AnsweredRequests(), 0);
}

TEST(SimBoard, AByteDuringTheCaptureSendsAFrameOnlyIfItWasComplete) {
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete);
        Talk talk;
        talk.Feed({'t', 129, 'c', 'v', 39});
        const auto due = talk.board.FrameDueNs();
        ASSERT_TRUE(due.has_value());
        const std::vector<Emission> sent = talk.board.Feed('c', complete ? *due : *due - 1);
        ASSERT_EQ(sent.size(), complete ? 2u : 1u);
        EXPECT_EQ(sent.back().Bytes, Bytes{'c'});
        if (complete) {
            EXPECT_EQ(sent[0].Bytes.size(), 1025u);
        }
    }
}

TEST(SimBoard, TheLevelByteIsTakenWhateverItsValue) {
    for (const uint8_t level : {uint8_t('O'), uint8_t('c'), uint8_t('t'), uint8_t(0), uint8_t(255)}) {
        EXPECT_EQ(Talk().Sent({'t', level, 'a', 'f'}), (Bytes{'t', 't', 'a', 'f'})) << int(level);
    }
}

TEST(SimBoard, UnknownBytesAreIgnoredAndANewLetterStartsAgain) {
    Talk talk(Dc(0));
    EXPECT_EQ(talk.Sent({0x00, 'x', 'K', 'm', 'v', 0xFF}), Bytes{});
    // A voltage letter in the middle of a request starts a new one.
    EXPECT_EQ(talk.Sent({'c', 'B', 'v'}), (Bytes{'c', 'B', 'v'}));
    const std::vector<Emission> sent = talk.Feed({1});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Bytes.size(), 1025u);
    // Not understood after a voltage letter: dropped, and the board waits for a command.
    EXPECT_EQ(talk.Sent({'c', 'x', 'm'}), Bytes{'c'});
}

TEST(SimBoard, ResetForgetsTheRequestInProgress) {
    Talk talk;
    EXPECT_EQ(talk.Sent({'c'}), Bytes{'c'});
    talk.board.Reset();
    EXPECT_EQ(talk.Sent({'m'}), Bytes{});
    talk.Feed({'O'});
    talk.board.Reset();
    EXPECT_EQ(talk.Sent({'K'}), Bytes{});
    talk.Feed({'t', 200, 'c', 'm', 0xFF});
    talk.board.Reset();
    EXPECT_FALSE(talk.board.FrameDueNs().has_value());
    EXPECT_TRUE(talk.board.Advance(INT64_MAX).empty());
}

TEST(SimBoard, FaultModes) {
    Faults shortBlock;
    shortBlock.ShortBlock = true;
    {
        Talk talk({}, shortBlock);
        EXPECT_EQ(talk.Feed({'c', 'm'}).back().Bytes.size(), 1024u);
        EXPECT_EQ(talk.Feed({'c', 'l', 4}).back().Bytes.size(), 1u);
        talk.Feed({'t', 129, 'c', 'm', 0xFF});
        EXPECT_EQ(talk.board.Advance(INT64_MAX).at(0).Bytes.size(), 1024u);
    }
    Faults silent;
    silent.Silent = true;
    {
        Talk talk({}, silent);
        EXPECT_TRUE(talk.Feed({'O', 'K', 'c', 'm', 'c', 'v', 1, 't', 129, 'c', 'm', 0xFF}).empty());
        EXPECT_TRUE(talk.board.Advance(INT64_MAX).empty());
    }
    Faults after;
    after.SilentAfter = 2;
    {
        Talk talk({}, after);
        EXPECT_EQ(talk.Sent({'O', 'K'}), Bytes{'O'});
        EXPECT_EQ(talk.Feed({'c', 'm'}).size(), 2u);
        talk.Feed({'t', 129, 'c', 'm', 0xFF});
        EXPECT_EQ(talk.board.Advance(INT64_MAX).size(), 1u);
        EXPECT_TRUE(talk.Feed({'c', 'm', 'O', 'K'}).empty());
        EXPECT_EQ(talk.board.AnsweredRequests(), 2);
        talk.board.Reset();
        EXPECT_TRUE(talk.Feed({'O', 'K'}).empty()) << "silent for good, reset or not";
    }
    Faults hang;
    hang.HangAfter = 1;
    {
        Talk talk({}, hang);
        EXPECT_EQ(talk.Sent({'O', 'K'}), Bytes{'O'});
        EXPECT_EQ(talk.Feed({'c', 'm'}).size(), 2u);
        EXPECT_TRUE(talk.Feed({'c', 'm'}).empty()) << "answered a request past its count";
        talk.board.Reset();  // the reopen's reset revives it
        EXPECT_EQ(talk.Sent({'O', 'K'}), Bytes{'O'});
        EXPECT_EQ(talk.Feed({'c', 'm'}).size(), 2u);
        EXPECT_TRUE(talk.Feed({'c', 'm'}).empty());
    }
    Faults dies;
    dies.DiesWhenArmed = true;
    {
        Talk talk({}, dies);
        EXPECT_EQ(talk.Feed({'c', 'm'}).size(), 2u) << "alive until armed";
        EXPECT_EQ(talk.Sent({'t', 129, 'c', 'm'}), (Bytes{'t', 't', 'c', 'm'}));
        talk.Feed({0xFF});
        EXPECT_FALSE(talk.board.FrameDueNs().has_value());
        EXPECT_TRUE(talk.board.Advance(INT64_MAX).empty()) << "a frame from a dead board";
        talk.board.Reset();
        EXPECT_TRUE(talk.Feed({'O', 'K', 'c', 'm'}).empty()) << "revived by an opening";
    }
    Faults ignores;
    ignores.IgnoresTrigger = true;
    {
        Talk talk({}, ignores);
        EXPECT_TRUE(talk.Feed({'t'}).empty()) << "acknowledged a request it does not know";
        // What follows a 't' it ignored is taken as it comes: 129 is no command.
        EXPECT_TRUE(talk.Feed({129}).empty());
        EXPECT_EQ(talk.Feed({'c', 'm'}).size(), 2u) << "blocks are still answered";
        talk.board.Behave();
        EXPECT_EQ(talk.Sent({'t', 129, 'c', 'm'}), (Bytes{'t', 't', 'c', 'm'})) << "behaves once told to";
    }
}

TEST(SimBoard, OneOffFaultsHappenOnceAfterTheirCountThenTheBoardBehaves) {
    // Each request is 'c', 'l', 4: two echoes and a block of one sample, four bytes in all.
    struct Case {
        const char* name;
        Faults faults;
    };
    Faults stray;
    stray.StrayAfter = 2;
    stray.StrayCount = 7;
    Faults garble;
    garble.GarbleAfter = 2;
    Faults cut;
    cut.ShortAfter = 2;
    const Case cases[] = {
        {"stray bytes right behind the second block", stray},
        {"the echo of the third request garbled", garble},
        {"the third block a byte short", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Talk talk({}, c.faults);
        const Bytes normal = talk.Sent({'c', 'l', 4});
        ASSERT_EQ(normal.size(), 4u);
        const Bytes second = talk.Sent({'c', 'l', 4});
        const Bytes third = talk.Sent({'c', 'l', 4});
        talk.board.Reset();  // a reopen does not bring the fault back
        const Bytes fourth = talk.Sent({'c', 'l', 4});
        if (c.faults.StrayAfter >= 0) {
            ASSERT_EQ(second.size(), 4u + 7u);
            EXPECT_EQ(Bytes(second.begin() + 4, second.end()), Bytes(7, 0xA5));
            EXPECT_EQ(third.size(), 4u);
        } else if (c.faults.GarbleAfter >= 0) {
            EXPECT_EQ(second.size(), 4u);
            ASSERT_EQ(third.size(), 4u);
            EXPECT_NE(third[0], 'c');
        } else {
            EXPECT_EQ(second.size(), 4u);
            EXPECT_EQ(third.size(), 3u);
        }
        EXPECT_EQ(fourth.size(), 4u);
        EXPECT_EQ(fourth[0], 'c');
    }
}

TEST(SimBoard, ALateGreetingIsLateOnceOnly) {
    Faults late;
    late.LateGreetingMs = 700;
    Talk talk({}, late);
    const auto first = talk.Feed({'O', 'K'});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].ReadyNs, talk.now + 700'000'000);
    talk.board.Reset();
    const auto second = talk.Feed({'O', 'K'});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].ReadyNs, talk.now);
}

TEST(SimBoard, BehavingTakesEveryFaultAwayEvenFromADeadBoard) {
    Faults bad;
    bad.DiesWhenArmed = true;
    bad.WrongEcho = true;
    Talk talk({}, bad);
    talk.Feed({'t', 129, 'c', 'm', 0xFF});
    EXPECT_TRUE(talk.Feed({'c'}).empty()) << "dead";
    talk.board.Behave();
    talk.board.Reset();
    EXPECT_EQ(talk.Sent({'O', 'K'}), Bytes{'O'});
    EXPECT_EQ(talk.Feed({'c', 'm'}).size(), 2u);
    EXPECT_EQ(talk.Sent({'c'}), Bytes{'c'}) << "echoed wrongly still";
}

}  // namespace

namespace {

// The blocks that carry the rare pulse, out of `blocks` at "0.15 ms" (3 us a sample) on "5 V".
std::vector<int> PulsedBlocks(const SignalSpec& signal, int blocks, std::vector<Emission>* all = nullptr) {
    Talk talk(signal);
    std::vector<int> pulsed;
    for (int k = 0; k < blocks; ++k) {
        const std::vector<Emission> sent = talk.Feed({'c', 'm'});
        EXPECT_EQ(sent.size(), 2u);
        if (sent[1].PulseAt >= 0) pulsed.push_back(k);
        if (all) all->push_back(sent[1]);
    }
    return pulsed;
}

TEST(SimBoard, TheRarePulseRidesEveryNthBlockAtARandomPlaceAndSaysWhere) {
    // Its shape from the sample it names on: steps between two samples (the default), ramps of
    // four samples at 1/5 .. 4/5 of the height, or a one-sample spike; wholly in the block with
    // six samples to spare.
    const struct {
        const char* Name;
        Waveform Signal;
        sim::PulseEdges Edges;
        int Width;
        Bytes Shape;
    } cases[] = {
        {"step", Waveform::Pulse, sim::PulseEdges::Step, 10, Bytes(10, 147)},
        {"ramp", Waveform::Pulse, sim::PulseEdges::Ramp, 10,
         {132, 136, 140, 143, 147, 147, 147, 147, 147, 147, 147, 147, 147, 147, 143, 140, 136, 132}},
        {"spike", Waveform::Spike, sim::PulseEdges::Step, 1, {147}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SignalSpec pulse;
        pulse.Shape = c.Signal;
        pulse.Edges = c.Edges;
        pulse.Amplitude = 3.0;  // 19 counts on "5 V"
        pulse.PulseEveryBlocks = 3;
        pulse.PulseWidthUs = 30.0;  // a top of 10 samples
        std::vector<Emission> blocks;
        EXPECT_EQ(PulsedBlocks(pulse, 12, &blocks), (std::vector<int>{2, 5, 8, 11}));
        std::set<int> places;
        for (const Emission& e : blocks) {
            Bytes want(1024, 128);
            if (e.PulseAt >= 0) {
                EXPECT_EQ(e.PulseWidth, c.Width);
                ASSERT_GE(e.PulseAt, 6);
                ASSERT_LE(e.PulseAt + int(c.Shape.size()) + 6, 1024);
                std::copy(c.Shape.begin(), c.Shape.end(), want.begin() + e.PulseAt);
                places.insert(e.PulseAt);
            }
            EXPECT_EQ(Samples(e), want) << "block " << e.Seq;
        }
        EXPECT_GT(places.size(), 1u);  // not always at the same place
    }
}

TEST(SimBoard, EdgesRingWhenAsked) {
    // A step-edged pulse ringing at 0.3 of its height: over the top right after its rising edge,
    // under the baseline right after its falling edge, and settled in between.
    SignalSpec pulse;
    pulse.Shape = Waveform::Pulse;
    pulse.Amplitude = 3.0;
    pulse.PulseEveryBlocks = 1;
    pulse.PulseWidthUs = 150.0;  // 50 samples
    pulse.Ringing = 0.3;
    std::vector<Emission> blocks;
    PulsedBlocks(pulse, 1, &blocks);
    ASSERT_EQ(blocks.size(), 1u);
    const Bytes v = Samples(blocks[0]);
    const int at = blocks[0].PulseAt;
    EXPECT_EQ(v[size_t(at - 1)], 128);
    EXPECT_GE(v[size_t(at)], 147 + 5);        // the first overshoot: 0.3 of 19 counts
    EXPECT_LE(v[size_t(at + 4)], 147 - 2);    // half a ring on, below the top
    EXPECT_EQ(v[size_t(at + 45)], 147);       // settled
    EXPECT_LE(v[size_t(at + 50)], 128 - 5);   // the falling edge's undershoot
    // A square rings likewise after each edge.
    SignalSpec square;
    square.Shape = Waveform::Square;
    square.Amplitude = 1.0;
    square.FreqHz = 100.0;
    square.Ringing = 0.5;
    sim::SignalGenerator g(square);
    EXPECT_NEAR(g.Volts(1), 1.0 + 2 * 0.5, 0.01);           // right after the rising edge at 0
    EXPECT_NEAR(g.Volts(4'000'000), 1.0, 0.01);             // settled before the falling edge at 5 ms
    EXPECT_NEAR(g.Volts(5'000'001), -1.0 - 2 * 0.5, 0.01);  // and after it
}

TEST(SimBoard, TheRarePulseEverySecondsRidesTheBlockThatSpansEachDueMoment) {
    SignalSpec pulse;
    pulse.Shape = Waveform::Pulse;
    pulse.PulseEverySeconds = 0.01;
    // 40 blocks of 3.072 ms span 122.88 ms of the signal clock: pulses due at 10, 20, ... 120 ms,
    // the first in block 3 (9.216 to 12.288 ms).
    const std::vector<int> pulsed = PulsedBlocks(pulse, 40);
    ASSERT_EQ(pulsed.size(), 12u);
    EXPECT_EQ(pulsed.front(), 3);
    EXPECT_EQ(pulsed.back(), 39);
    // Another shape carries none.
    pulse.Shape = Waveform::Dc;
    EXPECT_TRUE(PulsedBlocks(pulse, 40).empty());
}

}  // namespace
