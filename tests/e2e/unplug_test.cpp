// A USB adapter pulled out under the scope: whatever it was waiting for ends at once with the
// board error, not at a time-out, and once the adapter is back under its stable name (a
// /dev/serial/by-id/ link, which follows it to whatever ttyUSB number it gets), one
// "Recommencer" or "Ouvre Com" finds the board again.
#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"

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
