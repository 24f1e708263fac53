// The real tarnvale-sim binary, spoken to byte by byte through SerialPort on its port.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial_port.h"
#include "tests/support/sim_process.h"

using platform::SerialPort;
using platform::TransferEnd;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;
// Limit for a whole read, but for each single byte of a write. A paced block of 1025 bytes needs
// about 89 ms, so it fits in easily.
constexpr uint32_t kAnswerMs = 2000;
constexpr uint32_t kSilenceMs = 300;  // how long a test waits to see that nothing comes

// A PC end of the line on the simulator's port.
class Pc {
public:
    bool Open(const std::string& path) {
        std::string detail;
        // Configure runs only when the open succeeded, so detail holds the reason of whichever
        // step failed first.
        const bool ok = port_.Open(path, &detail) && port_.Configure(platform::SerialConfig{115200, 8, 0, 0}, &detail);
        if (!ok) ADD_FAILURE() << detail;
        return ok;
    }
    void Close() { port_.Close(); }
    bool Send(const Bytes& bytes) {
        // Bytes go out one at a time and the first incomplete write stops the loop. Bytes before
        // it have already been sent by then.
        for (uint8_t b : bytes)
            if (port_.Write(b, kAnswerMs, nullptr) != TransferEnd::Complete) return false;
        return true;
    }
    // Exactly n bytes, or what came before the time limit together with how it ended.
    TransferEnd Read(size_t n, Bytes* out, uint32_t timeoutMs = kAnswerMs) {
        // The buffer has its full size before the read, as the port writes straight into it.
        // Cutting it to got afterwards makes out's size the number of bytes that really came.
        out->assign(n, 0);
        size_t got = 0;
        const TransferEnd end = port_.Read(out->data(), n, timeoutMs, nullptr, &got);
        out->resize(got);
        return end;
    }
    // How the read ended is dropped here, so a caller sees a short answer only by its size or
    // content. A failed send gives an empty answer.
    Bytes Exchange(const Bytes& bytes, size_t answer) {
        Bytes out;
        if (!Send(bytes)) return {};
        Read(answer, &out);
        return out;
    }
    // True when nothing arrives within kSilenceMs.
    bool Quiet() {
        // A byte that does arrive is taken off the line and lost to later reads. A port that fails
        // is not quiet either: only a timeout counts.
        Bytes out;
        return Read(1, &out, kSilenceMs) == TransferEnd::Timeout && out.empty();
    }

private:
    SerialPort port_;
};

size_t Count(const std::vector<SimProcess::Event>& events, const std::string& kind) {
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [&](const SimProcess::Event& e) { return e.Kind == kind; }));
}

// Started simulator with a PC end opened on it and the open seen by the board.
struct Session {
    // The arguments are taken by value and moved on, so a test can pass a braced list or a vector
    // it keeps.
    explicit Session(std::vector<std::string> args) : sim(std::move(args)) {}
    bool Begin() {
        if (!sim.Started()) {
            ADD_FAILURE() << sim.Error();
            return false;
        }
        // The board notices the open on its own time. Waiting for its reset record gives every
        // test the same start, with one reset already counted.
        return pc.Open(sim.PortPath()) &&
               sim.WaitForRecords([](const auto& events) { return Count(events, "reset") >= 1; });
    }
    // Declared before pc, so it is destroyed after it: the PC end is gone before the simulator
    // object is.
    SimProcess sim;
    Pc pc;
};

TEST(SimEndToEnd, GreetingEchoesAndBlocksOfEveryFamily) {
    Session s({"--unpaced"});
    ASSERT_TRUE(s.Begin());
    // The greeting is two bytes but gets one answer, 'O'. The other letters here are echoed one
    // for one, except 'm', which brings a block.
    EXPECT_EQ(s.pc.Exchange({'O', 'K'}, 1), Bytes{'O'});
    EXPECT_EQ(s.pc.Exchange({'c'}, 1), Bytes{'c'});
    EXPECT_EQ(s.pc.Exchange({'m'}, 1025).size(), 1025u);
    EXPECT_EQ(s.pc.Exchange({'a'}, 1), Bytes{'a'});
    EXPECT_EQ(s.pc.Exchange({'v'}, 1), Bytes{'v'});
    EXPECT_EQ(s.pc.Exchange({19}, 1025).size(), 1025u);
    EXPECT_EQ(s.pc.Exchange({'H'}, 1), Bytes{'H'});
    EXPECT_EQ(s.pc.Exchange({'l'}, 1), Bytes{'l'});
    // The 1 belongs to the 'l' before it and is not echoed. Its answer is a block of two bytes
    // whose first is the running block number: 0 and 1 went to the two long blocks, so this one
    // carries 2.
    const Bytes rolling = s.pc.Exchange({1}, 2);
    ASSERT_EQ(rolling.size(), 2u);
    EXPECT_EQ(rolling[0], 2) << "the third block's leading byte";
    EXPECT_TRUE(s.pc.Quiet()) << "nothing beyond the answers";

    // Fetched after Quiet has waited its 300 ms, which leaves time for the records of the last
    // answer to come in.
    const auto events = s.sim.Records();
    Bytes received;
    std::vector<std::pair<unsigned, size_t>> blocks;
    for (const auto& e : events) {
        if (e.Kind == "rx") received.push_back(static_cast<uint8_t>(e.Byte));
        if (e.Kind == "block") blocks.emplace_back(e.Seq, e.Length);
    }
    EXPECT_EQ(received, (Bytes{'O', 'K', 'c', 'm', 'a', 'v', 19, 'H', 'l', 1}));
    EXPECT_EQ(blocks, (std::vector<std::pair<unsigned, size_t>>{{0, 1025}, {1, 1025}, {2, 2}}));
    EXPECT_EQ(Count(events, "reset"), 1u);
    // Comparing with < lets neighbouring records share a time; only a step backwards fails.
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                               [](const auto& a, const auto& b) { return a.Ns < b.Ns; }));
}

TEST(SimEndToEnd, ATriggeredFrameComesWhenTheSineCrossesTheLevel) {
    Session s({"--signal", "sine", "--amplitude", "2"});
    ASSERT_TRUE(s.Begin());
    // Zero volts is count 128, so this level lies just above the middle and the sine passes it
    // upwards once in each period.
    const uint8_t level = 129;
    EXPECT_EQ(s.pc.Exchange({'t'}, 1), Bytes{'t'});
    // The level is acknowledged with a second 't', not with its own value.
    EXPECT_EQ(s.pc.Exchange({level}, 1), Bytes{'t'});
    EXPECT_EQ(s.pc.Exchange({'c'}, 1), Bytes{'c'});
    EXPECT_EQ(s.pc.Exchange({'m'}, 1), Bytes{'m'});
    const Bytes frame = s.pc.Exchange({0xFF}, 1025);
    ASSERT_EQ(frame.size(), 1025u);
    // frame[0] is the block number, so the samples start at index 1. The first lies below the
    // level and the second has reached it, which puts the rising crossing right at the start of
    // the frame.
    EXPECT_LT(frame[1], level);
    EXPECT_GE(frame[2], level);
}

TEST(SimEndToEnd, NoFrameWhileADcInputStaysBelowTheLevel) {
    // A dc signal sits at its amplitude, here -1 V, so its count stays under 128 and can never
    // reach the level of 129.
    Session s({"--signal", "dc", "--amplitude", "-1", "--unpaced"});
    ASSERT_TRUE(s.Begin());
    EXPECT_EQ(s.pc.Exchange({'t', 129, 'c', 'f'}, 4), (Bytes{'t', 't', 'c', 'f'}));
    ASSERT_TRUE(s.pc.Send({0xFF}));
    EXPECT_TRUE(s.pc.Quiet());
    // The board still listens: the next command gives the capture up.
    EXPECT_EQ(s.pc.Exchange({'D'}, 1), Bytes{'D'});
}

TEST(SimEndToEnd, ReopeningThePortResetsTheBoard) {
    Session s({"--unpaced"});
    ASSERT_TRUE(s.Begin());
    // Leave the board inside a greeting with an answer nobody reads. The board records what it
    // received before it answers: wait for the echo itself to be on the line, or it may come
    // after the reopen, as a late byte does on a real line, and be read.
    ASSERT_TRUE(s.pc.Send({'c', 'O'}));
    // Two bytes received are 'c' and 'O'; the one sent is the echo of 'c', since half a greeting
    // gets no answer.
    ASSERT_TRUE(s.sim.WaitForRecords(
        [](const auto& events) { return Count(events, "rx") >= 2 && Count(events, "tx") >= 1; }));
    s.pc.Close();
    ASSERT_TRUE(s.pc.Open(s.sim.PortPath()));
    // The count runs over the whole session: the first reset came from Begin, the second from this
    // reopen.
    ASSERT_TRUE(s.sim.WaitForRecords([](const auto& events) { return Count(events, "reset") >= 2; }));
    // The echo of 'c' is gone and 'K' alone is no greeting any more.
    ASSERT_TRUE(s.pc.Send({'K'}));
    // An 'O' here would mean that the half greeting outlived the reset, a 'c' that the old echo
    // did.
    EXPECT_TRUE(s.pc.Quiet());
    EXPECT_EQ(s.pc.Exchange({'O', 'K'}, 1), Bytes{'O'});
}

TEST(SimEndToEnd, BytesWrittenRightAfterAReopenAreKept) {
    Session s({"--unpaced"});
    ASSERT_TRUE(s.Begin());
    EXPECT_EQ(s.pc.Exchange({'O', 'K'}, 1), Bytes{'O'});
    // With the board held still, the close, the open and the first bytes reach it together.
    ASSERT_EQ(kill(s.sim.Pid(), SIGSTOP), 0);
    int status = 0;
    // SIGSTOP takes effect at some moment after kill returns. WUNTRACED makes waitpid report a
    // stopped child as well as an ended one, so nothing below happens while the board still runs.
    ASSERT_EQ(waitpid(s.sim.Pid(), &status, WUNTRACED), s.sim.Pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    s.pc.Close();
    ASSERT_TRUE(s.pc.Open(s.sim.PortPath()));
    ASSERT_TRUE(s.pc.Send({'O', 'K'}));
    ASSERT_EQ(kill(s.sim.Pid(), SIGCONT), 0);
    Bytes got;
    EXPECT_EQ(s.pc.Read(1, &got), TransferEnd::Complete);
    EXPECT_EQ(got, Bytes{'O'});
    // The greeting is answered once; a second 'O' or a leftover byte would show here.
    EXPECT_TRUE(s.pc.Quiet());
}

TEST(SimEndToEnd, FaultModes) {
    struct Case {
        std::vector<std::string> Args;
        Bytes Send;
        size_t Expect;        // bytes read after sending
        Bytes Answer;         // what they are, when it matters
        // Empty means that the content is not compared, only the number of bytes.
        TransferEnd End;      // how the read ends
        size_t Got;
    };
    // Expect is what a healthy board would send, except for the extra greeting byte, where it
    // includes the surplus. With --short-block, 'O', 'K', 'c', 'm' would bring 1 + 1 + 1025 = 1027
    // bytes, but the read ends with 1026. With --silent-after 1 the first block still comes whole
    // and the second 'c' stays unanswered.
    const std::vector<Case> cases = {
        {{"--silent"}, {'O', 'K'}, 1, {}, TransferEnd::Timeout, 0},
        {{"--wrong-echo"}, {'c'}, 1, {'C'}, TransferEnd::Complete, 1},
        {{"--extra-greeting-byte"}, {'O', 'K'}, 2, {'O', 'K'}, TransferEnd::Complete, 2},
        {{"--short-block"}, {'O', 'K', 'c', 'm'}, 1 + 1 + 1025, {}, TransferEnd::Timeout, 1 + 1 + 1024},
        {{"--short-block"}, {'H', 'l', 9}, 1 + 1 + 2, {}, TransferEnd::Timeout, 1 + 1 + 1},
        {{"--silent-after", "1"}, {'c', 'm', 'c'}, 1 + 1025 + 1, {}, TransferEnd::Timeout, 1 + 1025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0]);
        std::vector<std::string> args = c.Args;
        args.push_back("--unpaced");
        Session s(args);
        ASSERT_TRUE(s.Begin());
        ASSERT_TRUE(s.pc.Send(c.Send));
        Bytes got;
        // Cases meant to time out wait only 500 ms, which is enough because the line is unpaced.
        EXPECT_EQ(s.pc.Read(c.Expect, &got, c.End == TransferEnd::Timeout ? 500 : kAnswerMs), c.End);
        EXPECT_EQ(got.size(), c.Got);
        if (!c.Answer.empty()) {
            EXPECT_EQ(got, c.Answer);
        }
        // After a timeout this shows that the missing byte is not just late, after a complete read
        // that nothing follows it.
        EXPECT_TRUE(s.pc.Quiet());
    }
}

TEST(SimEndToEnd, HangupAfterTheLastRequestTakesThePortAway) {
    Session s({"--unpaced", "--hangup-after", "1"});
    ASSERT_TRUE(s.Begin());
    EXPECT_EQ(s.pc.Exchange({'O', 'K'}, 1), Bytes{'O'});
    // The one block that --hangup-after 1 allows. The next request, the 'B' below, makes the
    // simulator leave.
    EXPECT_EQ(s.pc.Exchange({'B', 'f'}, 1 + 1025).size(), 1u + 1025u);
    ASSERT_TRUE(s.pc.Send({'B'}));
    Bytes got;
    // The lost port must end the read as Failed. A Timeout would mean that the line was merely
    // silent.
    EXPECT_EQ(s.pc.Read(1, &got, 5000), TransferEnd::Failed);
    ASSERT_TRUE(s.sim.WaitForExit(5s));
    EXPECT_EQ(s.sim.ExitCode(), 0);
    EXPECT_NE(access(s.sim.PortPath().c_str(), F_OK), 0);
}

TEST(SimEndToEnd, APacedBlockTakesItsTimeOnTheLine) {
    Session s({});
    ASSERT_TRUE(s.Begin());
    // Exchanged before the clock starts, so that only the block is timed.
    EXPECT_EQ(s.pc.Exchange({'c'}, 1), Bytes{'c'});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.pc.Exchange({'m'}, 1025).size(), 1025u);
    // 1025 bytes of 10 bits at 115200 baud are 89 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
}

TEST(SimEndToEnd, StoppingRemovesThePortAndTheLink) {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/tarnvale-sim-link-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/port";
    {
        SimProcess sim({"--link", link});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        // readlink adds no terminating zero. The zeroed array and the size less one leave one in
        // place.
        char target[256] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), sim.PortPath());
        Pc pc;
        ASSERT_TRUE(pc.Open(link));  // the link is a port name like any other
        EXPECT_EQ(pc.Exchange({'O', 'K'}, 1), Bytes{'O'});
        ASSERT_TRUE(sim.Stop());
        EXPECT_EQ(sim.ExitCode(), 0);
        struct stat st {};
        // lstat looks at the link itself. stat would follow it and fail for a dangling link too,
        // hiding that the link was left behind.
        EXPECT_NE(lstat(link.c_str(), &st), 0);
        EXPECT_NE(access(sim.PortPath().c_str(), F_OK), 0);
    }
    // rmdir removes only an empty folder, so it relies on the link being gone.
    rmdir(folder);
}

TEST(SimEndToEnd, HelpDocumentsTheOptionsAndBadOnesAreRefused) {
    const auto help = SimProcess::RunToEnd({"--help"});
    ASSERT_TRUE(help.has_value());
    EXPECT_EQ(help->first, 0);
    for (const char* option : {"--link", "--record", "--unpaced", "--signal", "--hangup-after", "--silent-after"})
        EXPECT_NE(help->second.find(option), std::string::npos) << option;
    const auto bad = SimProcess::RunToEnd({"--frobnicate"});
    ASSERT_TRUE(bad.has_value());
    // A bad option ends with 2 and leaves the captured text empty, whereas --help fills it and
    // ends with 0.
    EXPECT_EQ(bad->first, 2);
    EXPECT_TRUE(bad->second.empty());
}

// The signals named in `text` between `from` and the first of `to` after it.
std::set<std::string> SignalsNamed(const std::string& text, const std::string& from, const std::string& to) {
    // A set, so order and repeated mentions do not count in the comparisons.
    std::set<std::string> names;
    const size_t begin = text.find(from);
    if (begin == std::string::npos) return names;
    // The part starts at `from` itself, so a signal name given as `from` is among the results.
    // When `to` is not found the length is larger than what remains and the part runs to the end
    // of the text.
    const std::string part = text.substr(begin, text.find(to, begin + from.size()) - begin);
    const std::regex name("SIG(?!NALS)[A-Z0-9]+");  // not the page's heading
    for (auto m = std::sregex_iterator(part.begin(), part.end(), name); m != std::sregex_iterator(); ++m)
        names.insert(m->str());
    return names;
}

TEST(SimEndToEnd, HelpAndManualPageTellTheSameSignalsAndEachEndsTheSimulatorWithZero) {
    const auto help = SimProcess::RunToEnd({"--help"});
    ASSERT_TRUE(help.has_value());
    std::ifstream file(TARNVALE_MAN_DIR "/tarnvale-sim.1");
    ASSERT_TRUE(file) << "no manual page at " TARNVALE_MAN_DIR;
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    EXPECT_EQ(SignalsNamed(help->second, "SIGUSR1", "Exit status"), SignalsNamed(page, ".SH SIGNALS", ".SH EXIT STATUS"));
    const auto exitSignals = SignalsNamed(page, ".SH EXIT STATUS", ".SH EXAMPLES");
    EXPECT_EQ(SignalsNamed(help->second, "Exit status", "\n\n"), exitSignals);
    // The fixed set also keeps the comparison above from passing on two empty sets, as a renamed
    // heading would give.
    EXPECT_EQ(exitSignals, (std::set<std::string>{"SIGHUP", "SIGINT", "SIGTERM", "SIGUSR2"}));

    // And they do what both say.
    for (const std::string& name : exitSignals) {
        SCOPED_TRACE(name);
        // SIGUSR2 is what remains after the three names tested for. A signal added to the expected
        // set needs a branch of its own here.
        const int number = name == "SIGHUP" ? SIGHUP : name == "SIGINT" ? SIGINT : name == "SIGTERM" ? SIGTERM : SIGUSR2;
        SimProcess sim({"--unpaced"});
        ASSERT_TRUE(sim.Started()) << sim.Error();
        ASSERT_EQ(kill(sim.Pid(), number), 0);
        ASSERT_TRUE(sim.WaitForExit(5s));
        EXPECT_EQ(sim.ExitCode(), 0);
    }
}

}  // namespace
