// The server over real loopback sockets: several clients, the limits, a reader that stops
// reading, a line too long, garbage, a client that goes mid-answer.
#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "remote/scpi_session.h"
#include "remote/server.h"
#include "tests/remote/fake_scope.h"
#include "tests/remote/loopback_client.h"
#include "tests/support/wait.h"

namespace {

class ServerTest : public ::testing::Test {
protected:
    void Start(remote::TServerLimits limits = {}) {
        scope.frame = RampFrame(1024);
        server = std::make_unique<remote::TServer>(scope, limits);
        remote::TListenAddress a;
        a.Port = 0;  // any free port
        std::string error;
        ASSERT_TRUE(server->Start(a, &error)) << error;
    }
    std::unique_ptr<LoopbackClient> Client(int receiveBuffer = 0) {
        auto c = std::make_unique<LoopbackClient>(server->Address().Port, receiveBuffer);
        EXPECT_TRUE(c->Connected());
        return c;
    }
    // A client flooding the server with waveform queries and reading none of the answers.
    std::unique_ptr<LoopbackClient> Flood() {
        auto c = Client(4096);
        std::string queries;
        for (int i = 0; i < 500; ++i) queries += ":WAV:DATA?;:WAV:DATA?;:WAV:DATA?;:WAV:DATA?\n";
        for (int i = 0; i < 5; ++i) c->Send(queries);  // about 10 MB of answers
        return c;
    }

    FakeScope scope;
    std::unique_ptr<remote::TServer> server;
};

TEST_F(ServerTest, EachClientHasItsOwnConversation) {
    Start();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(Client());
    clients[1]->Send(":FOO\n");
    for (auto& c : clients) EXPECT_EQ(c->Ask("*IDN?"), remote::IdentityText());
    EXPECT_EQ(clients[1]->Ask("SYST:ERR?"), "-113,\"Undefined header\"");
    EXPECT_EQ(clients[0]->Ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_TRUE(WaitUntil([&] { return server->Clients().size() == 4; }));
}

TEST_F(ServerTest, TheFifthClientIsToldWhyAndClosed) {
    Start();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(Client());
        ASSERT_EQ(clients.back()->Ask("*IDN?"), remote::IdentityText());  // accepted
    }
    auto fifth = Client();
    bool ok = false;
    const std::string why = fifth->ReadLine(&ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(why.find("connexion refusée"), std::string::npos) << why;
    EXPECT_TRUE(fifth->WaitClosed());
    EXPECT_EQ(server->Refused(), 1u);
    // One gone, and the next is welcome.
    clients.pop_back();
    EXPECT_TRUE(WaitUntil([&] { return server->Clients().size() == 3; }));
    EXPECT_EQ(Client()->Ask("*IDN?"), remote::IdentityText());
}

struct SlowCase {
    const char* Name;
    remote::TServerLimits Limits;
};

class SlowReader : public ServerTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowReader, IsDroppedAndTheOthersGoOn) {
    Start(GetParam().Limits);
    auto other = Client();
    auto slow = Flood();
    EXPECT_TRUE(WaitUntil([&] { return server->Dropped() == 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(slow->WaitClosed(std::chrono::seconds(30)));
    EXPECT_EQ(other->Ask("*IDN?"), remote::IdentityText());
    EXPECT_EQ(server->Clients().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SlowReader,
    ::testing::Values(SlowCase{"BacklogPastItsBound", {4, 256 * 1024, std::chrono::hours(1)}},
                      SlowCase{"AnswersUnreadTooLong", {4, size_t(1) << 30, std::chrono::milliseconds(300)}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ServerTest, ALineOver64KiBIsRefusedWhole) {
    Start();
    auto c = Client();
    c->Send(":TIM:SCAL 1E-3;" + std::string(70 * 1024, 'A') + "\n");
    EXPECT_EQ(c->Ask("SYST:ERR?"), "-223,\"Too much data\"");
    EXPECT_EQ(c->Ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(scope.changes, 0);
}

TEST_F(ServerTest, GarbageIsOnlyErrors) {
    Start();
    auto c = Client();
    std::mt19937 random(25);
    std::string garbage;
    for (int i = 0; i < 20000; ++i) garbage += char(random() & 0xFF);
    // Whatever the bytes opened (a block announced as huge), 64 KiB and a newline close it.
    c->Send(garbage + std::string(70 * 1024, 'x') + "\n*CLS\n");
    EXPECT_EQ(c->Ask(":WAV:POIN?"), "1024");
    EXPECT_EQ(Client()->Ask("*IDN?"), remote::IdentityText());
}

TEST_F(ServerTest, AClientGoingMidAnswerIsForgotten) {
    Start();
    auto stays = Client();
    for (int i = 0; i < 3; ++i) {
        auto goes = Client(4096);
        std::string queries;
        for (int k = 0; k < 2000; ++k) queries += ":WAV:DATA?\n";
        goes->Send(queries);
        goes->ReadBytes(100);  // the answers have started
        goes->Abort();
    }
    EXPECT_TRUE(WaitUntil([&] { return server->Clients().size() == 1; }));
    EXPECT_EQ(stays->Ask("*IDN?"), remote::IdentityText());
}

TEST_F(ServerTest, AClientThatHasSaidAllStillGetsItsAnswers) {
    Start();
    auto c = Client();
    c->Send("*IDN?\n:WAV:DATA?\n");
    c->ShutdownSending();
    EXPECT_EQ(c->ReadLine(), remote::IdentityText());
    EXPECT_EQ(c->ReadBytes(6), "#41024");
}

TEST_F(ServerTest, OpcAnswersOnceTheShotIsInWithoutHoldingTheOthers) {
    scope.time = 2;
    Start();
    auto waits = Client();
    auto other = Client();
    waits->Send(":SING;*OPC?\n");
    EXPECT_EQ(other->Ask("*IDN?"), remote::IdentityText());
    EXPECT_EQ(other->Ask(":TRIG:STAT?"), "WAIT");
    scope.Finish();  // from this thread, as the block-stream thread would
    EXPECT_EQ(waits->ReadLine(), "1");
}

// Scripts that time out on a wait that never ends (a single shot whose crossing does not come)
// and go, by a close, a reset or a half close: each place is free at once, and with all four
// taken so, the next client is served, not told "déjà 4 clients connectés".
TEST_F(ServerTest, AClientGoneMidWaitFreesItsPlaceAtOnce) {
    Start();
    enum class Going { Close, Reset, HalfClose };
    for (const Going going : {Going::Close, Going::Reset, Going::HalfClose}) {
        SCOPED_TRACE(int(going));
        std::vector<std::unique_ptr<LoopbackClient>> gone;
        for (int i = 0; i < 4; ++i) {
            gone.push_back(Client());
            ASSERT_EQ(gone.back()->Ask(":SING;:TRIG:STAT?"), "WAIT");  // taken, never finished
            gone.back()->Send("*OPC?\n");
        }
        for (auto& c : gone) {
            if (going == Going::Reset) c->Abort();
            if (going == Going::HalfClose) c->ShutdownSending();
        }
        if (going != Going::HalfClose) gone.clear();
        EXPECT_TRUE(WaitUntil([&] { return server->Clients().empty(); }, std::chrono::seconds(20)));
        for (auto& c : gone) {
            EXPECT_TRUE(c->WaitClosed());  // the half-closed ones, still held by the test
        }
        EXPECT_EQ(Client()->Ask("*IDN?"), remote::IdentityText());
    }
    EXPECT_EQ(server->Refused(), 0u);
}

// One client's long lines never hold the others up: each client runs a share of its units in
// turn. The other's query runs while most of the first one's are still to come.
TEST_F(ServerTest, AClientsLongLinesShareTheServerWithTheOthers) {
    Start();
    scope.countFrameReads = true;
    auto heavy = Client(), other = Client();
    ASSERT_EQ(other->Ask("*IDN?"), remote::IdentityText());
    std::string line;
    while (line.size() + 22 < remote::kMaxMessageBytes) line += ":WAV:POIN?;";
    line += ":WAV:POIN?\n";
    const uint64_t total = 4 * uint64_t(std::count(line.begin(), line.end(), '?'));
    heavy->Send(line + line + line + line);
    const std::string counts = other->Ask(":TRIG:COUN?");
    const uint64_t readBefore = std::stoull(counts);
    EXPECT_LT(readBefore, total / 2) << counts;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(heavy->ReadLine().starts_with("1024;1024;"));
    EXPECT_EQ(scope.frameReads.load(), total);
}

// A line of queries whose answers would be too long is answered up to a bound; the rest of it
// does not run, and -223 says so. The connection goes on.
TEST_F(ServerTest, TheAnswersOfOneLineAreBounded) {
    Start();
    auto c = Client();
    std::string line = ":WAV:FORM ASC";
    while (line.size() + 11 < remote::kMaxMessageBytes) line += ";:WAV:DATA?";
    c->Send(line + "\n");
    const std::string answer = c->ReadLine();
    EXPECT_GT(answer.size(), remote::kMaxAnswerBytes / 2);
    EXPECT_LT(answer.size(), remote::kMaxAnswerBytes + 16 * 1024);
    EXPECT_EQ(c->Ask(":SYST:ERR?;:SYST:ERR?"), "-223,\"Too much data\";0,\"No error\"");
    EXPECT_EQ(c->Ask(":WAV:FORM?"), "ASC");
}

TEST_F(ServerTest, StopClosesEveryConnection) {
    Start();
    auto a = Client(), b = Client();
    ASSERT_EQ(a->Ask("*IDN?"), remote::IdentityText());
    ASSERT_EQ(b->Ask("*IDN?"), remote::IdentityText());
    server->Stop();
    EXPECT_TRUE(a->WaitClosed());
    EXPECT_TRUE(b->WaitClosed());
    EXPECT_FALSE(server->Listening());
}

TEST(ListenAddress, WhatTheCommandLineTakes) {
    struct {
        const char* Text;
        bool Ok;
        const char* Host;
        int Port;
        bool Loopback;
    } cases[] = {
        {"5025", true, "127.0.0.1", 5025, true},     {"0.0.0.0:5025", true, "0.0.0.0", 5025, false},
        {"[::1]:6000", true, "::1", 6000, true},     {"localhost:7", true, "localhost", 7, true},
        {"192.168.1.2:5025", true, "192.168.1.2", 5025, false},
        {"", false, "", 0, false},                   {"70000", false, "", 0, false},
        {"x:5025", false, "", 0, false},             {"[::1]5025", false, "", 0, false},
        {"1.2.3.4:", false, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        remote::TListenAddress a;
        std::string error;
        ASSERT_EQ(remote::ParseListenAddress(c.Text, &a, &error), c.Ok);
        if (!c.Ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(a.Host, c.Host);
        EXPECT_EQ(a.Port, c.Port);
        EXPECT_EQ(a.Loopback(), c.Loopback);
        EXPECT_EQ(remote::ExposedWarning(a).empty(), c.Loopback);
    }
}

}  // namespace
