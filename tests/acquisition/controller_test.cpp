// The acquisition state machine on its own thread, against a board played by the test.
#include "acquisition/controller.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "acquisition/apply_calibres.h"
#include "acquisition/control_handlers.h"
#include "instrument/instrument.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wait.h"
#include "workers/workers.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class ControllerTest : public ::testing::Test {
public:
    void SetUp() override {
        f = std::make_unique<TInstrument>(ui);
        workers::ConstructWithoutWindow(*f, true);
        f->SetPortText(board.PortPath());
    }
    void TearDown() override { f.reset(); }

    std::string Status() const { return ui.Text(TControl::StatusBar).value_or(""); }
    std::string Connected() const { return " Carte initialisée sur le port " + board.PortPath() + " :)"; }
    void Connect() {
        f->Signal(OpenRequest);
        ASSERT_TRUE(WaitUntil([&] { return Status() == Connected(); })) << Status();
        // The open signals Start just before that status: wait until the acquisition runs.
        ASSERT_TRUE(WaitUntil([&] { return !f->Ev(Start).IsSet(); })) << "the acquisition did not start";
    }
    std::vector<uint8_t> Screen() {
        platform::WaitForSingle(f->DisplayLock, platform::kInfinite);
        std::vector<uint8_t> s(f->ScreenBuffer.get(), f->ScreenBuffer.get() + kScreenSamples);
        f->DisplayLock.Release();
        return s;
    }
    // The user at the controls, through the handlers' own logic, as the window runs it.
    void Freeze() {
        ASSERT_TRUE(f->Running.load()) << "already frozen";
        FrezBtnClick(*f);
    }
    void Resume() {
        ASSERT_FALSE(f->Running.load()) << "not frozen";
        FrezBtnClick(*f);
    }
    void Arm() {
        ASSERT_FALSE(f->TriggerArmed.load()) << "already armed";
        ButtonTrigClick(*f);
    }
    void Disarm() {
        ASSERT_TRUE(f->TriggerArmed.load()) << "not armed";
        ButtonTrigClick(*f);
    }
    void SelectCalibres(int time, int volt) {
        f->TmpDivItem = time;
        f->VDivItem = volt;
        TmpDivChange(*f);
    }
    // Connected at "0.5 ms" and armed, with a board whose frame never comes; returns how many
    // bytes it had received once the triggered request was complete.
    size_t ArmACaptureThatNeverEnds() {
        board.FrameNeverComes = true;
        Connect();
        SelectCalibres(2, 0);  // "0.5 ms"
        EXPECT_TRUE(WaitUntil([&] { return ReceivedAfter(0, {'c', 'v', 1}); }));
        const size_t from = board.Received().size();
        Arm();
        EXPECT_TRUE(WaitUntil([&] { return ReceivedAfter(from, {'t', 129, 'c', 'v', 1}); }));
        return board.Received().size();
    }
    // Bytes of the current case only.
    size_t Count(uint8_t byte) const {
        const auto rx = board.Received();
        return static_cast<size_t>(std::count(rx.begin() + std::min(origin, rx.size()), rx.end(), byte));
    }
    // Back in the main wait: a trigger arm at a rolling calibre is taken at once and sends nothing.
    void WaitIdle() {
        f->Signal(TriggerArm);
        ASSERT_TRUE(WaitUntil([&] { return !f->Ev(TriggerArm).IsSet(); }, 10s));
    }
    // True once `tail` has been received after the first `from` bytes.
    bool ReceivedAfter(size_t from, const std::vector<uint8_t>& tail) const {
        const auto rx = board.Received();
        if (rx.size() < from) return false;
        return std::search(rx.begin() + from, rx.end(), tail.begin(), tail.end()) != rx.end();
    }
    // A box the instrument has open, once it is there.
    std::optional<FakeWindowLink::Box> OpenBox(std::chrono::milliseconds bound = 5s) {
        std::optional<FakeWindowLink::Box> found;
        WaitUntil(
            [&] {
                for (const auto& b : ui.Boxes())
                    if (b.Open) found = b;
                return found.has_value();
            },
            bound);
        return found;
    }

    FakeWindowLink ui;
    ScriptedBoard board;
    std::unique_ptr<TInstrument> f;
    size_t origin = 0;  // first byte of the current case
};

// Where the n-th sample of a run (from 1) lands in the rolling display.
int RollingPosition(int n) {
    return (n - 1) % 512 + 1;
}

}  // namespace

TEST_F(ControllerTest, OpeningGreetsTheBoardAndStartsTheAcquisition) {
    Connect();
    EXPECT_EQ(ui.Texts(TControl::StatusBar).front(), " Port de communication fermé");
    EXPECT_EQ(ui.Enabled(TControl::Ouvre_Com), false);
    EXPECT_EQ(ui.Enabled(TControl::TmpDiv), true);
    EXPECT_EQ(ui.Enabled(TControl::VDiv), true);
    EXPECT_EQ(f->Connected.load(), 1);
    ASSERT_TRUE(board.WaitForBlocks(5));
    const auto rx = board.Received();
    ASSERT_GE(rx.size(), 5u);
    EXPECT_EQ((std::vector<uint8_t>(rx.begin(), rx.begin() + 5)), (std::vector<uint8_t>{'O', 'K', 'c', 'l', 19}))
        << "the greeting, then blocks at \"1s\" and \"5 V\"";
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(ControllerTest, TheRollingCalibresFillPositionsOneTo512AndRestartThereOnResume) {
    Connect();  // "1s": one sample per request
    ASSERT_TRUE(board.WaitForBlocks(700));
    Freeze();
    WaitIdle();
    int n = board.Samples();
    std::vector<uint8_t> screen = Screen();
    ASSERT_EQ(screen[RollingPosition(n) - 1], n % 256) << "the last sample sent is the last one written";
    for (int p = 1; p <= 512; ++p) {
        int k = n - ((n - p) % 512 + 512) % 512;  // the latest sample that went to position p
        ASSERT_EQ(screen[p - 1], k % 256) << "position " << p << " after " << n << " samples";
    }
    for (int p = 513; p <= 1024; ++p) ASSERT_EQ(screen[p - 1], 127) << "position " << p << " was written";

    const int before = board.Samples();
    Resume();
    ASSERT_TRUE(WaitUntil([&] { return board.Samples() >= before + 20; }));
    Freeze();
    WaitIdle();
    n = board.Samples();
    screen = Screen();
    EXPECT_EQ(screen[0], (before + 1) % 256) << "a resumed run starts again at position 1";
    EXPECT_EQ(screen[1], (before + 2) % 256);
    EXPECT_EQ(screen[n - before - 1], n % 256);
}

TEST_F(ControllerTest, ACalibreChangeSendsTheNewLettersAndRelabelsTheAxis) {
    Connect();
    ASSERT_TRUE(board.WaitForBlocks(3));
    const size_t from = board.Received().size();
    SelectCalibres(3, 5);  // "1 ms", "156 mV"
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(from, {'H', 'v', 3}); })) << "no request at the new calibres";
    EXPECT_EQ(f->TimeIndex.load(), 3);
    EXPECT_EQ(f->VoltIndex.load(), 5);
    EXPECT_EQ(ui.Text(TControl::LabelY1), "0.31 V");
    EXPECT_EQ(ui.Text(TControl::LabelYM1), "-0.31 V");
    EXPECT_EQ(ui.Text(TControl::LabelY0), "0 V");
    EXPECT_EQ(f->Running.load(), 1) << "a calibre change resumes the acquisition";
}

// The opening signals Start; a pick or a freeze that comes before the control thread takes it
// is the user's last word, not undone by it.
TEST_F(ControllerTest, APickRightAfterTheOpeningIsNotUndoneByItsStart) {
    ui.OnPortOpened = [&] { SelectCalibres(3, 5); };  // "1 ms", "156 mV"
    Connect();
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(0, {'H', 'v', 3}); })) << "the pick was lost";
    EXPECT_EQ(f->TimeIndex.load(), 3);
    EXPECT_EQ(f->Running.load(), 1);
}

TEST_F(ControllerTest, AFreezeRightAfterTheOpeningIsNotUndoneByItsStart) {
    ui.OnPortOpened = [&] { FrezBtnClick(*f); };
    Connect();
    WaitIdle();
    EXPECT_EQ(f->Running.load(), 0);
    EXPECT_EQ(Count('c'), 0u) << "blocks were asked for after the freeze";
}

// A pick followed at once by a resume (a script's *RST, another client's :RUN) or by a freeze:
// the pick is applied all the same, and the freeze holds. Before, the pick cleared Running and a
// resume set it again before the run in progress had looked: the run went on at the old calibres
// and the pick was never applied; a freeze became a resume.
TEST_F(ControllerTest, APickFollowedAtOnceByAResumeOrAFreezeIsApplied) {
    Connect();  // "1s": the request on its way takes some 20 ms
    ASSERT_TRUE(board.WaitForBlocks(3));
    size_t from = board.Received().size();
    SelectCalibres(3, 5);  // "1 ms", "156 mV"
    FrezBtnClick(*f);
    FrezBtnClick(*f);
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(from, {'H', 'v', 3}); })) << "the pick was lost";
    EXPECT_EQ(f->TimeIndex.load(), 3);
    EXPECT_EQ(f->Running.load(), 1);
    ASSERT_TRUE(board.WaitForBlocks(board.Blocks() + 2));

    SelectCalibres(2, 1);  // "0.5 ms", "2.5 V", then a freeze before it is applied
    FrezBtnClick(*f);
    ASSERT_TRUE(WaitUntil([&] { return f->TimeIndex.load() == 2 && f->VoltIndex.load() == 1; }));
    WaitIdle();
    EXPECT_EQ(f->Running.load(), 0) << "the freeze was undone";
    from = board.Received().size();
    WaitIdle();
    EXPECT_EQ(board.Received().size(), from) << "blocks were asked for after the freeze";
    // A pick while frozen resumes, as it always has.
    SelectCalibres(3, 1);
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(from, {'B', 'v', 3}); }));
    EXPECT_EQ(f->Running.load(), 1);
    EXPECT_EQ(ui.Text(TControl::FrezBtn), "Freeze ! :)");
}

// Until the first block of new calibres has come, the run is still the one the screen's frame
// belongs to, with that frame's calibres: what is drawn, measured or served of it is read at the
// calibres it was taken at. Before, the new run began before its first block, with the new
// calibres over the old samples.
TEST_F(ControllerTest, TheRunStartsWithItsFirstBlock) {
    board.SetRollingSignal([](int64_t) { return uint8_t(128); });  // "10 s": a sample 200 ms after its request
    Connect();
    SelectCalibres(3, 0);  // "1 ms"
    const auto run = [&] {
        platform::WaitForSingle(f->DisplayLock, platform::kInfinite);
        const std::pair<uint64_t, int> r{f->Run.Number(), f->Run.TimeIndex()};
        f->DisplayLock.Release();
        return r;
    };
    ASSERT_TRUE(WaitUntil([&] { return run().second == 3; }));
    const auto before = run();
    const size_t from = board.Received().size();
    SelectCalibres(16, 0);  // "10 s"
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(from, {'c', 'l', 199}); })) << "no request at the new calibres";
    EXPECT_EQ(f->TimeIndex.load(), 16);
    // The run read first: if its sample had not been sent by then, it had not been copied either.
    const auto now = run();
    const auto sent = board.BlocksSent();
    const auto rx = board.Received();
    const std::vector<uint8_t> request{'c', 'l', 199};
    const size_t asked = size_t(std::search(rx.begin() + long(from), rx.end(), request.begin(), request.end()) - rx.begin()) + 3;
    if (std::none_of(sent.begin(), sent.end(), [&](const auto& b) { return b.ReceivedBefore >= asked; })) {
        EXPECT_EQ(now, before) << "a run at the new calibres before any of their samples";
    }
    ASSERT_TRUE(WaitUntil([&] { return run().second == 16; }));
    EXPECT_GT(run().first, before.first);
}

TEST(ApplyCalibres, LabelsTheGridLinesTwoDivisionsFromZero) {
    FakeWindowLink ui;
    TInstrument f(ui);
    workers::ConstructWithoutWindow(f, false);
    f.Running = 1;  // a frozen acquisition is resumed by the pick itself (TmpDivChange)
    const char* expected[][2] = {{"10.00 V", "-10.00 V"}, {"5.00 V", "-5.00 V"}, {"2.50 V", "-2.50 V"},
                                 {"1.25 V", "-1.25 V"},   {"0.62 V", "-0.62 V"}, {"0.31 V", "-0.31 V"}};
    for (int v = 0; v < kVoltCalibreCount; ++v) {
        f.VDivItem = v;
        f.TmpDivItem = 16 - v;
        ApplyCalibres(f);
        EXPECT_EQ(f.VoltIndex.load(), v);
        EXPECT_EQ(f.TimeIndex.load(), 16 - v);
        EXPECT_EQ(ui.Text(TControl::LabelY1), expected[v][0]);
        EXPECT_EQ(ui.Text(TControl::LabelYM1), expected[v][1]);
        EXPECT_TRUE(f.Ev(Start).IsSet());
        f.Ev(Start).ResetNow();
    }
}

TEST_F(ControllerTest, ArmingAtARollingCalibreOnlyFreezesTheDisplay) {
    Connect();
    ASSERT_TRUE(board.WaitForBlocks(3));
    Arm();
    EXPECT_FALSE(WaitUntil([&] { return Count('t') > 0; }, 300ms)) << "a triggered request was sent";
    const int blocks = board.Blocks();
    EXPECT_FALSE(WaitUntil([&] { return board.Blocks() > blocks + 1; }, 200ms)) << "the acquisition went on";
}

TEST_F(ControllerTest, ACaptureAtAFastCalibreShowsOneFrameAndStaysFrozen) {
    Connect();
    SelectCalibres(0, 0);  // "0.15 ms"
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(0, {'c', 'm'}); }));
    const size_t from = board.Received().size();
    Arm();
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(from, {'t', 129, 'c', 'm', 0xFF}); }));
    // The frame: the block asked for by the last byte of the triggered request.
    const size_t armed = board.Received().size();
    std::optional<ScriptedBoard::BlockSent> frame;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& b : board.BlocksSent())
            if (b.ReceivedBefore == armed) frame = b;
        return frame.has_value();
    }));
    const size_t blocksSent = board.BlocksSent().size();
    const int lastSample = frame->LastSample;
    ASSERT_TRUE(WaitUntil([&] { return Screen()[1023] == lastSample % 256; })) << "the frame was not copied";
    const auto screen = Screen();
    for (int i = 1; i <= 1024; ++i) ASSERT_EQ(screen[i - 1], (lastSample - 1024 + i) % 256) << i;
    EXPECT_FALSE(WaitUntil([&] { return board.Received().size() > armed; }, 300ms)) << "not frozen after the capture";
    EXPECT_EQ(board.BlocksSent().size(), blocksSent);
}

TEST_F(ControllerTest, DisarmingEndsACaptureWhoseFrameNeverComesAndResumesAfterAReset) {
    const size_t armed = ArmACaptureThatNeverEnds();
    const int blocks = board.Blocks();
    Disarm();
    // The board is greeted again before anything else is asked of it.
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(armed, {'O', 'K', 'c', 'v', 1}); }));
    ASSERT_TRUE(WaitUntil([&] { return board.Blocks() > blocks + 2; })) << "continuous acquisition did not resume";
    EXPECT_EQ(Status(), Connected());
    EXPECT_TRUE(ui.Boxes().empty());
}

TEST_F(ControllerTest, ALeftoverCancelDoesNotEndACaptureArmedLater) {
    // Disarmed while nothing was captured: the cancel stays pending.
    f->TriggerArmed = 0;
    f->Signal(TriggerCancel);
    Connect();
    SelectCalibres(0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(0, {'c', 'm'}); }));
    board.FrameNeverComes = true;
    const size_t from = board.Received().size();
    Arm();
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(from, {'t', 129, 'c', 'm', 0xFF}); }));
    const size_t armed = board.Received().size();
    EXPECT_FALSE(WaitUntil([&] { return board.Received().size() > armed; }, 300ms))
        << "the capture was given up although the trigger is still armed";
}

TEST_F(ControllerTest, StoppingEndsEveryThreadWhateverTheBoardIsDoing) {
    struct Case {
        const char* state;
        std::function<void(ControllerTest&)> reach;
    } cases[] = {
        {"not connected", [](ControllerTest&) {}},
        {"acquiring", [](ControllerTest& t) { t.Connect(); ASSERT_TRUE(t.board.WaitForBlocks(3)); }},
        {"frozen", [](ControllerTest& t) { t.Connect(); t.Freeze(); }},
        {"capturing a frame that never comes",
         [](ControllerTest& t) {
             t.board.FrameNeverComes = true;
             t.Connect();
             t.SelectCalibres(0, 0);
             ASSERT_TRUE(WaitUntil([&] { return t.ReceivedAfter(t.origin, {'c', 'm'}); }));
             t.Arm();
             ASSERT_TRUE(WaitUntil([&] { return t.ReceivedAfter(t.origin, {'t', 129, 'c', 'm', 0xFF}); }));
         }},
        {"board silent in the middle of a block",
         [](ControllerTest& t) {
             t.Connect();
             t.SelectCalibres(3, 0);
             ASSERT_TRUE(WaitUntil([&] { return t.ReceivedAfter(t.origin, {'c', 'v'}); }));
             t.board.Silent = true;
         }},
        {"a box open",
         [](ControllerTest& t) {
             t.f->SetPortText("/nonexistent/port");
             t.f->Signal(OpenRequest);
             ASSERT_TRUE(t.OpenBox());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        TearDown();
        board.Silent = false;
        board.FrameNeverComes = false;
        board.Reset();
        origin = board.Received().size();
        ui.Clear();
        SetUp();
        c.reach(*this);
        auto stop = std::async(std::launch::async, [&] { workers::StopThreads(*f); });
        ASSERT_EQ(stop.wait_for(10s), std::future_status::ready) << "the stop hangs";
        EXPECT_TRUE(f->Stopped());
    }
}

TEST_F(ControllerTest, ASilentBoardFailsTheOpenWithAStatusAndNoBox) {
    board.Silent = true;
    const auto t0 = Clock::now();
    f->Signal(OpenRequest);
    ASSERT_TRUE(WaitUntil([&] { return Status() == " La carte agonise, ou elle ne répond pas..."; }));
    EXPECT_GE(Clock::now() - t0, 900ms) << "pauses, RTS pulse and the 500 ms answer time";
    EXPECT_EQ(ui.Texts(TControl::StatusBar).front(), " Port de communication fermé");
    EXPECT_TRUE(WaitUntil([&] { return ui.Enabled(TControl::Ouvre_Com) == true; }));
    EXPECT_TRUE(ui.Boxes().empty());
    EXPECT_EQ(f->Connected.load(), 0);
}

TEST_F(ControllerTest, APortThatCannotBeOpenedIsReportedInABoxWithTheSystemsReason) {
    f->SetPortText("/nonexistent/port");
    f->Signal(OpenRequest);
    auto box = OpenBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Request.Text, "Pb à l'ouverture du port serie");
    EXPECT_EQ(box->Request.Caption, "Pb !");
    EXPECT_EQ(box->Request.Buttons, TBoxButtons::Ok);
    EXPECT_FALSE(box->Request.Detail.empty());
    EXPECT_NE(Status(), " La carte agonise, ou elle ne répond pas...") << "the status came before the answer";
    ASSERT_TRUE(ui.Answer(TBoxAnswer::Ok));
    ASSERT_TRUE(WaitUntil([&] { return Status() == " La carte agonise, ou elle ne répond pas..."; }));
    EXPECT_TRUE(WaitUntil([&] { return ui.Enabled(TControl::Ouvre_Com) == true; }));
}

TEST_F(ControllerTest, NamesThatAreNotSerialPortsEndInTheirBoxNeverInAHang) {
    char dirTemplate[] = "/tmp/tarnvale-ports-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate, file = dir + "/file", fifo = dir + "/fifo";
    FILE* created = std::fopen(file.c_str(), "w");
    ASSERT_NE(created, nullptr);
    std::fclose(created);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string open = "Pb à l'ouverture du port serie", config = "Pb pdt config du port serie";
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent", open}, {dir, open},       {std::string(4096, 'x'), open},
        {file, config},         {"/dev/null", config}, {fifo, config},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name.substr(0, 40));
        ui.Clear();
        f->SetPortText(name);
        f->Signal(OpenRequest);
        auto box = OpenBox();
        ASSERT_TRUE(box) << "no box";
        EXPECT_EQ(box->Request.Text, text);
        EXPECT_EQ(box->Request.Caption, "Pb !");
        EXPECT_FALSE(box->Request.Detail.empty()) << "the system's reason is missing";
        ASSERT_TRUE(ui.Answer(TBoxAnswer::Ok));
        ASSERT_TRUE(WaitUntil([&] { return Status() == " La carte agonise, ou elle ne répond pas..."; }));
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "something was written to a plain file";
    unlink(fifo.c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
}

TEST_F(ControllerTest, ABoardThatFallsSilentIsReportedAndRetryReconnects) {
    Connect();
    f->TriggerArmed = 1;  // as left by an arm at a rolling calibre
    ASSERT_TRUE(board.WaitForBlocks(3));
    board.Silent = true;
    auto box = OpenBox(10s);
    ASSERT_TRUE(box) << "no box after the board fell silent";
    EXPECT_EQ(box->Request.Text, "Erreur pendant la communication avec la carte");
    EXPECT_EQ(box->Request.Caption, "Pb !");
    EXPECT_EQ(box->Request.Buttons, TBoxButtons::RetryCancel);
    // Everything is in place before the box asks anything.
    EXPECT_EQ(Status(), " Erreur avec la carte :(");
    EXPECT_EQ(f->Connected.load(), 0);
    EXPECT_EQ(f->TriggerArmed.load(), 0);
    EXPECT_EQ(ui.Text(TControl::ButtonTrig), "Activer Trigger");
    EXPECT_EQ(ui.Enabled(TControl::TmpDiv), false);
    EXPECT_EQ(ui.Enabled(TControl::VDiv), false);
    EXPECT_EQ(ui.Enabled(TControl::Ouvre_Com), true);

    board.Silent = false;
    const int blocks = board.Blocks();
    ASSERT_TRUE(ui.Answer(TBoxAnswer::Retry));
    ASSERT_TRUE(WaitUntil([&] { return Status() == Connected(); }));
    EXPECT_TRUE(board.WaitForBlocks(blocks + 3)) << "no acquisition after the retry";
}

// "Ouvre Com" clicked twice before it is disabled: the second open runs while connected. When
// it fails, nothing is connected any more and the window must say so at once.
TEST_F(ControllerTest, AnOpenThatFailsWhileConnectedLeavesItDisconnected) {
    f->Signal(OpenRequest);
    ASSERT_TRUE(WaitUntil([&] { return !f->Ev(OpenRequest).IsSet(); }));
    f->Signal(OpenRequest);
    // Connected, and the second open begun: its greeting comes after 400 ms of pauses.
    const std::vector<std::string> opening = {" Port de communication fermé", Connected(), " Port de communication fermé"};
    ASSERT_TRUE(WaitUntil([&] { return ui.Texts(TControl::StatusBar) == opening; }))
        << ::testing::PrintToString(ui.Texts(TControl::StatusBar));
    board.Silent = true;
    ASSERT_TRUE(WaitUntil([&] { return Status() == " La carte agonise, ou elle ne répond pas..."; }, 5s))
        << ::testing::PrintToString(ui.Texts(TControl::StatusBar));
    EXPECT_EQ(f->Connected.load(), 0);
    EXPECT_EQ(ui.Enabled(TControl::TmpDiv), false);
    EXPECT_EQ(ui.Enabled(TControl::VDiv), false);
    EXPECT_EQ(ui.Enabled(TControl::Ouvre_Com), true);
    EXPECT_TRUE(ui.Boxes().empty());
    board.Silent = false;
    Connect();
}

TEST_F(ControllerTest, CancelLeavesItDisconnectedAndOpeningWorksAgain) {
    Connect();
    board.Silent = true;
    ASSERT_TRUE(OpenBox(10s));
    ASSERT_TRUE(ui.Answer(TBoxAnswer::Cancel));
    const size_t from = board.Received().size();
    EXPECT_FALSE(WaitUntil([&] { return board.Received().size() > from; }, 300ms)) << "talks while disconnected";
    board.Silent = false;
    Connect();
}

TEST_F(ControllerTest, RequestsWhileDisconnectedDoNothing) {
    Resume();  // the freeze button does nothing without a board
    EXPECT_EQ(f->Running.load(), 0);
    Arm();
    Disarm();  // TriggerArm, then TriggerCancel and Start
    SelectCalibres(0, 0);
    EXPECT_FALSE(WaitUntil([&] { return !board.Received().empty(); }, 300ms));
    EXPECT_EQ(f->TimeIndex.load(), 12) << "calibres are taken only while connected";
}

TEST_F(ControllerTest, ADisarmReopensThePortInUseWhateverThePortBoxShowsBySince) {
    const size_t armed = ArmACaptureThatNeverEnds();
    f->SetPortText("/nonexistent/typed-since");  // edited while connected, never opened
    Disarm();
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(armed, {'O', 'K', 'c', 'v', 1}); }))
        << "the board in use was not greeted again";
    EXPECT_TRUE(ui.Boxes().empty()) << "the typed name was opened";
    EXPECT_EQ(f->PortName, board.PortPath());
    EXPECT_EQ(Status(), Connected());
}

TEST_F(ControllerTest, CalibresPickedBeforeTheBoardIsOpenedAreAppliedAndTheAcquisitionRuns) {
    // Picked with no board: their CalibreChange finds nothing to talk to. Opened, the acquisition
    // runs at them ("0.5 ms": 'v' with the argument 1, at "1.25 V": 'a').
    SelectCalibres(2, 2);
    ASSERT_TRUE(WaitUntil([&] { return !f->Ev(CalibreChange).IsSet(); }, 5s));
    Connect();
    EXPECT_TRUE(WaitUntil([&] { return ReceivedAfter(0, {'a', 'v', 1}); }, 10s)) << "no block at the calibres picked";
    EXPECT_EQ(f->TimeIndex.load(), 2);
    EXPECT_EQ(f->VoltIndex.load(), 2);
}

TEST_F(ControllerTest, AnArmTakenBackWithinOneBlockCapturesNothing) {
    Connect();
    SelectCalibres(8, 0);  // "50 ms": the control thread is inside a block for a while
    ASSERT_TRUE(WaitUntil([&] { return ReceivedAfter(0, {'c', 'v'}); }));
    Arm();
    Disarm();
    // The disarm's own Start, taken once the control thread is back from that block, does not
    // undo the freeze.
    Freeze();
    ASSERT_TRUE(WaitUntil([&] { return !f->Ev(Start).IsSet(); }, 5s));
    ASSERT_TRUE(WaitUntil([&] { return !f->Ev(TriggerArm).IsSet(); }, 5s)) << "never back in the main wait";
    // The disarm's Start may have been taken before the freeze: the block the control thread then
    // asked for (a second at "50 ms") is let finish, as any block asked before a freeze.
    ASSERT_TRUE(WaitUntil([&] { return !f->Acquiring.load(); }, 5s)) << "still acquiring";
    const size_t idle = board.Received().size();
    EXPECT_FALSE(WaitUntil([&] { return board.Received().size() > idle; }, 500ms)) << "talks while frozen";
    EXPECT_EQ(Count('t'), 0u) << "a capture was started for an arm the user had taken back";
    EXPECT_EQ(f->Running.load(), 0);
}

TEST_F(ControllerTest, StoppingEndsEveryThreadWhenAWorkerCouldNotStart) {
    struct Case {
        const char* worker;
        int index;
        TEventSlot requestLeftWaiting;  // the control thread's request that nobody takes
    } cases[] = {
        {"reader", 0, ReadRequest},
        {"writer", 1, WriteRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.worker);
        TearDown();
        ui.Clear();
        board.Reset();
        f = std::make_unique<TInstrument>(ui);
        f->Workers.Refused[c.index] = true;
        workers::ConstructWithoutWindow(*f, true);
        f->SetPortText(board.PortPath());
        EXPECT_EQ(ui.Beeps(), 1);
        f->Signal(OpenRequest);
        ASSERT_TRUE(WaitUntil([&] { return f->Ev(c.requestLeftWaiting).IsSet(); }, 5s));
        auto stop = std::async(std::launch::async, [&] { workers::StopThreads(*f); });
        ASSERT_EQ(stop.wait_for(10s), std::future_status::ready) << "the stop hangs";
        EXPECT_TRUE(f->Stopped());
    }
}

TEST_F(ControllerTest, ABoardErrorDisarmsTheTriggerOnTheWindowsSideFlagAndCaptionTogether) {
    // The window thread, busy elsewhere, has not come to the error yet: meanwhile a click on
    // the trigger button must find flag and caption still in step.
    f->TriggerArmed = 1;
    ui.HoldPosts(true);
    ui.AutoAnswer(TBoxAnswer::Cancel);
    ReportBoardError(*f);
    EXPECT_EQ(f->Connected.load(), 0);
    EXPECT_EQ(f->TriggerArmed.load(), 1) << "the flag changed where the window cannot see its caption change";
    EXPECT_FALSE(ui.Text(TControl::ButtonTrig).has_value());
    EXPECT_GE(ui.RunHeldPosts(), 1);
    EXPECT_EQ(f->TriggerArmed.load(), 0);
    EXPECT_EQ(ui.Text(TControl::ButtonTrig), "Activer Trigger");
}
