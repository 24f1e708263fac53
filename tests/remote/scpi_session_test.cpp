// The command tree against a fake scope: what each message answers, what it changes and what
// it leaves in the error queue.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/scpi_session.h"
#include "tests/remote/fake_scope.h"

namespace {

// Sends each message (a newline added) and returns all that came back.
std::string Talk(remote::TSession& s, const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        s.Receive(m + "\n");
        s.Run(&out);
    }
    return out;
}

// Empties the queue: the codes, oldest first.
std::vector<int> Errors(remote::TSession& s) {
    std::vector<int> codes;
    for (;;) {
        std::string out;
        s.Receive("SYST:ERR?\n");
        s.Run(&out);
        const int code = std::stoi(out);
        if (code == 0) return codes;
        codes.push_back(code);
    }
}

struct Case {
    const char* Name;
    std::vector<std::string> Messages;
    std::string Answer;
    std::vector<int> ErrorCodes;
};

class Answers : public ::testing::TestWithParam<Case> {};

TEST_P(Answers, AsBenchInstrumentsDo) {
    FakeScope scope;
    scope.frame = RampFrame(4);
    remote::TSession s(scope);
    EXPECT_EQ(Talk(s, GetParam().Messages), GetParam().Answer);
    EXPECT_EQ(Errors(s), GetParam().ErrorCodes);
}

const std::string kIdn = remote::IdentityText();

INSTANTIATE_TEST_SUITE_P(
    Tree, Answers,
    ::testing::Values(
        Case{"Identity", {"*IDN?"}, kIdn + "\n", {}},
        Case{"IdentityInLowerCase", {"*idn?"}, kIdn + "\n", {}},
        Case{"TwoQueriesOneLine", {"*IDN?;*OPC?"}, kIdn + ";1\n", {}},
        Case{"EmptyLinesSayNothing", {"", "  ", "\r"}, "", {}},
        Case{"TimeScaleLongAndShort", {":TIMebase:SCALe 1E-3", ":timebase:scal?"}, "0.001\n", {}},
        Case{"TimeScaleWithAUnit", {":TIM:SCAL 10 MS", ":TIM:SCAL?"}, "0.01\n", {}},
        Case{"TimeScaleTakesTheNearest", {":TIM:SCAL 0.0012;:TIM:SCAL?"}, "0.001\n", {}},
        Case{"TimeScaleOutOfRange", {":TIM:SCAL 100", ":TIM:SCAL?"}, "1\n", {-222}},
        Case{"TimeScaleMinimum", {":TIM:SCAL MIN", ":TIM:SCAL?"}, "0.00015\n", {}},
        Case{"VoltScale", {":CHAN1:SCAL 0.156;:CHANNEL1:SCALE?"}, "0.1568\n", {}},
        Case{"ChannelWithoutItsNumber", {":CHAN:SCAL?"}, "4.9984\n", {}},
        Case{"NoSecondChannel", {":CHAN2:SCAL?"}, "", {-114}},
        Case{"ChannelBeyondAnyNumber", {":CHAN99999999999:SCAL?"}, "", {-114}},
        // Well-formed numbers beyond a double, and infinity by its name: out of range (a scale
        // reads a word as MINimum or MAXimum, and refuses another as it refuses INF).
        Case{"NumbersBeyondADouble",
             {":TIM:SCAL 1E309", ":TRIG:LEV -1E309", ":TIM:SCAL " + std::string(400, '7'), ":TRIG:LEV 0." +
                  std::string(400, '0') + "1E800", ":TRIG:LEV -INF", ":TRIG:POS INF", ":TIM:SCAL -INF", ":TIM:SCAL INF"},
             "", {-222, -222, -222, -222, -222, -222, -224, -224}},
        Case{"BelowTheSmallestIsZero", {":TRIG:LEV 1E-400;LEV?", ":TRIG:LEV 0." + std::string(400, '0') + "1;LEV?"},
             "0\n0\n", {}},
        Case{"WrongUnit", {":CHAN1:SCAL 1 S"}, "", {-131}},
        Case{"StringForANumber", {":TIM:SCAL 'vite'"}, "", {-104}},
        Case{"MissingParameter", {":TIM:SCAL"}, "", {-109}},
        Case{"ParameterToAQuery", {"*IDN? 1"}, "", {-108}},
        Case{"TwoParameters", {":TIM:SCAL 1,2"}, "", {-108}},
        Case{"UndefinedHeader", {":FOO:BAR 1", "*FOO"}, "", {-113, -113}},
        Case{"QueryOnlyHeaderSet", {":TRIG:STAT WAIT"}, "", {-113}},
        Case{"SyntaxErrors", {":TIM:SCAL 1,", ":TIM::SCAL?", "*IDN?\x01", ":TIM:SCAL \"open"}, "",
             {-102, -102, -102, -102}},
        // The header path: after :TRIG:SLOP, a relative header continues under TRIG.
        Case{"HeaderPathContinues", {":TRIG:SLOP NEG;LEV 1.25;:TRIG:SLOP?;LEV?"}, "NEG;1.2496\n", {}},
        Case{"OptionalNode", {":TRIG:EDGE:SLOP NEG;:TRIGGER:EDGE:SLOPE?;:TRIG:SLOP?"}, "NEG;NEG\n", {}},
        Case{"CommonCommandKeepsThePath", {":TRIG:SWE NORM;*CLS;SWE?"}, "NORM\n", {}},
        Case{"PathStartsAgainEachMessage", {":TRIG:SWE NORM", "SWE?"}, "", {-113}},
        Case{"BadChoice", {":TRIG:SWE SOMETIMES"}, "", {-224}},
        Case{"LevelOffTheScreen", {":TRIG:LEV 100"}, "", {-222}},
        // Up to 90 %: the crossing's column keeps 50 samples of the screen after it.
        Case{"Position", {":TRIG:POS 25;POS?", ":TRIG:POS 91"}, "25\n", {-222}},
        Case{"TriggerStatusStopped", {":TRIG:STAT?"}, "STOP\n", {}},
        Case{"WaveformBytes", {":WAV:DATA?"}, std::string("#14\x00\x01\x02\x03\n", 8), {}},
        Case{"WaveformAscii", {":WAV:FORM ASC;:WAV:FORM?;:WAV:DATA?"}, "ASC;-19.9936,-19.8374,-19.6812,-19.525\n", {}},
        Case{"Points", {":WAV:POIN?"}, "4\n", {}},
        Case{"Preamble", {":WAV:PRE?"}, "0,0,4,1,1E-05,0,0,0.1562,0,128\n", {}},
        Case{"NoMeasurement", {":MEAS:FREQ?;:MEAS:VPP?"}, "9.91E+37;9.91E+37\n", {}},
        Case{"EventStatusAfterACommandError", {":FOO", "*ESR?", "*ESR?"}, "32\n0\n", {-113}},
        Case{"StatusByteShowsTheQueue", {":FOO", "*STB?"}, "4\n", {-113}},
        Case{"EnableRegisters", {"*ESE 36;*ESE?;*SRE 255;*SRE?", "*ESE 256"}, "36;191\n", {-222}},
        Case{"ClearEmptiesTheQueue", {":FOO", "*CLS", "SYST:ERR:COUN?"}, "0\n", {}},
        Case{"ErrorCount", {":FOO;:BAR", "SYST:ERR:COUN?"}, "2\n", {-113, -113}},
        Case{"Version", {"SYST:VERS?"}, "1999.0\n", {}},
        Case{"BlockParameterNotTaken", {":TIM:SCAL #15ab;\nc"}, "", {-104}},
        Case{"RunAndStop", {":STOP;:ACQ:STAT?;:RUN;:ACQ:STAT?"}, "STOP;RUN\n", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Session, ACalibreSetReachesTheScope) {
    FakeScope scope;
    remote::TSession s(scope);
    Talk(s, {":TIM:SCAL 0.5 MS;:CHAN1:SCAL 2.5"});
    EXPECT_EQ(scope.time, 2);
    EXPECT_EQ(scope.volt, 1);
    // And a change made elsewhere (a click) shows in the next query.
    scope.time = 16;
    EXPECT_EQ(Talk(s, {":TIM:SCAL?"}), "10\n");
}

// The counts of the Mesures line, crossings first, as the scope has them at the query; a query
// only.
TEST(Session, TriggerCountIsTheMesuresLinesHitsAndBlocks) {
    FakeScope scope;
    remote::TSession s(scope);
    EXPECT_EQ(Talk(s, {":TRIG:COUN?"}), "0,0\n");
    scope.hits = 3;
    scope.blocks = 412;
    EXPECT_EQ(Talk(s, {":TRIGger:COUNt?;:trigger:count?", ":TRIG:COUN 0"}), "3,412;3,412\n");
    EXPECT_EQ(Errors(s), std::vector<int>{-113});
}

// The pulse measurements of the frame, as Mesures shows them; 9.91E+37 where Mesures shows "---",
// the bound where it shows "< 1 échantillon".
TEST(Session, PulseMeasurementsAreMesuresOwn) {
    FakeScope scope;
    remote::TSession s(scope);
    display::TimeMeasures m;
    m.Pulse.TopV = 2.5;
    m.Pulse.BaseV = -0.5;
    m.Pulse.AmplitudeV = 3.0;
    m.Pulse.RiseS = display::TransitionTime{2e-5, true};
    m.Pulse.FallS = display::TransitionTime{8e-5, false};
    m.Pulse.PositiveWidthS = 0.001;
    m.Pulse.OvershootPct = 12.5;
    m.Pulse.PreshootPct = 0.0;
    scope.measures = m;
    EXPECT_EQ(Talk(s, {":MEAS:VTOP?;VBAS?;VAMP?;RIS?;FALL?;PWID?;NWID?;OVER?;PRES?"}),
              "2.5;-0.5;3;2E-05;8E-05;0.001;9.91E+37;12.5;0\n");
    EXPECT_TRUE(Errors(s).empty());
}

// :MEASure:GATE ON asks for the samples between the window's cursors, for this client only, until
// OFF or *RST.
TEST(Session, TheGateIsAskedForUntilOffOrReset) {
    FakeScope scope;
    remote::TSession s(scope);
    scope.measures = display::TimeMeasures{};
    EXPECT_EQ(Talk(s, {":MEAS:GATE?;:MEAS:VPP?"}), "0;0\n");
    EXPECT_FALSE(scope.gated);
    EXPECT_EQ(Talk(s, {":MEAS:GATE ON;GATE?;:MEAS:VPP?"}), "1;0\n");
    EXPECT_TRUE(scope.gated);
    EXPECT_EQ(Talk(s, {":MEAS:GATE 0;GATE?", ":MEAS:GATE 1;GATE?", "*RST;:MEAS:GATE?"}), "0\n1\n0\n");
    Talk(s, {":MEAS:GATE MAYBE", ":MEAS:GATE 2"});
    EXPECT_EQ(Errors(s), (std::vector<int>{-224, -222}));
}

TEST(Session, WithoutABoardNothingIsPicked) {
    FakeScope scope;
    scope.connected = false;
    remote::TSession s(scope);
    Talk(s, {":TIM:SCAL 1E-3", ":RUN", ":SING", ":DIG"});
    EXPECT_EQ(scope.changes, 0);
    EXPECT_EQ(Errors(s), (std::vector<int>{-221, -221, -221, -221}));
}

TEST(Session, SingleIsTakenAtTheRollingCalibresToo) {
    FakeScope scope;  // 1 s a division: one sample a block
    remote::TSession s(scope);
    Talk(s, {":SING"});
    EXPECT_EQ(Errors(s), std::vector<int>{});
    EXPECT_EQ(scope.state, remote::TAcquisitionState::Single);
}

TEST(Session, OpcQueryAnswersWhenTheShotIsIn) {
    FakeScope scope;
    scope.time = 2;
    remote::TSession s(scope);
    std::string out;
    s.Receive(":SING;*OPC?;:WAV:POIN?\n*IDN?\n");
    EXPECT_FALSE(s.Run(&out));
    EXPECT_TRUE(s.Held());
    EXPECT_EQ(out, "");
    scope.frame = RampFrame(1024);
    scope.Finish();
    EXPECT_TRUE(s.Run(&out));
    EXPECT_EQ(out, "1;1024\n" + kIdn + "\n");
    EXPECT_EQ(Errors(s), std::vector<int>{});
}

// The board failed while a single shot or a digitize waited for its frame: whatever waited on it
// (*OPC?, *OPC, *WAI) completes, and the queue of the client that asked for it says -240 once;
// another client's does not.
TEST(Session, AnOperationEndedByTheBoardFailingCompletesWithAHardwareError) {
    const struct {
        const char* name;
        std::string waiting;  // held until the operation is over
        std::string after;    // sent once it is
        std::string answer;
    } cases[] = {
        {"*OPC? after :SINGle", ":SING;*OPC?", "", "1\n"},
        {"*OPC? after :DIGitize", ":DIG;*OPC?", "", "1\n"},
        {"*WAI", ":SING;*WAI;:ACQ:STAT?", "", "STOP\n"},
        {"*OPC", ":SING;*OPC", "*ESR?", "17\n"},  // operation complete, and an execution error
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeScope scope;
        scope.time = 2;
        remote::TSession s(scope), other(scope);
        std::string out;
        s.Receive(c.waiting + "\n");
        s.Run(&out);
        scope.Finish(true);
        if (!c.after.empty()) s.Receive(c.after + "\n");
        EXPECT_TRUE(s.Run(&out));
        EXPECT_EQ(out, c.answer);
        EXPECT_EQ(Errors(s), std::vector<int>{-240});
        EXPECT_EQ(Errors(other), std::vector<int>{});
    }
}

TEST(Session, OpcSetsTheBitOnceTheOperationsAreOver) {
    FakeScope scope;
    remote::TSession s(scope);
    EXPECT_EQ(Talk(s, {":DIG;*OPC", "*ESR?"}), "0\n");
    scope.Finish();
    EXPECT_EQ(Talk(s, {"*ESR?"}), "1\n");
}

TEST(Session, WaiHoldsTheNextCommands) {
    FakeScope scope;
    remote::TSession s(scope);
    std::string out;
    s.Receive(":DIG;*WAI;:ACQ:STAT?\n");
    EXPECT_FALSE(s.Run(&out));
    scope.Finish();
    EXPECT_TRUE(s.Run(&out));
    EXPECT_EQ(out, "STOP\n");
}

TEST(Session, ResetTakesTheDefaults) {
    FakeScope scope;
    scope.time = 2;
    scope.level = 200;
    scope.slope = remote::TSlope::Negative;
    scope.state = remote::TAcquisitionState::Stopped;
    remote::TSession s(scope);
    EXPECT_EQ(Talk(s, {":WAV:FORM ASC", "*RST", ":WAV:FORM?;:TIM:SCAL?;:CHAN1:SCAL?;:TRIG:SLOP?;:TRIG:SWE?;:ACQ:STAT?"}),
              "BYTE;1;4.9984;POS;AUTO;RUN\n");
    EXPECT_EQ(scope.level, 129);
}

TEST(Session, QueueKeepsTheOldestAndSaysItOverflowed) {
    // 16 errors fit; only a 17th overflows, the newest place then saying so.
    const struct {
        int Errors;
        int Last;
    } cases[] = {{15, -113}, {16, -113}, {17, -350}, {40, -350}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Errors);
        FakeScope scope;
        remote::TSession s(scope);
        for (int i = 0; i < c.Errors; ++i) Talk(s, {":FOO"});
        const std::vector<int> codes = Errors(s);
        ASSERT_EQ(codes.size(), std::min<size_t>(size_t(c.Errors), remote::TErrorQueue::kCapacity));
        EXPECT_EQ(codes.front(), -113);
        EXPECT_EQ(codes.back(), c.Last);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), -350), c.Last == -350 ? 1 : 0);
    }
}

TEST(Session, ALineTooLongIsDiscardedWhole) {
    FakeScope scope;
    remote::TSession s(scope);
    // A valid command at its start, then more than 64 KiB: none of it runs.
    std::string line = ":TIM:SCAL 1E-3;" + std::string(remote::kMaxMessageBytes, ' ') + ":CHAN1:SCAL 2.5";
    EXPECT_EQ(Talk(s, {line, "*IDN?"}), kIdn + "\n");
    EXPECT_EQ(scope.changes, 0);
    EXPECT_EQ(Errors(s), std::vector<int>{-223});
}

TEST(Session, MessagesMayComeInPieces) {
    FakeScope scope;
    remote::TSession s(scope);
    std::string out;
    const std::string text = "*IDN?;:TIM:SCAL?\n*OPC?\n";
    for (char c : text) {
        s.Receive(std::string(1, c));
        s.Run(&out);
    }
    EXPECT_EQ(out, kIdn + ";1\n1\n");
}

}  // namespace
