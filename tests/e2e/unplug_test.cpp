// A USB adapter pulled out under the scope: whatever it was waiting for ends at once with the
// board error, not at a time-out, and once the adapter is back under its stable name (a
// /dev/serial/by-id/ link, which follows it to whatever ttyUSB number it gets), one
// "Recommencer" or "Ouvre Com" finds the board again.
#include <chrono>
#include <fstream>
#include <sstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/e2e/scope_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"
#include "window/export_actions.h"
#include "window/widgets.h"
#include "window/measures_log.h"
#include "window/measures_window.h"
#include "window/recording_window.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class Unplug : public ScopeTest {};

TEST_F(Unplug, EndsWhatWasWaitingAtOnceAndAReplugUnderTheStableNameReconnects) {
    struct Case {
        const char* name;
        std::vector<std::string> board;
        std::function<void(Unplug&)> reach;  // from a fresh window to the wait the unplug cuts
        std::chrono::milliseconds bound;     // under the wait's own time limit, if it has one
        bool box;                            // a board error (retry box) rather than a failed open
    } cases[] = {
        {"acquiring at \"0.5 ms\" (a block's read: 3 s time-out)", {},
         [](Unplug& t) {
             t.Open();
             Pick(t.w->TmpDiv, 2);
             ASSERT_TRUE(t.WaitForBlocks(t.Blocks() + 3));
         },
         2500ms, true},
        {"a triggered capture waiting for a crossing (no time limit)", {"--signal", "dc", "--amplitude", "0"},
         [](Unplug& t) {
             t.Open();
             Pick(t.w->TmpDiv, 0);
             ASSERT_TRUE(WaitUntil([&] { return t.SentAfter(0, {'c', 'm'}); }, 5s));
             const size_t from = t.Sent().size();
             Click(t.w->ButtonTrig);
             ASSERT_TRUE(WaitUntil([&] { return t.SentAfter(from, {'t', 129, 'c', 'm', 0xFF}); }, 5s));
         },
         10s, true},
        {"greeting a silent board (500 ms time-out)", {"--silent"},
         [](Unplug& t) {
             Click(t.w->Ouvre_Com);
             ASSERT_TRUE(WaitUntil([&] { return t.SentAfter(0, {'O', 'K'}); }, 5s));
         },
         2000ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.reset();
        StartBoardAtLink(c.board);
        StartScope(Link());
        c.reach(*this);
        if (HasFatalFailure()) return;

        ASSERT_TRUE(sim->Unplug());
        const auto pulled = Clock::now();
        QMessageBox* box = nullptr;
        const bool ended = WaitUntil(
            [&] {
                if (c.box) {
                    const auto open = w->OpenBoxes();
                    box = open.empty() ? nullptr : open.front();
                    return box != nullptr;
                }
                return Status() == " La carte agonise, ou elle ne répond pas...";
            },
            c.bound);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pulled).count();
        std::cout << c.name << ": ended " << ms << " ms after the unplug" << std::endl;
        ASSERT_TRUE(ended) << "still waiting " << ms << " ms after the unplug; status " << Status().toStdString();
        if (c.box) {
            EXPECT_EQ(box->text(), "Erreur pendant la communication avec la carte");
            EXPECT_EQ(Status(), " Erreur avec la carte :(");
        }

        // Plugged in again: another device behind the same stable name.
        StartBoardAtLink({});
        if (c.box) {
            ASSERT_TRUE(Press(box, "Recommencer"));
        } else {
            ASSERT_TRUE(WaitUntil([&] { return w->Ouvre_Com->isEnabled(); }));
            Click(w->Ouvre_Com);
        }
        ASSERT_TRUE(WaitUntil([&] { return Status() == Connected(); }, 10s)) << Status().toStdString();
        EXPECT_TRUE(WaitForBlocks(Blocks() + 3)) << "no acquisition after the replug";
        EXPECT_LT(Fermer(), 3s);
    }
}

}  // namespace

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A recording and the measurements log running in the window as the adapter is pulled out: the
// box says why, the recording ends whole with its file kept and says so, the menu offers a new
// one; nothing more reaches the measurements log, however the mouse moves over the screen.
TEST_F(Unplug, ARecordingEndsWholeWithItsFileKeptAndTheLogTakesNoMoreLines) {
    TempFolder folder{"tarnvale-unplug-rec"};
    StartBoardAtLink({});
    StartScope(Link());
    Open();
    Pick(w->TmpDiv, 3);  // "1 ms"
    window::ExportActions* e = window::ExportsOf(*w);
    const std::string path = (folder.Path() / "enregistrement.csv").string();
    const std::string log = (folder.Path() / "mesures.csv").string();
    QString answer = QString::fromStdString(path);
    e->ChooseFile = [&](const QString&, const QString&, const QString&) { return answer; };
    e->Record->trigger();
    window::TEnregistrement* rec = e->Recording();
    ASSERT_TRUE(rec->Recording());
    e->OpenMeasures();
    window::TMesures* m = e->Measures();
    answer = QString::fromStdString(log);
    m->ToggleLog();
    ASSERT_TRUE(m->Log->Logging());
    ASSERT_TRUE(WaitUntil([&] { return rec->Recorder().Stats().Blocks >= 3 && m->Log->Lines() >= 3; }, 10s));

    ASSERT_TRUE(sim->Unplug());
    QMessageBox* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(rec->Recording());
    const uint64_t blocks = rec->Recorder().Stats().Blocks;
    EXPECT_EQ(box->text(), "Erreur pendant la communication avec la carte");
    const QStringList detail = box->informativeText().split('\n');
    ASSERT_EQ(detail.size(), 2) << box->informativeText().toStdString();
    EXPECT_TRUE(detail[0].contains(QString::fromUtf8("n'existe plus"))) << detail[0].toStdString();
    EXPECT_EQ(detail[1], QString::fromUtf8("enregistrement arrêté, fichier conservé (%1 blocs)").arg(blocks));
    EXPECT_EQ(e->Record->text(), QString::fromUtf8("Enregistrer en continu…"));
    EXPECT_EQ(rec->Etat->text(), QString::fromUtf8("arrêté : la carte est perdue"));
    const std::string text = FileText(path);
    ASSERT_FALSE(text.empty());
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("# pause : ") && last.ends_with(" s, erreur\n")) << last;

    // The picture of the last block before the loss may still be on its way (a slow drawing):
    // its line is due. After it, the mouse over the screen, on its way to the box: pictures of
    // the last frame, no line.
    ASSERT_TRUE(WaitUntil([&] { return m->Log->BlocksAtLastLine() == w->Blocks->Published(); }));
    const uint64_t lines = m->Log->Lines();
    for (int x = 10; x < 400; x += 30) QTest::mouseMove(w->Im_Curseur, QPoint(x, 100));
    w->Button->click();  // the spectrum and back: pictures again
    w->Button->click();
    ASSERT_TRUE(WaitUntil([&] { return m->Frequence->isVisible(); }));
    EXPECT_EQ(m->Log->Lines(), lines);
    Press(box, "Annuler");
    EXPECT_LT(Fermer(), 3s);
}

}  // namespace
