// A seeded fuzz of the SCPI reader: random bytes and random fragments of valid commands, cut at
// random places, into a session (and, shorter, into the server over a socket). Never a crash
// (the sanitizer suites run it), never a session that cannot be brought back by a newline after
// 64 KiB, never an error queue past its bound. Replay one run with TARNVALE_FUZZ_SEED=<seed>.
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "remote/scpi_session.h"
#include "remote/server.h"
#include "tests/remote/fake_scope.h"
#include "tests/remote/loopback_client.h"
#include "tests/support/wait.h"

namespace {

const std::vector<std::string> kPieces = {
    "*IDN?", "*RST", "*CLS", "*OPC", "*OPC?", "*WAI", "*ESR?", "*STB?", "*ESE 32", "*SRE?", ":SYST:ERR?",
    "SYST:ERR:COUN?", ":RUN", ":STOP", ":SING", ":DIG", ":ACQ:STAT?", ":TIM:SCAL 1E-3", ":TIMEBASE:SCALE?",
    ":CHAN1:SCAL 2.5V", ":CHAN1:SCAL?", ":TRIG:SWE NORM", ":TRIG:EDGE:SLOP NEG", ":TRIG:LEV 0.5", "LEV?",
    ":TRIG:POS 50", ":TRIG:STAT?", ":WAV:FORM ASC", ":WAV:FORM BYTE", ":WAV:POIN?", ":WAV:PRE?", ":WAV:DATA?",
    ":MEAS:FREQ?", ":MEAS:VPP?", ":MEAS:DUTY?", ";", ":", "?", ",", " ", "\n", "#", "#9", "#15abcde", "'",
    "\"", "1E", "-", "9.9E+37", "MIN", "\r\n", "\x00", "\xff",
    // Relative header chains, numbers beyond a double, suffixes beyond an int, waits.
    "A:A;", "A:A;A:A;A:A;A:A;", "TRIG:", ":TRIG:SWE AUTO", ":TRIG:SWE SING", ":TIM:SCAL 1E309", ":TRIG:LEV -INF",
    ":TRIG:LEV INF", "1E-400", "-1E309", "99999999999999999999999999999999999999999", ":CHAN99999999999:SCAL?",
    ":WAV:FORM ASC;:WAV:DATA?;:WAV:DATA?;:WAV:DATA?", ":SING;*OPC?", "*WAI",
};

std::vector<uint64_t> Seeds() {
    if (const char* s = std::getenv("TARNVALE_FUZZ_SEED")) return {std::strtoull(s, nullptr, 10)};
    return {1, 2, 3, 25, 5025};
}

// A random stream: pieces of commands, random bytes, in random order.
std::string RandomStream(std::mt19937_64& random, size_t pieces) {
    std::string s;
    for (size_t i = 0; i < pieces; ++i) {
        if (random() % 4 == 0) {
            const size_t n = random() % 16;
            for (size_t k = 0; k < n; ++k) s += char(random() & 0xFF);
        } else {
            s += kPieces[random() % kPieces.size()];
        }
    }
    return s;
}

// What brings any session back: more than a line's worth, a newline, then a clean state.
const std::string kRecover = std::string(remote::kMaxMessageBytes + 16, 'x') + "\n*CLS\n";

TEST(ScpiFuzz, TheSessionSurvivesAndComesBack) {
    for (const uint64_t seed : Seeds()) {
        SCOPED_TRACE("TARNVALE_FUZZ_SEED=" + std::to_string(seed));
        std::mt19937_64 random(seed);
        FakeScope scope;
        scope.frame = RampFrame(1024);
        remote::TSession s(scope);
        std::string out;
        for (int round = 0; round < 200; ++round) {
            const std::string stream = RandomStream(random, 40);
            // Cut at random places, as the network would.
            for (size_t at = 0; at < stream.size();) {
                const size_t n = 1 + random() % 64;
                s.Receive(std::string_view(stream).substr(at, n));
                at += n;
                // Sometimes by the server's shares: a run stops short only at its share or at a
                // wait, and without a share only at a wait.
                const size_t units = random() % 2 ? SIZE_MAX : 1 + random() % 8;
                if (!s.Run(&out, units)) {
                    ASSERT_TRUE(s.Held() || s.Runnable());
                }
                if (units == SIZE_MAX) {
                    ASSERT_FALSE(s.Runnable());
                }
                if (random() % 8 == 0) scope.Finish();  // a shot comes in
                ASSERT_LE(s.Errors().Count(), remote::TErrorQueue::kCapacity);
                ASSERT_LE(out.size(), 64 * remote::kMaxAnswerBytes);
            }
            out.clear();
        }
        scope.Finish();
        s.Receive(kRecover);
        s.Run(&out);
        out.clear();
        s.Receive("*IDN?\n");
        ASSERT_TRUE(s.Run(&out));
        EXPECT_EQ(out, remote::IdentityText() + "\n");
    }
}

TEST(ScpiFuzz, TheServerSurvivesAndServesTheNext) {
    FakeScope scope;
    scope.frame = RampFrame(1024);
    remote::TServer server(scope);
    remote::TListenAddress a;
    a.Port = 0;
    std::string error;
    ASSERT_TRUE(server.Start(a, &error)) << error;
    for (const uint64_t seed : Seeds()) {
        SCOPED_TRACE("TARNVALE_FUZZ_SEED=" + std::to_string(seed));
        std::mt19937_64 random(seed);
        const uint64_t dropped = server.Dropped();
        {
            LoopbackClient c(server.Address().Port);
            for (int round = 0; round < 20; ++round) c.Send(RandomStream(random, 200));
            scope.Finish();
            if (random() % 2) c.Abort();  // else a plain close, answers unread
        }
        // Clients that go while a shot they wait for never comes: every place is free again.
        for (int i = 0; i < 4; ++i) {
            LoopbackClient gone(server.Address().Port);
            gone.Send(RandomStream(random, 20) + "\n:SING;*OPC?\n");
            if (random() % 2) gone.Abort();
        }
        EXPECT_TRUE(WaitUntil([&] { return server.Dropped() == dropped + 5; }, std::chrono::seconds(20)));
        std::vector<std::unique_ptr<LoopbackClient>> next;
        for (int i = 0; i < 4; ++i) {
            next.push_back(std::make_unique<LoopbackClient>(server.Address().Port));
            EXPECT_EQ(next.back()->Ask("*IDN?"), remote::IdentityText());
        }
        scope.Finish();
        next.clear();
        EXPECT_TRUE(WaitUntil([&] { return server.Dropped() == dropped + 9; }, std::chrono::seconds(20)));
    }
    EXPECT_EQ(server.Refused(), 0u);
}

}  // namespace
