// The board protocol, spoken by the test thread in the control thread's place, against the
// simulated board (bytes as it records them) and against a board played by the test.
#include "acquisition/protocol.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/controller.h"
#include "instrument/board_bytes.h"
#include "instrument/instrument.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_board.h"
#include "tests/support/sim_process.h"
#include "tests/support/wait.h"
#include "workers/workers.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class ProtocolTest : public ::testing::Test {
protected:
    // An instrument whose reader and writer run; this thread is its control thread.
    void Connect(const std::string& port) {
        f = std::make_unique<TInstrument>(ui);
        workers::ConstructWithoutWindow(*f, true, workers::Set::WithoutControl);
        f->SetPortText(port);
        ASSERT_TRUE(OpenBoard(*f)) << "the board did not answer the greeting";
        f->ReadTimeout = 3000;
    }
    void Select(int timeIndex, int voltIndex) {
        f->TimeIndex = timeIndex;
        f->VoltIndex = voltIndex;
    }
    // Bytes the simulator received after the greeting.
    static std::vector<unsigned> AfterGreeting(const std::vector<SimProcess::Event>& records) {
        std::vector<unsigned> rx;
        for (const auto& e : records)
            if (e.Kind == "rx") rx.push_back(e.Byte);
        EXPECT_GE(rx.size(), 2u);
        EXPECT_EQ(rx[0], unsigned('O'));
        EXPECT_EQ(rx[1], unsigned('K'));
        return std::vector<unsigned>(rx.begin() + 2, rx.end());
    }
    static size_t RxCount(const std::vector<SimProcess::Event>& records) {
        size_t n = 0;
        for (const auto& e : records) n += e.Kind == "rx";
        return n;
    }
    static std::vector<size_t> BlockLengths(const std::vector<SimProcess::Event>& records) {
        std::vector<size_t> lengths;
        for (const auto& e : records)
            if (e.Kind == "block") lengths.push_back(e.Length);
        return lengths;
    }

    FakeWindowLink ui;
    std::unique_ptr<TInstrument> f;
};

}  // namespace

TEST_F(ProtocolTest, BlockRequestsSendTheCalibreBytesAndReadTheBlock) {
    struct Case {
        int time, volt;
        std::vector<unsigned> bytes;
        size_t length;
    } cases[] = {
        {0, 0, {'c', 'm'}, 1025},            // "0.15 ms", "5 V": the letter is the last byte
        {1, 3, {'D', 'f'}, 1025},            // "0.25 ms", "625 mV"
        {3, 2, {'a', 'v', 3}, 1025},         // "1 ms", "1.25 V"
        {8, 1, {'B', 'v', 199}, 1025},       // "50 ms", "2.5 V"
        {9, 5, {'H', 'l', 1}, 2},            // "100 ms", "156 mV": one sample
        {16, 4, {'g', 'l', 199}, 2},         // "10 s", "312 mV"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "calibres " << c.time << "/" << c.volt);
        SimProcess sim({"--unpaced"});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        Connect(sim.PortPath());
        Select(c.time, c.volt);
        ASSERT_TRUE(RequestBlock(*f, kTimeCalibres[c.time].BlockLength));
        ASSERT_TRUE(sim.WaitForRecords([](const auto& r) { return BlockLengths(r).size() == 1; }));
        EXPECT_EQ(AfterGreeting(sim.Records()), c.bytes);
        EXPECT_EQ(BlockLengths(sim.Records()), std::vector<size_t>{c.length});
        f.reset();
    }
}

TEST_F(ProtocolTest, TriggeredRequestsSendTheLevelAndTheArgumentOfTheFastCalibres) {
    struct Case {
        int time, position;
        std::vector<unsigned> bytes;
    } cases[] = {
        // sent and answered in turn: 't' 't', level 't', V V, T T, argument -> frame
        {0, 127, {'t', 't', 0x81, 't', 'c', 'c', 'm', 'm', 0xFF}},
        {3, 140, {'t', 't', 116, 't', 'c', 'c', 'v', 'v', 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SimProcess sim({"--unpaced", "--signal", "sine", "--amplitude", "3"});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        Connect(sim.PortPath());
        Select(c.time, 0);
        f->TriggerPosition = c.position;
        f->TriggerArmed = 1;
        f->ReadTimeout = platform::kInfinite;
        ASSERT_EQ(RequestTriggeredFrame(*f), acquisition::TTriggeredEnd::Frame);
        ASSERT_TRUE(sim.WaitForRecords([](const auto& r) { return BlockLengths(r).size() == 1; }));
        // What the PC sent: 't', the level, the voltage letter, the time letter, the argument.
        const std::vector<unsigned> expected = {c.bytes[0], c.bytes[2], c.bytes[4], c.bytes[6], c.bytes[8]};
        EXPECT_EQ(AfterGreeting(sim.Records()), expected);
        EXPECT_EQ(BlockLengths(sim.Records()), std::vector<size_t>{1025});
        f.reset();
    }
}

TEST_F(ProtocolTest, ASilentBoardFailsTheGreetingAfterItsTimeLimit) {
    SimProcess sim({"--silent"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    f = std::make_unique<TInstrument>(ui);
    workers::ConstructWithoutWindow(*f, true, workers::Set::WithoutControl);
    f->SetPortText(sim.PortPath());
    f->ReadTimeout = 500;
    f->DCB.BaudRate = 115200;
    ASSERT_TRUE(f->hPort.Open(sim.PortPath()));
    ASSERT_TRUE(f->hPort.Configure(f->DCB));
    const auto t0 = Clock::now();
    EXPECT_FALSE(acquisition::Greet(*f));
    EXPECT_GE(Clock::now() - t0, 500ms) << "gave up before the time limit";
}

TEST_F(ProtocolTest, AnEchoedGreetingByteFailsTheFirstBlockRequestAtItsFirstCheck) {
    SimProcess sim({"--unpaced", "--extra-greeting-byte"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    Connect(sim.PortPath());
    Select(0, 0);
    EXPECT_FALSE(RequestBlock(*f, 1024)) << "the queued 'K' must be taken as the answer to 'c'";
    ASSERT_TRUE(sim.WaitForRecords([](const auto& r) { return RxCount(r) >= 3; }));
    EXPECT_EQ(AfterGreeting(sim.Records()), std::vector<unsigned>{'c'}) << "nothing is sent after a failed check";
}

TEST_F(ProtocolTest, ABlockOneByteShortFailsWhenTheReadTimeLimitPasses) {
    SimProcess sim({"--unpaced", "--short-block"});
    ASSERT_TRUE(sim.Started()) << sim.Error();
    Connect(sim.PortPath());
    Select(3, 0);
    const auto t0 = Clock::now();
    EXPECT_FALSE(RequestBlock(*f, 1024));
    EXPECT_GE(Clock::now() - t0, 3000ms);
    EXPECT_EQ(f->ReadStatus, 2);
}

TEST_F(ProtocolTest, WithoutABoardRequestsSendNothing) {
    FakeWindowLink link;
    TInstrument g(link);
    workers::ConstructWithoutWindow(g, false);
    EXPECT_FALSE(RequestBlock(g, 1024));
    EXPECT_EQ(RequestTriggeredFrame(g), acquisition::TTriggeredEnd::Failed);
}

TEST_F(ProtocolTest, LeftoverCompletionsAreNeverTakenForTheAnswerOfALaterRead) {
    ScriptedBoard board;
    Connect(board.PortPath());
    // Completions of reads long gone, as an abandoned exchange leaves them behind.
    f->RxBuffer[0] = 0x55;
    f->Signal(ReadStarted);
    f->Signal(ReadDone);
    EXPECT_EQ(ExchangeByte(*f, 'c'), 'c');
    EXPECT_EQ(ExchangeByte(*f, 'v'), 'v');
}

TEST_F(ProtocolTest, AnAnswerThatArrivesBeforeItsReadIsDeliveredToIt) {
    ScriptedBoard board;
    Connect(board.PortPath());
    board.UnaskedByte = 0x00;  // arrives ahead of the echo of the next voltage letter
    Select(3, 0);
    EXPECT_FALSE(RequestBlock(*f, 1024)) << "an answer of 0x00 never matches";
    // The echo that followed is still queued: it answers the next byte, whatever that is.
    EXPECT_EQ(ExchangeByte(*f, 'a'), 'c');
}

// After a read that succeeded, the next exchange sends its byte without waiting for the reader
// to hold the port (a thread switch on every exchange): the port queues the answer for the read.
TEST_F(ProtocolTest, AfterASuccessfulReadTheNextByteGoesOutBeforeTheReaderIsBack) {
    ScriptedBoard board;
    Connect(board.PortPath());
    const size_t before = board.Received().size();
    ASSERT_EQ(ExchangeByte(*f, 'c'), 'c');
    // Held here, BufferLock keeps the reader from starting the next read.
    platform::Event held, letGo;
    std::thread holder([&] {
        platform::WaitForSingle(f->BufferLock, platform::kInfinite);
        held.Set();
        platform::WaitForSingle(letGo, platform::kInfinite);
        f->BufferLock.Release();
    });
    ASSERT_EQ(platform::WaitForSingle(held, 5000), 0u);
    auto echo = std::async(std::launch::async, [&] { return ExchangeByte(*f, 'v'); });
    const bool sent = board.WaitForReceived(before + 2);
    letGo.Set();
    holder.join();
    EXPECT_TRUE(sent) << "the byte waited for the reader";
    ASSERT_EQ(echo.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(echo.get(), 'v') << "the answer that came first was not kept for the read";
}

TEST(TriggerLevel, IsTheScrollBarPositionSeenFromTheBottom) {
    EXPECT_EQ(board::TriggerLevelByte(127), 129);
    EXPECT_EQ(board::TriggerLevelByte(255), 1);
    EXPECT_EQ(board::TriggerLevelByte(1), 255);
    // The top (256, above every sample) does not wrap to the bottom of the board's range.
    EXPECT_EQ(board::TriggerLevelByte(0), 255);
}
