/*
 * Builds a fresh TFenetre for each test and checks it from the thread that built it, which
 * therefore acts as the window thread. The first tests compare the layout, texts and ranges the
 * constructor leaves behind; the later ones click, type, send mouse events or call the window from
 * std::thread workers. What a worker asks for is only queued, so those tests join or signal the
 * worker and then let events run through WaitUntil or processEvents before looking at a widget. Qt
 * needs a QApplication to exist before the first window is made.
 */
#include "window/fenetre.h"

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/support/wait.h"
#include "window/widgets.h"

namespace {

struct Place {
    const char* name;
    const char* parent;
    // A width of -1 means the width is not compared, as for the text labels, whose width follows
    // the font. Positions count from the direct parent: Label9 at 13, 20 inside GroupBox1 at 576,
    // 16 lies at 589, 36 in the window.
    int left, top, width, height;
};

// Where every control sits, relative to its parent, once the window is built.
const Place kPlaces[] = {
    {"Ombre3D", "Fenetre", 43, 19, 502, 258},
    {"LabelTrig", "Fenetre", 576, 232, -1, 13},
    {"LabelTime", "Fenetre", 640, 272, -1, 13},
    {"LabelValue", "Fenetre", 576, 272, -1, 13},
    {"Im_Curseur", "Fenetre", 43, 20, 500, 256},
    {"GroupBox1", "Fenetre", 576, 16, 153, 113},
    {"Label9", "GroupBox1", 13, 20, -1, 13},
    {"Label4", "GroupBox1", 24, 84, -1, 13},
    {"Label3", "GroupBox1", 24, 52, -1, 13},
    {"Edit_periode", "GroupBox1", 64, 16, 73, 21},
    {"EditMin", "GroupBox1", 64, 48, 73, 21},
    {"EditMax", "GroupBox1", 64, 80, 73, 21},
    {"Ouvre_Com", "Fenetre", 82, 301, 72, 21},
    {"StatusBar", "Fenetre", 0, 329, 880, 18},
    {"PortComChoix", "Fenetre", 9, 301, 73, 21},
    {"GroupBox2", "Fenetre", 208, 285, 281, 41},
    {"Button_Nocurseur", "GroupBox2", 8, 16, 73, 17},
    {"Button_Curseur1", "GroupBox2", 112, 16, 65, 17},
    {"Button_Curseur2", "GroupBox2", 208, 16, 65, 17},
    {"GroupBox3", "Fenetre", 576, 136, 153, 89},
    {"LabelDX", "GroupBox3", 26, 28, -1, 13},
    {"LabelDY", "GroupBox3", 26, 60, -1, 13},
    {"DeltaX", "GroupBox3", 64, 24, 73, 21},
    {"DeltaY", "GroupBox3", 64, 56, 73, 21},
    {"Button", "Fenetre", 744, 224, 121, 25},
    {"ScrollBar_Trigger", "Fenetre", 546, 3, 16, 289},
    {"ScrollBar_Sensible", "Fenetre", 576, 248, 137, 17},
    {"Edit1", "Fenetre", 640, 288, 49, 21},
    {"Edit2", "Fenetre", 576, 288, 49, 21},
    {"GroupBox4", "Fenetre", 744, 16, 121, 113},
    {"TmpDiv", "GroupBox4", 16, 28, 89, 21},
    {"FrezBtn", "GroupBox4", 16, 72, 89, 25},
    {"GroupBox5", "Fenetre", 744, 136, 121, 73},
    {"VDiv", "GroupBox5", 16, 28, 89, 21},
    {"Button1", "Fenetre", 744, 288, 121, 33},
    {"ButtonTrig", "Fenetre", 744, 256, 121, 25},
};

// GoogleTest makes a new fixture object for each test, so a combo selection, an armed trigger or a
// stopped window in one test cannot reach the next.
class FenetreTest : public ::testing::Test {
protected:
    void SetUp() override { w = std::make_unique<TFenetre>(); }
    void TearDown() override { w.reset(); }

    // Searches the whole tree below the window by object name and type, so a control inside a
    // group box is found too. It uses EXPECT_NE because ASSERT_ macros cannot be used in a
    // function that returns a value; a missing control is recorded as a failure and comes back as
    // null.
    template <class T = QWidget>
    T* Find(const char* name) {
        T* found = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Worker lambdas reach the window through this pointer, so a test has to join its threads
    // before it returns and TearDown destroys the window.
    std::unique_ptr<TFenetre> w;
};

}  // namespace

TEST_F(FenetreTest, IsAFixedDialogOf880By347WithATitleAndNoTitleBarButtons) {
    EXPECT_EQ(w->windowTitle(), "Tarnvale");
    EXPECT_EQ(w->size(), QSize(880, 347));
    // Equal minimum and maximum sizes are what make a Qt window fixed; the size check alone would
    // also pass for a resizable window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize()) << "the window can be resized";
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    // CustomizeWindowHint switches off the default title bar decorations, so the title has to be
    // asked for by its own flag and each button stays away unless its flag is set.
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
}

TEST_F(FenetreTest, EveryControlSitsAtItsPlaceInItsParent) {
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.name);
        QWidget* c = Find(p.name);
        // Ends the test at the first missing control, since the lines below dereference the
        // pointer; wrong positions only record a failure and the loop goes on.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->parentWidget()->objectName(), QString::fromLatin1(p.parent));
        EXPECT_EQ(c->x(), p.left);
        EXPECT_EQ(c->y(), p.top);
        if (p.width >= 0) {
            EXPECT_EQ(c->width(), p.width);
        }
        EXPECT_EQ(c->height(), p.height);
        // The window is not shown in this test, so isVisible would be false for its children.
        // isVisibleTo asks instead whether the control would appear once the window does.
        EXPECT_TRUE(c->isVisibleTo(w.get()));
    }
}

TEST_F(FenetreTest, AxisLabelsKeepTheirRightEdgeAndCentreOnTheGridLines) {
    struct Axis {
        QLabel* label;
        // Both values are in the parent's coordinates. With the 256-pixel-high image at top 20,
        // the centres 84, 148 and 212 are its rows 64, 128 and 192.
        int right, centre;
        const char* text;
    } axes[] = {{w->LabelY1, 38, 84, "10 V"}, {w->LabelY0, 35, 148, "0 V"}, {w->LabelYM1, 38, 212, "-10 V"}};
    for (const Axis& a : axes) {
        SCOPED_TRACE(a.text);
        EXPECT_EQ(a.label->text(), a.text);
        // The right edge is derived from position and width, so the test holds for whatever width
        // the font gives: a label 26 wide must start at 12 to end at 38.
        EXPECT_EQ(a.label->x() + a.label->width(), a.right);
        // Halving as a double keeps odd heights exact, and the tolerance takes up the half pixel:
        // a label 13 high at y 78 has its centre at 84.5, which is accepted for 84.
        EXPECT_NEAR(a.label->y() + a.label->height() / 2.0, a.centre, 1.0);
        EXPECT_TRUE(a.label->alignment() & Qt::AlignRight);
    }
    // Called on the window thread, SetText takes effect before it returns, so the geometry can be
    // read without running events. The longer text needs more width, and x has to move left by the
    // same amount for the edge to stay at 38.
    w->SetText(TControl::LabelYM1, "-0.31 V");
    EXPECT_EQ(w->LabelYM1->x() + w->LabelYM1->width(), 38) << "a new text must grow to the left";
}

TEST_F(FenetreTest, ControlsStartWithTheirTextsAndStates) {
    struct Text {
        TControl control;
        const char* text;
    } texts[] = {
        {TControl::Ouvre_Com, "Ouvre Com"},        {TControl::PortComChoix, "COM1"},
        {TControl::StatusBar, " Zdravstvouyte :)"}, {TControl::TmpDiv, "1s"},
        {TControl::VDiv, "5 V"},                   {TControl::FrezBtn, "Freeze ! :)"},
        {TControl::ButtonTrig, "Activer Trigger"}, {TControl::Button, "FFT"},
        {TControl::Button_Nocurseur, "<No Curseur>"}, {TControl::Button_Curseur1, "Curseur 1"},
        {TControl::Button_Curseur2, "Curseur 2"},  {TControl::Edit_periode, "Edit_periode"},
        {TControl::EditMin, "EditMin"},            {TControl::EditMax, "EditMax"},
        {TControl::DeltaX, "DeltaX"},              {TControl::DeltaY, "DeltaY"},
        {TControl::Edit1, "Edit1"},                {TControl::Edit2, "Edit2"},
    };
    for (const Text& t : texts) EXPECT_EQ(w->ControlText(t.control), QString::fromUtf8(t.text)) << t.text;
    EXPECT_EQ(Find<QLabel>("LabelTrig")->text(), QString::fromUtf8("Sensitivité Trigger"));
    EXPECT_EQ(Find<QLabel>("Label9")->text(), QString::fromUtf8("Période"));
    EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), "Infos Signal");
    EXPECT_EQ(Find<QGroupBox>("GroupBox2")->title(), "Curseurs");
    EXPECT_EQ(Find<QGroupBox>("GroupBox3")->title(), "Deltas");
    EXPECT_EQ(Find<QGroupBox>("GroupBox4")->title(), "Calibre de Temps");
    EXPECT_EQ(Find<QGroupBox>("GroupBox5")->title(), "Calibre de Tension");
    EXPECT_EQ(w->Button1->text(), "FERMER");

    EXPECT_FALSE(w->TmpDiv->isEnabled());
    EXPECT_FALSE(w->VDiv->isEnabled());
    // The element type is spelled out because the list mixes several widget classes, from which no
    // common type could be deduced.
    for (QWidget* c : std::initializer_list<QWidget*>{w->Ouvre_Com, w->PortComChoix, w->FrezBtn, w->ButtonTrig,
                                                      w->Button, w->Button1, w->Edit1, w->ScrollBar_Trigger})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    // The indices kept beside the combo boxes must agree with them from the start, before a
    // selection is made by hand. "1s" is entry 12 of the time list and "5 V" entry 0 of the
    // voltage list.
    EXPECT_EQ(w->TimeIndex.load(), w->TmpDiv->currentIndex());
    EXPECT_EQ(w->VoltIndex.load(), w->VDiv->currentIndex());
}

TEST_F(FenetreTest, ComboBoxesOfferTheCalibresAndThePorts) {
    QStringList time, volt;
    for (int i = 0; i < w->TmpDiv->count(); ++i) time << w->TmpDiv->itemText(i);
    for (int i = 0; i < w->VDiv->count(); ++i) volt << w->VDiv->itemText(i);
    // Joining the entries checks number, spelling and order in one comparison. Order matters
    // because TimeIndex and VoltIndex hold positions in these lists, so an inserted or moved entry
    // changes what a stored index means.
    EXPECT_EQ(time.join('|'),
              "0.15 ms|0.25 ms|0.5 ms|1 ms|2.5 ms|5 ms|10 ms|25 ms|50 ms|100 ms|250 ms|0.5 s|1s|2.5 s|5 s|7.5 s|10 s");
    EXPECT_EQ(volt.join('|'), "5 V|2.5 V|1.25 V|625 mV|312 mV|156 mV");
    EXPECT_FALSE(w->TmpDiv->isEditable());
    EXPECT_FALSE(w->VDiv->isEditable());
    ASSERT_TRUE(w->PortComChoix->isEditable());
    // Only the first two ports are fixed and further entries are accepted. The assertion also
    // keeps the itemText calls below within the list.
    ASSERT_GE(w->PortComChoix->count(), 2);
    EXPECT_EQ(w->PortComChoix->itemText(0), "COM1");
    EXPECT_EQ(w->PortComChoix->itemText(1), "COM2");
}

TEST_F(FenetreTest, ATypedPortNameReachesTheWorkersWhole) {
    const QString name = QStringLiteral("/dev/serial/by-id/usb-Some_Long_Adapter_Name_0123456789-if00-port0");
    w->PortComChoix->setFocus();
    // Selecting the initial "COM1" makes the first typed character replace it; otherwise the name
    // would be added to the old text. The 66-character path would show a length limit in the edit
    // or in PortText.
    w->PortComChoix->lineEdit()->selectAll();
    QTest::keyClicks(w->PortComChoix->lineEdit(), name);
    EXPECT_EQ(w->PortText(), name.toStdString());
}

TEST_F(FenetreTest, ScrollBarsRunOverTheirRanges) {
    EXPECT_EQ(w->ScrollBar_Trigger->orientation(), Qt::Vertical);
    EXPECT_EQ(w->ScrollBar_Trigger->minimum(), 0);
    EXPECT_EQ(w->ScrollBar_Trigger->maximum(), 255);
    EXPECT_EQ(w->ScrollBar_Trigger->value(), 127);
    EXPECT_EQ(w->ScrollBar_Sensible->orientation(), Qt::Horizontal);
    EXPECT_EQ(w->ScrollBar_Sensible->minimum(), 1);
    EXPECT_EQ(w->ScrollBar_Sensible->maximum(), 20);
    EXPECT_EQ(w->ScrollBar_Sensible->value(), 5);
    w->ScrollBar_Trigger->setValue(200);
    w->ScrollBar_Sensible->setValue(12);
    // Read straight after setValue with no events run in between, so the handlers must store the
    // new position while the scroll bar is still emitting its change.
    EXPECT_EQ(w->TriggerPosition.load(), 200);
    EXPECT_EQ(w->SensiblePosition.load(), 12);
}

TEST_F(FenetreTest, TabOrderFollowsTheLayoutAndSkipsWhatTakesNoFocus) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The calibre boxes are disabled until a board answers, so tabbing passes them by.
    const char* expected[] = {"Ouvre_Com",  "PortComChoix",      "Edit_periode", "EditMin",   "EditMax",
                              "Button_Nocurseur", "Button_Curseur1", "Button_Curseur2", "DeltaX", "DeltaY",
                              "Button",     "ScrollBar_Trigger", "ScrollBar_Sensible", "Edit1", "Edit2",
                              "FrezBtn",    "Button1",           "ButtonTrig",   "Ouvre_Com"};
    w->Ouvre_Com->setFocus();
    // Focus only settles once the window is active, and the first Tab goes to whatever widget
    // holds it, so the loop must not start earlier.
    ASSERT_TRUE(WaitUntil([&] { return w->Ouvre_Com->hasFocus(); }));
    for (size_t i = 1; i < std::size(expected); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        // The next round sends its key to the focus widget, so the test stops here if Tab left
        // none.
        ASSERT_NE(f, nullptr);
        // The editable combo box gives its focus to its line edit.
        QWidget* owner = qobject_cast<QComboBox*>(f->parentWidget()) ? f->parentWidget() : f;
        EXPECT_EQ(owner->objectName().toStdString(), expected[i]) << "after " << expected[i - 1];
    }
    for (const char* none : {"LabelTrig", "Im_Curseur", "Ombre3D", "StatusBar", "Label9"})
        EXPECT_EQ(Find(none)->focusPolicy(), Qt::NoFocus) << none;
}

TEST_F(FenetreTest, ProgramSelectionsSignalNothing) {
    // The constructor selected "1s" and "5 V": no calibre change may be pending.
    EXPECT_FALSE(w->Ev(CalibreChange).IsSet());
    EXPECT_FALSE(w->Ev(Start).IsSet());
}

TEST_F(FenetreTest, WithoutABoardFreezeDoesNothingAndTheTriggerButtonToggles) {
    w->FrezBtnClick();
    EXPECT_EQ(w->FrezBtn->text(), "Freeze ! :)");
    // Has to be checked before the trigger steps, because disarming the trigger sets Running to 1
    // even though it was 0 at the start.
    EXPECT_EQ(w->Running.load(), 0);
    w->ButtonTrigClick();
    EXPECT_EQ(w->ButtonTrig->text(), "Desactiver Trigger");
    EXPECT_EQ(w->TriggerArmed.load(), 1);
    w->ButtonTrigClick();
    EXPECT_EQ(w->ButtonTrig->text(), "Activer Trigger");
    EXPECT_EQ(w->TriggerArmed.load(), 0);
    EXPECT_EQ(w->Running.load(), 1) << "disarming resumes the acquisition";
}

TEST_F(FenetreTest, WorkerUpdatesArePostedAndTheNewestWins) {
    std::thread worker([&] {
        w->SetText(TControl::StatusBar, " first");
        w->SetText(TControl::StatusBar, " second");
        w->SetEnabled(TControl::Ouvre_Com, false);
    });
    worker.join();
    // The worker has ended, yet the old text must still be there: its calls are only queued until
    // this thread runs events. A SetText that touched the widget from the worker would already
    // show " second".
    EXPECT_EQ(w->ControlText(TControl::StatusBar), " Zdravstvouyte :)") << "applied off the window thread";
    // The disabling was requested last, so waiting for it also shows that both texts before it
    // have been dealt with, and the status can be compared at once.
    ASSERT_TRUE(WaitUntil([&] { return !w->Ouvre_Com->isEnabled(); }));
    EXPECT_EQ(w->ControlText(TControl::StatusBar), " second");
    // A later write on the window thread wins over an older one still on its way.
    std::thread late([&] { w->SetText(TControl::ButtonTrig, "stale"); });
    late.join();
    w->SetText(TControl::ButtonTrig, "Activer Trigger");
    // Delivers the queued "stale" update after the direct write. Plain delivery in order of
    // arrival would overwrite the newer caption, so the old update has to be recognised and
    // dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->ButtonTrig->text(), "Activer Trigger");
}

TEST_F(FenetreTest, BoxesHaveNoOwnerFrenchButtonsAndReportTheAnswer) {
    // Starts at -1 so that the wait below can tell "no answer yet" from an answer. It is atomic
    // and declared before the worker, since the callback uses it after the worker has ended.
    std::atomic<int> answer{-1};
    std::thread worker([&] {
        w->ShowBox({"Erreur pendant la communication avec la carte", "", "Pb !", TBoxButtons::RetryCancel},
                   [&](TBoxAnswer a) { answer = static_cast<int>(a); });
    });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return w->OpenBoxes().size() == 1; }));
    QMessageBox* box = w->OpenBoxes().front();
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowTitle(), "Pb !");
    EXPECT_EQ(box->text(), "Erreur pendant la communication avec la carte");
    QStringList captions;
    for (QAbstractButton* b : box->buttons()) captions << b->text();
    // The order of message box buttons depends on the platform's style, so the captions are sorted
    // before they are compared.
    captions.sort();
    EXPECT_EQ(captions.join('|'), "Annuler|Recommencer");
    // A box that is not modal leaves the main window usable while it waits for its answer.
    EXPECT_FALSE(box->isModal());
    for (QAbstractButton* b : box->buttons())
        if (b->text() == "Recommencer") b->click();
    ASSERT_TRUE(WaitUntil([&] { return answer.load() != -1; }));
    EXPECT_EQ(answer.load(), static_cast<int>(TBoxAnswer::Retry));
    // By the time the answer has been reported, the box must already be gone from the list.
    EXPECT_TRUE(w->OpenBoxes().empty());
}

TEST_F(FenetreTest, BoxesFromAWorkerStillRunningAreShownWholeAndClosedByIt) {
    // The worker is never joined while the window handles its requests, and it sends the next
    // one as soon as the window, kept busy with events, has handled the last: nothing but the
    // hand-off itself orders the worker's writes before the window's reads, and
    // ThreadSanitizer builds check that it does.
    constexpr int kBoxes = 50;
    // Box i uses entry 2i once it has been seen and entry 2i + 1 once it has gone, so box 3 waits
    // on entries 6 and 7. The futures are taken before the worker starts, which then only waits on
    // them.
    std::vector<std::promise<void>> go(2 * kBoxes);  // after each box shown, after each closed
    std::vector<std::future<void>> wait;
    for (auto& p : go) wait.push_back(p.get_future());
    std::thread worker([&] {
        for (int i = 0; i < kBoxes; ++i) {
            w->SetText(TControl::StatusBar, " essai " + std::to_string(i));
            const uint64_t id = w->ShowBox(
                {"Pb pdt config du port serie", "essai " + std::to_string(i), "Pb !", TBoxButtons::Ok},
                [](TBoxAnswer) {});
            wait[2 * i].wait();
            // The id returned by ShowBox is the worker's only handle on its box; it does not touch
            // the widget, which belongs to the window thread.
            w->CloseBox(id);
            wait[2 * i + 1].wait();
        }
    });
    // Counts the promises already kept and is used only on this thread. An even step waits for one
    // open box, an odd step for none.
    size_t step = 0;
    QStringList texts;
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [&] {
        if (step == go.size()) return;
        const std::vector<QMessageBox*> open = w->OpenBoxes();
        if (step % 2 == 0 && open.size() == 1) {
            // The status sent before the box is already there when the box shows.
            texts << w->ControlText(TControl::StatusBar) + " / " + open.front()->text() + " / " +
                         open.front()->informativeText();
            // Must come after the texts are recorded, because the worker is free to close the box
            // as soon as this promise is kept.
            go[step++].set_value();
        } else if (step % 2 == 1 && open.empty()) {
            go[step++].set_value();
        }
    });
    // A timer with interval 0 fires on each pass of the event loop, so the check runs between the
    // window's own events without blocking them.
    busy.start(0);
    // The result is kept now because the loop below brings step to the end in either case, after
    // which a timeout could no longer be told from success.
    const bool done = WaitUntil([&] { return step == go.size(); }, std::chrono::seconds(20));
    busy.stop();
    while (step < go.size()) go[step++].set_value();  // lets the worker end in any case
    worker.join();
    EXPECT_TRUE(done) << texts.size() << " boxes shown";
    QStringList expected;
    for (int i = 0; i < kBoxes; ++i)
        expected << QString(" essai %1 / Pb pdt config du port serie / essai %1").arg(i);
    // Comparing the whole list shows that no box was lost, repeated or out of order, and that each
    // came with its own status and detail text.
    EXPECT_EQ(texts, expected);
}

TEST_F(FenetreTest, FermerEndsEveryWorkerAndClosesTheWindow) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->Button1Click();
    // Nothing is waited for here: when Button1Click returns, the stop is set, the window is hidden
    // and none of the four thread objects has a thread left to join.
    EXPECT_TRUE(w->Stopped());
    EXPECT_FALSE(w->isVisible());
    for (std::thread* t : {&w->hReaderThread, &w->hWriterThread, &w->hControlThread, &w->hDisplayThread})
        EXPECT_FALSE(t->joinable());
}

TEST_F(FenetreTest, ACloseFromTheWindowManagerTakesTheWayOfFermer) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->close();  // what Alt+F4 asks for
    // Unlike a direct Button1Click, a close request may be completed by later events, so both the
    // stop and the hiding are waited for.
    ASSERT_TRUE(WaitUntil([&] { return w->Stopped(); }));
    ASSERT_TRUE(WaitUntil([&] { return !w->isVisible(); }));
}

TEST_F(FenetreTest, FermerEndsEvenWithABoxOpen) {
    std::thread worker([&] { w->ShowBox({"Pb à l'ouverture du port serie", "", "Pb !", TBoxButtons::Ok}, [](TBoxAnswer) {}); });
    worker.join();
    ASSERT_TRUE(WaitUntil([&] { return w->OpenBoxes().size() == 1; }));
    // QPointer turns null when the box is deleted, so the wait below can accept a box that was
    // destroyed as well as one that was only hidden, without touching freed memory.
    QPointer<QMessageBox> box = w->OpenBoxes().front();
    w->Button1Click();
    EXPECT_TRUE(w->Stopped());
    ASSERT_TRUE(WaitUntil([&] { return box.isNull() || !box->isVisible(); }));
}

TEST_F(FenetreTest, BoxTextsFromOutsideAreShownAsTheyAreNeverAsMarkup) {
    const QString typed = "<b>x</b> <a href=\"http://example.invalid\">lien</a>";
    w->ShowBox({"Pb à l'ouverture du port serie", typed.toStdString(), "Pb !", TBoxButtons::Ok}, [](TBoxAnswer) {});
    ASSERT_TRUE(WaitUntil([&] { return w->OpenBoxes().size() == 1; }));
    QMessageBox* box = w->OpenBoxes().front();
    bool detailShown = false;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue;  // the icon
        // By default a QLabel guesses the format from its text and would render these tags, so
        // plain text has to be set explicitly on each label of the box.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        EXPECT_FALSE(label->openExternalLinks()) << label->text().toStdString();
        // QLabel::text returns the source string even when it is rendered as markup, so this match
        // proves plain display only together with the format check above.
        detailShown = detailShown || label->text() == typed;
    }
    EXPECT_TRUE(detailShown) << "the detail is not shown letter for letter";
}

// The image is 500 by 256 pixels, so valid columns are 0 to 499 and rows 0 to 255. Rounding would
// turn 499.5 into column 500, just outside; truncation gives 499, and it also brings -0.5 to 0
// where rounding down would give -1.
TEST_F(FenetreTest, ThePointerIsOnThePixelItsPositionTruncatesTo) {
    struct Case {
        QPointF at;  // logical position, fractional on a scaled screen
        QPoint pixel;
    } cases[] = {
        {{0.0, 0.0}, {0, 0}},
        {{10.4, 20.6}, {10, 20}},
        {{-0.5, -0.5}, {0, 0}},  // a grab can report the pointer just outside
        {{499.99, 255.99}, {499, 255}},
        {{499.5, 255.5}, {499, 255}},  // the last physical pixel at 200 %
    };
    std::vector<QPoint> seen;
    QObject::connect(w->Im_Curseur, &window::TScopeImage::MouseMoved, [&](int x, int y) { seen.emplace_back(x, y); });
    for (const Case& c : cases) {
        QMouseEvent move(QEvent::MouseMove, c.at, w->Im_Curseur->mapToGlobal(c.at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the slot has already added its point
        // when the next line looks.
        QCoreApplication::sendEvent(w->Im_Curseur, &move);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.pixel) << c.at.x() << "," << c.at.y();
    }
    EXPECT_EQ(w->MouseX.load(), 499);
    // At "1s" the time scale is 50 columns to the second, so column 499 reads 499 / 50 = 9.98.
    EXPECT_EQ(w->Edit1->text(), "9.98") << "the time under the last column at \"1s\"";
    // A click there is a click on the screen.
    int clicks = 0;
    QObject::connect(w->Im_Curseur, &window::TScopeImage::Clicked, [&] { ++clicks; });
    const QPointF edge(499.5, 100.0);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // A release carries LeftButton as its cause but no longer lists it among the buttons held
        // down, which is why the two fields differ between press and release.
        QMouseEvent e(type, edge, w->Im_Curseur->mapToGlobal(edge), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->Im_Curseur, &e);
    }
    EXPECT_EQ(clicks, 1);
}

TEST_F(FenetreTest, ReturnClicksTheFocusedButtonAsSpaceDoes) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Counted at the button: the control thread takes the OpenRequest it leads to at once.
    int clicks = 0;
    QObject::connect(w->Button_Curseur1, &QPushButton::clicked, [&] { ++clicks; });
    const struct {
        // Qt::Key_Return is the main key and Qt::Key_Enter the one on the keypad. QPushButton
        // reacts to Space by itself but to these two only as a default or auto-default button, so
        // each is tried separately.
        Qt::Key key;
        const char* name;
    } keys[] = {{Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"}};
    for (const auto& [key, name] : keys) {
        SCOPED_TRACE(name);
        const int before = clicks;
        w->Button_Curseur1->setFocus();
        QTest::keyClick(w->Button_Curseur1, key);
        EXPECT_EQ(clicks, before + 1);
    }
    // The angle brackets mark the chosen cursor, as "<No Curseur>" does at the start. Three clicks
    // in a row must leave them in place, so choosing the same cursor again neither toggles it off
    // nor adds more brackets.
    EXPECT_EQ(w->Button_Curseur1->text(), "<Curseur 1>") << "its handler did not run";
}
