// The whole instrument, window included, against the simulated board.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/frame_mailbox.h"
#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST_F(ScopeTest, OpeningShowsTheLiveSignal) {
    StartSim({});
    StartScope();
    Open();
    EXPECT_FALSE(w->Ouvre_Com->isEnabled());
    EXPECT_TRUE(w->TmpDiv->isEnabled());
    EXPECT_TRUE(w->VDiv->isEnabled());
    // Counted after the opening, so that the three blocks waited for are new ones.
    const size_t before = Blocks();
    ASSERT_TRUE(WaitForBlocks(before + 3));
    // A block sent by the board is not yet a picture: the window's side still has to draw it,
    // hence a second wait.
    ASSERT_TRUE(WaitUntil([&] { return w->Screen->HasFront(); })) << "no picture reached the window";
    EXPECT_TRUE(w->OpenBoxes().empty());
}

TEST_F(ScopeTest, ASquareWaveOfOneKilohertzReadsOneMillisecondAtTheOneMillisecondCalibre) {
    StartSim({"--signal", "square", "--freq", "1000", "--amplitude", "2"});
    StartScope();
    Open();
    // Taken before the pick, so that only letters sent because of it can match.
    const size_t from = Sent().size();
    Pick(w->TmpDiv, 3);  // "1 ms"
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(from, {'c', 'v', 3}); }, 5s));
    // The three readouts come by three posts from the display thread, one after another: wait for
    // all of them, not for the first.
    const auto readouts = [&] {
        return w->Edit_periode->text().toStdString() + " " + w->EditMin->text().toStdString() + " " +
               w->EditMax->text().toStdString();
    };
    // The peak is a whole number of counts: 2 V / 0.1562 V is 12.8, rounded to 13, and 13 x 0.1562
    // V gives 2.03 V. One period at 1000 Hz is 1.0E-03 s.
    EXPECT_TRUE(WaitUntil([&] { return readouts() == "1.0E-03 s -2.03 V 2.03 V"; }, 5s))  // 13 counts of 0.1562 V
        << readouts();
}

TEST_F(ScopeTest, FreezeStopsTheBlocksAndResumeBringsThemBack) {
    StartSim({"--unpaced"});
    StartScope();
    Open();
    ASSERT_TRUE(WaitForBlocks(Blocks() + 3));
    Click(w->FrezBtn);
    EXPECT_EQ(w->FrezBtn->text(), "Oscille :)");
    // A request under way at the click may still bring a block, so one count taken at once would
    // prove nothing. Each try notes the count and waits 200 ms for one more; the loop ends on the
    // first try in which none comes.
    ASSERT_TRUE(WaitUntil([&] {
        const size_t n = Blocks();
        return !WaitForBlocks(n + 1, 200ms);
    }));
    Click(w->FrezBtn);
    EXPECT_EQ(w->FrezBtn->text(), "Freeze ! :)");
    EXPECT_TRUE(WaitForBlocks(Blocks() + 3)) << "no blocks after resuming";
}

// Freeze and resume within one request (a quick double click at the slow calibres, where the
// board answers a request a sample period later): the run goes on, and the next freeze keeps its
// samples on the screen. The start the resume asked for is no new, empty run once frozen again.
TEST_F(ScopeTest, AFreezeTakenBackWithinARequestLeavesTheNextFreezeItsSamples) {
    StartSim({});
    StartScope();
    Open();  // "1s": a sample every 20 ms
    ASSERT_TRUE(WaitForBlocks(Blocks() + 10, 20s));
    Click(w->FrezBtn);
    Click(w->FrezBtn);
    ASSERT_TRUE(WaitForBlocks(Blocks() + 10, 20s));
    // Reads the run's number and its sample count under one hold of the display lock, so that the
    // two belong to the same moment.
    auto run = [&] {
        platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
        const std::pair<uint64_t, size_t> r{w->Run.Number(), w->Run.Kept()};
        w->DisplayLock.Release();
        return r;
    };
    const uint64_t number = run().first;
    Click(w->FrezBtn);
    // The click only asks for the freeze. Waiting for Acquiring to fall to 0 lets the request in
    // progress end before the run is read.
    ASSERT_TRUE(WaitUntil([&] { return w->Acquiring.load() == 0; }, 10s));
    EXPECT_EQ(run().first, number);
    // Ten blocks before the double click and ten after it, at one sample each, make at least 20 if
    // the run was never restarted. A run begun anew by the resume would hold only about half of
    // that.
    EXPECT_GE(run().second, 20u);
    Click(w->FrezBtn);
    ASSERT_TRUE(WaitForBlocks(Blocks() + 3, 20s));
    EXPECT_EQ(run().first, number + 1) << "resuming starts one new run";
}

TEST_F(ScopeTest, EachCalibreChangeSendsTheNewLetters) {
    StartSim({"--unpaced"});
    StartScope();
    Open();
    // The steps build on one another, so their order matters: each expected sequence joins the
    // calibre just picked with the one left by the steps before. The 'H' of the first pick stays
    // through both time changes, and the last pick turns it into 'B' while 'v', 199 remains.
    struct Step {
        QComboBox* box;
        int index;
        std::vector<unsigned> bytes;
    } steps[] = {
        {w->VDiv, 5, {'H', 'l', 19}},   // "156 mV" at "1s"
        {w->TmpDiv, 0, {'H', 'm'}},     // "0.15 ms"
        {w->TmpDiv, 8, {'H', 'v', 199}},
        {w->VDiv, 1, {'B', 'v', 199}},  // "2.5 V"
    };
    for (const Step& s : steps) {
        // Marked anew for each step, so that letters from an earlier calibre cannot satisfy this
        // one.
        const size_t from = Sent().size();
        Pick(s.box, s.index);
        EXPECT_TRUE(WaitUntil([&] { return SentAfter(from, s.bytes); }, 5s)) << s.index;
    }
    // The labels are posted to the window before the letters go out, but may land after them.
    EXPECT_TRUE(WaitUntil([&] { return w->LabelY1->text() == "5.00 V" && w->LabelYM1->text() == "-5.00 V"; }))
        << w->LabelY1->text().toStdString() << " / " << w->LabelYM1->text().toStdString();
    EXPECT_EQ(w->FrezBtn->text(), "Freeze ! :)");
}

TEST_F(ScopeTest, ATriggeredCaptureShowsOneFrameStaysFrozenAndDisarmingResumes) {
    StartSim({"--signal", "sine", "--freq", "1000", "--amplitude", "3"});
    StartScope();
    Open();
    Pick(w->TmpDiv, 2);  // "0.5 ms"
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(0, {'c', 'v', 1}); }, 5s));
    const size_t from = Sent().size();
    Click(w->ButtonTrig);
    EXPECT_EQ(w->ButtonTrig->text(), "Desactiver Trigger");
    // Arming puts 't' and the level, 129, ahead of the calibre's usual letters.
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(from, {'t', 129, 'c', 'v', 1}); }, 5s));
    // The next block is the frame: the board is asked nothing while a request is under way.
    ASSERT_TRUE(WaitForBlocks(Blocks() + 1)) << "no frame";
    ASSERT_TRUE(WaitUntil([&] { return w->Edit_periode->text() == "1.0E-03 s"; }, 5s));
    const size_t frames = Blocks();
    const size_t sent = Sent().size();
    // A wait that is meant to run out: the check passes only if the board receives no byte for the
    // whole 400 ms.
    EXPECT_FALSE(WaitUntil([&] { return Sent().size() > sent; }, 400ms)) << "still acquiring after the capture";
    EXPECT_EQ(w->FrezBtn->text(), "Freeze ! :)") << "arming leaves the freeze button alone";
    Click(w->ButtonTrig);
    EXPECT_EQ(w->ButtonTrig->text(), "Activer Trigger");
    // `frames` was counted before the disarm and nothing was acquired since, so these three blocks
    // can only come from the resumed acquisition.
    EXPECT_TRUE(WaitForBlocks(frames + 3)) << "disarming did not resume the acquisition";
}

TEST_F(ScopeTest, DisarmingACaptureWhoseFrameNeverComesResumesAndFermerStillEnds) {
    StartSim({"--signal", "dc", "--amplitude", "0"});  // 128 counts: never crosses 129
    StartScope();
    Open();
    Pick(w->TmpDiv, 0);
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(0, {'c', 'm'}); }, 5s));
    size_t from = Sent().size();
    Click(w->ButtonTrig);
    // Waiting for the closing 0xFF as well makes sure the whole armed request has gone out, so
    // that the disarm below falls while the frame is awaited.
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(from, {'t', 129, 'c', 'm', 0xFF}); }, 5s));
    from = Sent().size();
    const size_t blocks = Blocks();
    Click(w->ButtonTrig);
    // The greeting comes before the plain request, and the sequence must be unbroken: 'O', 'K',
    // then the letters of the calibre without 't' and its level.
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(from, {'O', 'K', 'c', 'm'}); }, 5s)) << "not greeted again";
    EXPECT_TRUE(WaitForBlocks(blocks + 2)) << "no acquisition after the disarm";

    // Armed again, the frame never comes: FERMER still ends it all.
    from = Sent().size();
    Click(w->ButtonTrig);
    // FERMER is to be pressed during the wait for a frame, not before the request has left.
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(from, {0xFF}); }, 5s));
    EXPECT_LT(Fermer(), 3s);
}

TEST_F(ScopeTest, TheRollingCalibresGetOneSamplePerRequest) {
    StartSim({"--unpaced"});
    StartScope();
    Open();  // "1s"
    // Forty blocks, the first of them sent right after the opening; the loop below checks every
    // one recorded, and ASSERT stops it at the first wrong length instead of repeating the
    // failure.
    ASSERT_TRUE(WaitForBlocks(40));
    for (const auto& e : sim->Records()) {
        if (e.Kind == "block") {
            ASSERT_EQ(e.Length, 2u);
        }
    }
}

TEST_F(ScopeTest, ASilentBoardIsReportedInTheStatusBarWithoutABox) {
    StartSim({"--silent"});
    StartScope();
    const auto t0 = Clock::now();
    Click(w->Ouvre_Com);
    // The status shown while the attempt is under way, during which the button stays disabled.
    // Only afterwards does the message about the board replace it.
    ASSERT_TRUE(WaitUntil([&] { return Status() == QString::fromUtf8(" Port de communication fermé"); }));
    EXPECT_FALSE(w->Ouvre_Com->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return Status() == QString::fromUtf8(" La carte agonise, ou elle ne répond pas..."); },
                          10s));
    // A lower bound: the window must have given the board time to answer, not given up at once.
    EXPECT_GE(Clock::now() - t0, 900ms);
    EXPECT_TRUE(w->Ouvre_Com->isEnabled());
    EXPECT_TRUE(w->OpenBoxes().empty());
    EXPECT_LT(Fermer(), 3s);
}

TEST_F(ScopeTest, ABoardThatFallsSilentOffersARetryThatReconnects) {
    StartSim({"--hang-after", "5"});
    StartScope();
    Open();
    QMessageBox* box = Box(15s);
    ASSERT_NE(box, nullptr) << "no box after the board fell silent";
    EXPECT_EQ(box->text(), "Erreur pendant la communication avec la carte");
    EXPECT_EQ(box->windowTitle(), "Pb !");
    EXPECT_EQ(Status(), " Erreur avec la carte :(");
    EXPECT_TRUE(w->Ouvre_Com->isEnabled());
    EXPECT_FALSE(w->TmpDiv->isEnabled());
    EXPECT_TRUE(w->isEnabled()) << "the box must not block the main window";
    // The result is not checked here: if the caption were missing, the wait for the connected
    // status below would fail.
    Press(box, "Recommencer");
    ASSERT_TRUE(WaitUntil([&] { return Status() == Connected(); }, 10s)) << Status().toStdString();
    // It falls silent again after five more: this time cancel, and open again by hand.
    box = Box(15s);
    ASSERT_NE(box, nullptr);
    Press(box, "Annuler");
    ASSERT_TRUE(WaitUntil([&] { return w->OpenBoxes().empty(); }));
    // Cancelling closes the box but leaves the error on display, and the port closed until the
    // user opens it again.
    EXPECT_EQ(Status(), " Erreur avec la carte :(");
    Open();
}

TEST_F(ScopeTest, FermerEndsTheProgramInEveryState) {
    struct Case {
        const char* state;
        std::vector<std::string> sim;
        std::function<void(ScopeTest&)> reach;
        // The longest FERMER may take in that state. A block cut off in the middle gets 3500 ms,
        // the other states 1000 ms.
        std::chrono::milliseconds bound;
    } cases[] = {
        {"no board", {}, [](ScopeTest&) {}, 1000ms},
        {"acquiring", {}, [](ScopeTest& t) { t.Open(); }, 1000ms},
        {"frozen", {}, [](ScopeTest& t) { t.Open(); Click(t.w->FrezBtn); }, 1000ms},
        {"board silent in the middle of a block", {"--silent-after", "2"},
         [](ScopeTest& t) {
             t.Open();
             // A failed ASSERT leaves only this lambda, so the loop still goes on to FERMER and to
             // the cases after it.
             ASSERT_TRUE(t.WaitForBlocks(2));
         },
         3500ms},
        {"a box open", {"--hang-after", "1"},
         [](ScopeTest& t) {
             t.Open();
             // The box must be up before FERMER is pressed, since closing with it open is the
             // state under test.
             ASSERT_NE(t.Box(15s), nullptr);
         },
         1000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        // Clears away the case before, window first. On the first pass there is nothing to
        // release, and the last case is left to the TearDown that the framework calls.
        TearDown();
        StartSim(c.sim);
        StartScope();
        c.reach(*this);
        const auto took = Fermer();
        EXPECT_LT(took, c.bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}
