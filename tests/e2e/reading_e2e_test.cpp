// A recording opened while the board acquires: the acquisition pauses as Freeze pauses it, the
// board staying open, and Échap brings the live signal back with the acquisition running again.
#include <QPushButton>
#include <QTest>

#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"
#include "window/reading_actions.h"

using namespace std::chrono_literals;

TEST_F(ScopeTest, ARecordingPausesTheAcquisitionWithTheBoardOpenAndEchapResumesIt) {
    StartSim({"--signal", "sine", "--freq", "1000", "--amplitude", "3"});
    StartScope();
    Open();
    ASSERT_TRUE(WaitForBlocks(3));
    auto* r = window::ReadingOf(*w);
    interchange::TRecording rec;
    rec.Path = "essai.csv";
    rec.Runs.resize(1);
    rec.Runs[0].SecondsPerSample = 1e-5;
    rec.Runs[0].VoltsPerCount = 0.1562;
    rec.Runs[0].Counts.assign(4096, 140);
    r->Enter(std::move(rec));
    EXPECT_EQ(w->Running.load(), 0);
    EXPECT_EQ(w->Connected.load(), 1);
    EXPECT_EQ(w->FrezBtn->text(), QStringLiteral("Oscille :)"));
    EXPECT_FALSE(w->FrezBtn->isEnabled());

    r->BackToLive->trigger();  // Échap; its key is the window test's
    EXPECT_FALSE(r->Reading());
    EXPECT_EQ(w->FrezBtn->text(), QStringLiteral("Freeze ! :)"));
    EXPECT_TRUE(w->FrezBtn->isEnabled());
    // Blocks come again: the acquisition runs.
    const size_t now = Blocks();
    EXPECT_TRUE(WaitForBlocks(now + 3, 20s));
    EXPECT_EQ(w->Running.load(), 1);
    Fermer();
}
