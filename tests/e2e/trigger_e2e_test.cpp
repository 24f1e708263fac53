// Catching the event against the simulator's rare pulse, the window driven as a user would: in
// Normal every block that carried a pulse is counted and none other, and the screen holds the
// last one; Unique stops on the first.
#include <algorithm>
#include <set>

#include <QAction>
#include <QPushButton>
#include <QScrollBar>

#include "display/trigger_state.h"
#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"
#include "window/trigger_actions.h"

namespace {

using namespace std::chrono_literals;

class TriggerE2E : public ScopeTest {
protected:
    // A pulse of 3 V (19 counts at "5 V") with edges of four samples, every third block, over a
    // baseline without noise; the window at "0.5 ms", the trigger bar ten steps up from its start
    // (level 139, halfway up the edges).
    void Start(const char* mode) {
        StartSim({"--unpaced", "--signal", "pulse", "--amplitude", "3", "--noise", "0", "--pulse-every-blocks", "3",
                  "--seed", "5"});
        StartScope();
        triggers = window::TriggersOf(*w);
        ASSERT_NE(triggers, nullptr);
        w->ScrollBar_Trigger->setValue(117);
        triggers->Mode[mode == std::string("normal") ? 1 : 2]->trigger();
        Open();
        Pick(w->TmpDiv, 2);  // "0.5 ms"
    }
    // The blocks of 1024 samples the board sent, and those that carried a pulse.
    std::pair<size_t, size_t> Sent() const {
        size_t blocks = 0, pulses = 0;
        for (const auto& e : sim->Records()) {
            blocks += e.Kind == "block" && e.Length == 1025;
            pulses += e.Kind == "pulse";
        }
        return {blocks, pulses};
    }
    window::TriggerActions* triggers = nullptr;
};

TEST_F(TriggerE2E, NormalCountsEveryPulseTheBoardSentAndNothingElse) {
    Start("normal");
    ASSERT_TRUE(sim->WaitForRecords(
        [](const auto& r) { return std::count_if(r.begin(), r.end(), [](const auto& e) { return e.Kind == "pulse"; }) >= 20; },
        30s));
    Click(w->FrezBtn);  // freeze: the block in progress is the last
    // Every whole block the board sent has been through the count once the acquisition has stopped.
    ASSERT_TRUE(WaitUntil([&] { return w->TriggerBlocks.load() == Sent().first; }, 10s))
        << w->TriggerBlocks.load() << " counted, " << Sent().first << " sent";
    const auto [blocks, pulses] = Sent();
    EXPECT_EQ(w->TriggerHits.load(), pulses) << blocks << " blocks";
    EXPECT_GE(pulses, 20u);
    EXPECT_NE(display::TriggerStateText(*w, w->TriggerLastNs.load()), "ATTENTE");
}

TEST_F(TriggerE2E, UniqueStopsOnTheFirstPulse) {
    Start("unique");
    // The button's caption comes by a post to the window thread, after the flags.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return w->Running.load() == 0 && w->TriggerCaught.load() == 1 &&
                   w->FrezBtn->text() == QStringLiteral("Oscille :)");
        },
        30s));
    // Nothing more comes once it has stopped, and the screen holds a pulse.
    const size_t sent = Sent().first;
    EXPECT_EQ(w->TriggerBlocks.load(), sent);
    int high = 0;
    for (int i = 1; i <= kScreenSamples; ++i) high += w->ScreenSample(i) >= 140;
    EXPECT_GT(high, 5);
    // Stopped, the corner's "DÉCL. il y a N s" still grows: the held picture is drawn again
    // though no block comes.
    int pictures = 0;
    QObject::connect(w.get(), &TFenetre::PictureShown, [&pictures] { ++pictures; });
    EXPECT_TRUE(WaitUntil([&] { return pictures >= 2; }, 10s)) << pictures << " pictures while stopped";
    EXPECT_EQ(w->TriggerBlocks.load(), sent);
}

}  // namespace
