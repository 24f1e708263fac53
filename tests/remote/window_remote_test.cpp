// The window and a script share the controls: a calibre set over SCPI shows in its box, a pick
// in a box shows in the next query, the trigger level moves the trigger bar. The test thread is
// the window thread: answers are waited for while it runs the window's events.
#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include "tests/e2e/scope_fixture.h"
#include "tests/remote/loopback_client.h"
#include "tests/support/wait.h"
#include "display/trigger_state.h"
#include "window/trigger_actions.h"
#include "window/export_actions.h"
#include "window/remote_actions.h"

namespace {

class WindowRemoteTest : public ScopeTest {
protected:
    void SetUp() override {
        StartSim({"--signal", "sine", "--amplitude", "2"});
        StartScope();
        Open();
        remote = window::RemoteOf(*w);
        ASSERT_NE(remote, nullptr);
        remote::TListenAddress a;
        a.Port = 0;
        QString error;
        ASSERT_TRUE(remote->StartServer(a, &error)) << error.toStdString();
        client = std::make_unique<LoopbackClient>(remote->Server()->Address().Port);
    }
    // Sends a query and runs the window until its answer is in.
    std::string Ask(const std::string& query) {
        client->Send(query + "\n");
        return Answer(query);
    }
    // Runs the window until the next answer is in.
    std::string Answer(const std::string& query) {
        std::string line;
        bool ok = false;
        WaitUntil([&] {
                line = client->ReadLine(&ok, std::chrono::milliseconds(0));
                return ok;
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(ok) << query;
        return line;
    }

    window::RemoteActions* remote = nullptr;
    std::unique_ptr<LoopbackClient> client;
};

TEST_F(WindowRemoteTest, AScriptMeasuresTheWholeScreenWhateverCursorsTheWindowShows) {
    // Frozen on one frame of the 2 V sine: Mesures would measure between the cursors, a script
    // the whole screen.
    EXPECT_EQ(Ask(":TIM:SCAL 0.5E-3;*OPC?"), "1");
    EXPECT_EQ(Ask(":STOP;*OPC?"), "1");
    const std::string whole = Ask(":MEAS:VPP?");
    EXPECT_GT(std::stod(whole), 3.0) << whole;
    w->Cursor1X = 0;
    w->Cursor2X = 3;
    w->Cursor1Placed = 1;
    w->Cursor2Placed = 1;
    EXPECT_EQ(Ask(":MEAS:VPP?"), whole);
    // Unless it asks for the cursors' samples: four of them span less of the sine.
    const std::string between = Ask(":MEAS:GATE ON;:MEAS:VPP?");
    EXPECT_LT(std::stod(between), std::stod(whole)) << between;
    EXPECT_EQ(Ask(":MEAS:GATE OFF;:MEAS:VPP?"), whole);
}

TEST_F(WindowRemoteTest, ACalibreSetOverScpiShowsInItsBox) {
    EXPECT_EQ(Ask(":TIM:SCAL 0.5E-3;:CHAN1:SCAL 0.625;*OPC?"), "1");
    EXPECT_EQ(w->TmpDiv->currentIndex(), 2);
    EXPECT_EQ(w->VDiv->currentIndex(), 3);
    EXPECT_EQ(w->TimeIndex.load(), 2);  // and the acquisition takes it
    EXPECT_EQ(w->VoltIndex.load(), 3);
}

TEST_F(WindowRemoteTest, APickInABoxShowsInTheNextQuery) {
    Pick(w->TmpDiv, 5);
    Pick(w->VDiv, 1);
    EXPECT_EQ(Ask(":TIM:SCAL?;:CHAN1:SCAL?"), "0.005;2.4992");
}

TEST_F(WindowRemoteTest, TheTriggerLevelMovesTheTriggerBar) {
    EXPECT_EQ(Ask(":TRIG:LEV 0;*OPC?"), "1");
    EXPECT_EQ(w->ScrollBar_Trigger->value(), 128);
    w->ScrollBar_Trigger->setValue(96);  // 32 counts above 0 V: one division
    EXPECT_EQ(Ask(":TRIG:LEV?"), "4.9984");
}

// The trigger's sweep, slope and position go through the menu's entry points: the instrument
// holds them (the screen draws with them) and the menu shows them when it opens; a setting of
// the menu shows in the next query.
TEST_F(WindowRemoteTest, TheTriggerModeSlopeAndPositionAreTheWindowsOwn) {
    auto* triggers = window::TriggersOf(*w);
    ASSERT_NE(triggers, nullptr);
    EXPECT_EQ(Ask(":TRIG:SWE NORM;:TRIG:SLOP NEG;:TRIG:POS 50;*OPC?"), "1");
    EXPECT_EQ(display::CurrentTriggerMode(*w), display::TriggerMode::Normal);
    EXPECT_EQ(display::CurrentTrigger(*w).Slope, display::TriggerSlope::Falling);
    EXPECT_EQ(display::CurrentTrigger(*w).Column, 250);
    triggers->UpdateMenu();  // as the menu does when it opens
    EXPECT_TRUE(triggers->Mode[1]->isChecked());
    EXPECT_TRUE(triggers->Slope[1]->isChecked());
    EXPECT_TRUE(triggers->Position[2]->isChecked());
    triggers->Mode[0]->trigger();
    triggers->Slope[0]->trigger();
    triggers->Position[3]->trigger();
    EXPECT_EQ(Ask(":TRIG:SWE?;SLOP?;POS?"), "AUTO;POS;90");
}

// :TRIG:STAT? follows the trigger: Normal waits while the sine never reaches the level, and
// triggers once it does; Auto always draws.
TEST_F(WindowRemoteTest, TheTriggerStatusFollowsTheCrossings) {
    Pick(w->TmpDiv, 2);  // "0.5 ms": whole blocks
    EXPECT_EQ(Ask(":TRIG:LEV 4.5;:TRIG:SWE NORM;*OPC?"), "1");  // above the sine's 2 V
    EXPECT_EQ(Ask(":TRIG:STAT?"), "WAIT");
    EXPECT_EQ(Ask(":TRIG:LEV 0;*OPC?"), "1");
    EXPECT_TRUE(WaitUntil([&] { return Ask(":TRIG:STAT?") == "TRIG"; }, std::chrono::seconds(20)));
    EXPECT_EQ(Ask(":TRIG:SWE AUTO;*OPC?;:TRIG:STAT?"), "1;TRIG");
}

// :SINGle is the Unique mode: *OPC? answers once the first crossing has frozen the acquisition,
// and the window's button offers to resume.
TEST_F(WindowRemoteTest, SingleIsTheUniqueModeAndOpcAnswersOnceItHasFrozen) {
    Pick(w->TmpDiv, 2);
    EXPECT_EQ(Ask(":TRIG:LEV 0;:SING;*OPC?"), "1");
    EXPECT_EQ(display::CurrentTriggerMode(*w), display::TriggerMode::Unique);
    EXPECT_EQ(Ask(":TRIG:SWE?;:TRIG:STAT?;:ACQ:STAT?"), "SING;STOP;STOP");
    EXPECT_EQ(w->Running.load(), 0);
    EXPECT_EQ(w->FrezBtn->text(), QStringLiteral("Oscille :)"));
    EXPECT_EQ(w->TriggerArmed.load(), 0) << "not the board's own triggered frame";
    // Frozen, the counts hold still: those of the Mesures line, the crossing that froze it in.
    EXPECT_GE(w->TriggerHits.load(), 1u);
    EXPECT_EQ(Ask(":TRIG:COUN?"), std::to_string(w->TriggerHits.load()) + "," + std::to_string(w->TriggerBlocks.load()));
    EXPECT_EQ(Ask(":TRIG:SWE AUTO;:RUN;*OPC?;:ACQ:STAT?"), "1;RUN");
}

// At the rolling calibres too: the samples in time order, frozen once a window with the crossing
// at the trigger's position has come.
TEST_F(WindowRemoteTest, SingleAtTheRollingCalibresFreezesOnTheFirstWindow) {
    Pick(w->TmpDiv, 9);  // "100 ms"
    EXPECT_EQ(Ask(":TRIG:LEV 0;:SING;*OPC?;:SYST:ERR?"), "1;0,\"No error\"");
    EXPECT_EQ(Ask(":TRIG:SWE?;:TRIG:STAT?;:ACQ:STAT?"), "SING;STOP;STOP");
    EXPECT_EQ(w->Running.load(), 0);
    EXPECT_EQ(w->FrezBtn->text(), QStringLiteral("Oscille :)"));
    EXPECT_NE(w->TriggerLastNs.load(), 0);
    EXPECT_EQ(Ask(":RUN;*OPC?;:ACQ:STAT?"), "1;RUN");
}

// The board pulled out while a single shot waits for a crossing that never comes (the level above
// the sine): the *OPC? waiting for it is answered at once, as an instrument completes an operation
// it aborts, and the error queue says why, instead of leaving the client to its own time-out.
TEST_F(WindowRemoteTest, ABoardPulledOutCompletesAWaitingSingleShotWithAHardwareError) {
    Pick(w->TmpDiv, 2);
    EXPECT_EQ(Ask(":TRIG:LEV 4.5;:SING;:ACQ:STAT?"), "SING");
    client->Send("*OPC?\n");
    ASSERT_TRUE(sim->Unplug());
    EXPECT_EQ(Answer("*OPC?"), "1");
    EXPECT_EQ(Ask(":SYST:ERR?;:SYST:ERR?"), "-240,\"Hardware error\";0,\"No error\"");
    // Asked for once the board is gone: refused as before, nothing left waiting.
    EXPECT_EQ(Ask(":SING;*OPC?;:SYST:ERR?"), "1;-221,\"Settings conflict\"");
    // Nothing acquires without a board.
    EXPECT_EQ(Ask(":ACQ:STAT?"), "STOP");
}

TEST_F(WindowRemoteTest, StopAndRunAsTheFreezeButton) {
    EXPECT_EQ(Ask(":STOP;*OPC?;:ACQ:STAT?"), "1;STOP");
    EXPECT_EQ(w->FrezBtn->text(), QStringLiteral("Oscille :)"));
    EXPECT_EQ(Ask(":RUN;*OPC?;:ACQ:STAT?"), "1;RUN");
    EXPECT_EQ(w->FrezBtn->text(), QStringLiteral("Freeze ! :)"));
}

// The request on its way when :STOP comes still brings its block (at "0.5 ms" one is nearly
// always on its way): what follows the stop waits for it, so that every later query sees the
// same last frame.
TEST_F(WindowRemoteTest, AfterAStopEveryQuerySeesTheSameLastBlock) {
    EXPECT_EQ(Ask(":TIM:SCAL 0.5E-3;:WAV:FORM ASC;*OPC?"), "1");
    ASSERT_TRUE(WaitForBlocks(Blocks() + 3, std::chrono::seconds(20)));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Ask(":STOP;*OPC?"), "1");
        const std::string first = Ask(":WAV:DATA?");
        const uint64_t published = w->Blocks->Published();
        // The board has answered every request: the last byte it received is followed by a block.
        ASSERT_TRUE(sim->WaitForRecords(
            [](const auto& r) {
                const auto last = std::find_if(r.rbegin(), r.rend(),
                                               [](const auto& e) { return e.Kind == "rx" || e.Kind == "block"; });
                return last != r.rend() && last->Kind == "block";
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(Blocks(), published) << "a block was on its way after the stop had settled";
        EXPECT_TRUE(WaitUntil([&] { return w->Blocks->Published() >= Blocks(); }));
        EXPECT_TRUE(Ask(":WAV:DATA?") == first);
        EXPECT_EQ(Ask(":RUN;*OPC?"), "1");
        ASSERT_TRUE(WaitForBlocks(Blocks() + 2, std::chrono::seconds(20)));
    }
}

TEST_F(WindowRemoteTest, TheMenuItemOpensTheWindowThatStopsAndStartsIt) {
    auto* e = window::ExportsOf(*w);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->Menu->actions().contains(remote->Remote));
    EXPECT_EQ(remote->Remote->text(), QString::fromUtf8("Contrôle à distance…"));
    remote->Remote->trigger();
    QDialog* d = remote->Dialog();
    ASSERT_NE(d, nullptr);
    auto* clients = d->findChild<QLabel*>(QStringLiteral("RemoteClients"));
    EXPECT_TRUE(WaitUntil([&] { return clients->text().contains(QStringLiteral("127.0.0.1:")); }));
    auto* toggle = d->findChild<QPushButton*>(QStringLiteral("RemoteToggle"));
    EXPECT_EQ(toggle->text(), QString::fromUtf8("Arrêter"));
    toggle->click();
    EXPECT_EQ(remote->Server(), nullptr);
    EXPECT_TRUE(client->WaitClosed());
    EXPECT_EQ(toggle->text(), QString::fromUtf8("Démarrer"));
}

}  // namespace
