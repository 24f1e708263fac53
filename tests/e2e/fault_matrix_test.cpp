// What a board, a cable or a second program can do wrong, end to end: each fault is reported
// as the user is told it will be, leaves the instrument disconnected, and "Ouvre Com" connects
// again once the board is back at the same port name. FERMER ends it all every time.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tests/e2e/scope_fixture.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;

namespace {

class FaultMatrix;

struct FaultCase {
    const char* Name;
    std::vector<std::string> Board;                  // the faulty board's options
    std::function<void(FaultMatrix&)> Provoke;       // from a fresh window to the fault
    const char* Status;                              // the status once it is reported
    const char* BoxText;                             // nullptr: reported without a box
    const char* Detail;                              // part of the box's detail, or nullptr
    const char* Answer;                              // pressed once the board is back
    std::function<void(FaultMatrix&)> BringBack;     // nullptr: a sound board at the same name
};

const char* const kBoardError = "Erreur pendant la communication avec la carte";
const char* const kCannotOpen = "Pb à l'ouverture du port serie";
const char* const kErrorStatus = " Erreur avec la carte :(";
const char* const kNoAnswerStatus = " La carte agonise, ou elle ne répond pas...";

class FaultMatrix : public ScopeTest, public ::testing::WithParamInterface<FaultCase> {
public:
    void TearDown() override {
        other.reset();
        ScopeTest::TearDown();
    }
    // Arms the trigger at a calibre that captures and waits until the board has the request.
    void ArmAtAFullFrameCalibre() {
        Pick(w->TmpDiv, 0);  // "0.15 ms"
        ASSERT_TRUE(WaitUntil([&] { return SentAfter(0, {'c', 'm'}); }, 5s));
        const size_t from = Sent().size();
        Click(w->ButtonTrig);
        ASSERT_TRUE(WaitUntil([&] { return SentAfter(from, {'t', 129, 'c', 'm', 0xFF}); }, 5s));
    }

    std::unique_ptr<TFenetre> other;  // a second instance of the program
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.Name;
}

void OpenOnly(FaultMatrix& t) {
    Click(t.w->Ouvre_Com);
}

// The same board, behaving again: what it sent while it misbehaved is still in the PC's input.
void SameBoard(FaultMatrix&) {}

// The same board, once its late answer to the greeting has reached the PC.
void SameBoardAfterItsLateAnswer(FaultMatrix& t) {
    ASSERT_TRUE(t.sim->WaitForRecords(
        [](const auto& records) {
            return std::any_of(records.begin(), records.end(), [](const auto& e) { return e.Kind == "tx"; });
        },
        10s))
        << "the late answer never went out";
}

const FaultCase kCases[] = {
    {"BoardNeverAnswers", {"--silent"}, OpenOnly, kNoAnswerStatus, nullptr, nullptr, nullptr, nullptr},
    {"FallsSilentDuringAcquisition", {"--silent-after", "3"}, OpenOnly, kErrorStatus, kBoardError, nullptr,
     "Recommencer", nullptr},
    {"FallsSilentDuringATriggeredCapture", {"--dies-when-armed"},
     [](FaultMatrix& t) {
         t.Open();
         t.ArmAtAFullFrameCalibre();
         // Nothing comes, as with a signal that never crosses the level: the user disarms.
         Click(t.w->ButtonTrig);
     },
     kErrorStatus, kBoardError, nullptr, "Annuler", nullptr},
    {"WrongEcho", {"--wrong-echo"}, OpenOnly, kErrorStatus, kBoardError, nullptr, "Annuler", nullptr},
    {"BlockOneByteShort", {"--short-block"}, OpenOnly, kErrorStatus, kBoardError, nullptr, "Annuler", nullptr},
    {"UnsolicitedByte", {"--extra-greeting-byte"}, OpenOnly, kErrorStatus, kBoardError, nullptr, "Annuler",
     nullptr},
    {"StrayBytesAfterABlock", {"--stray-after", "3"}, OpenOnly, kErrorStatus, kBoardError, nullptr, "Recommencer",
     SameBoard},
    {"GreetingAnsweredLate", {"--late-greeting", "700"}, OpenOnly, kNoAnswerStatus, nullptr, nullptr, nullptr,
     SameBoardAfterItsLateAnswer},
    {"PortDisappearsDuringAcquisition", {"--hangup-after", "3"}, OpenOnly, kErrorStatus, kBoardError, nullptr,
     "Recommencer", nullptr},
    {"PortHeldByAnotherInstance", {},
     [](FaultMatrix& t) {
         t.other = ShowScope(t.Link());
         Click(t.other->Ouvre_Com);
         ASSERT_TRUE(WaitUntil([&] { return StatusOf(*t.other) == ConnectedStatus(t.Link()); }, 10s));
         Click(t.w->Ouvre_Com);
     },
     kNoAnswerStatus, kCannotOpen, "déjà utilisé", "OK",
     [](FaultMatrix& t) {
         Click(t.other->Button1);  // the other program ends and lets the port go
         EXPECT_TRUE(t.other->Stopped());
         t.other.reset();
     }},
};

TEST_P(FaultMatrix, IsReportedDisconnectsAndReconnectsOnceTheBoardIsBack) {
    const FaultCase& c = GetParam();
    StartBoardAtLink(c.Board);
    StartScope(Link());
    c.Provoke(*this);
    if (HasFatalFailure()) return;

    // Retrying waits for the board to be back; any other answer is given at once, and the
    // status of a failed open comes only once the box is answered.
    const bool retry = c.Answer && std::string(c.Answer) == "Recommencer";
    QMessageBox* box = nullptr;
    if (c.BoxText) {
        box = Box(15s);
        ASSERT_NE(box, nullptr) << "no box";
        EXPECT_EQ(box->text(), QString::fromUtf8(c.BoxText));
        EXPECT_EQ(box->windowTitle(), "Pb !");
        if (c.Detail) {
            EXPECT_TRUE(box->informativeText().contains(QString::fromUtf8(c.Detail)))
                << box->informativeText().toStdString();
        }
        EXPECT_TRUE(w->isEnabled()) << "the box must not block the main window";
        if (!retry) {
            ASSERT_TRUE(Press(box, QString::fromUtf8(c.Answer)));
            ASSERT_TRUE(WaitUntil([&] { return w->OpenBoxes().empty(); }));
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return Status() == QString::fromUtf8(c.Status); }, 15s)) << Status().toStdString();
    if (!c.BoxText) {
        EXPECT_TRUE(w->OpenBoxes().empty());
    }
    ASSERT_TRUE(WaitUntil([&] { return w->Ouvre_Com->isEnabled(); }));
    EXPECT_EQ(w->Connected.load(), 0);
    EXPECT_EQ(w->TriggerArmed.load(), 0);
    EXPECT_EQ(w->ButtonTrig->text(), "Activer Trigger");
    EXPECT_FALSE(w->TmpDiv->isEnabled());
    EXPECT_FALSE(w->VDiv->isEnabled());

    // The board comes back under the same name.
    if (c.BringBack)
        c.BringBack(*this);
    else
        StartBoardAtLink({});
    if (retry) {
        ASSERT_TRUE(Press(box, "Recommencer"));
    } else {
        Click(w->Ouvre_Com);
    }
    ASSERT_TRUE(WaitUntil([&] { return Status() == Connected(); }, 10s)) << Status().toStdString();
    EXPECT_TRUE(WaitForBlocks(Blocks() + 3)) << "no acquisition after reconnecting";
    EXPECT_TRUE(w->TmpDiv->isEnabled());

    EXPECT_LT(Fermer(), 3s);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

// A board that knows no triggered request never acknowledges 't'. The window cannot tell that
// silence from a level the signal never crosses, and waits as for one; the user's disarm greets
// the board again and the acquisition goes on, with no box. (The headless capture tells it by
// the step the request had reached: see the capture's tests.)
using FaultMatrixBoardWithoutTrigger = ScopeTest;

TEST_F(FaultMatrixBoardWithoutTrigger, WaitsAsForALevelNeverCrossedAndADisarmBringsTheAcquisitionBack) {
    StartSim({"--ignores-trigger"});
    StartScope();
    Open();
    Pick(w->TmpDiv, 0);  // "0.15 ms"
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(0, {'c', 'm'}); }, 5s));
    const size_t from = Sent().size();
    Click(w->ButtonTrig);
    ASSERT_TRUE(WaitUntil([&] { return SentAfter(from, {'t'}); }, 5s));
    EXPECT_EQ(w->TriggerArmed.load(), 1);
    Click(w->ButtonTrig);
    ASSERT_TRUE(WaitUntil([&] { return Status() == Connected() && w->TriggerArmed.load() == 0; }, 10s))
        << Status().toStdString();
    EXPECT_TRUE(WaitForBlocks(Blocks() + 3)) << "no acquisition after the disarm";
    EXPECT_TRUE(w->OpenBoxes().empty());
    EXPECT_EQ(w->ButtonTrig->text(), "Activer Trigger");
    EXPECT_LT(Fermer(), 3s);
}
