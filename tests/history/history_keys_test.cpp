// Looking back from the window: the screen's menu offers the steps, their keys reach them
// wherever the focus is and take nothing from the controls, they act only while frozen, and
// "Mesures" tells where the frame shown lies.
#include <cmath>
#include <functional>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "acquisition/controller.h"
#include "tests/support/wait.h"
#include "tests/support/window_fixture.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/history_actions.h"
#include "window/measures_window.h"

namespace {

// Holds a shown window with its history actions, and helpers that feed it blocks and read how far
// back it looks. The pointer h is borrowed from the window and is not deleted here.
class HistoryKeysTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        h = window::HistoryOf(*w);
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so the tests use h
        // without checking it again.
        ASSERT_NE(h, nullptr);
        Show();
    }
    // Blocks of "0.5 ms" as the control thread brings them, each drawn.
    void Arrive(int blocks) {
        // Set before the blocks are copied, so that they all belong to one calibre; a change of
        // calibre would start a new history and cut the number of frames to step through.
        w->TimeIndex = 2;
        for (int n = 0; n < blocks; ++n) {
            // The samples start at index 1 of RxBuffer. Amplitude and period both grow with n, so
            // no two blocks are alike. With 30 blocks the amplitude reaches 49, which keeps the
            // samples between 79 and 177; past 108 blocks the peak would no longer fit in a byte.
            for (int i = 1; i <= 1024; ++i) w->RxBuffer[i] = uint8_t(128 + (20 + n) * std::sin(i / (8.0 + n)));
            acquisition::CopyBlock(*w, 0, 1024);
            Repaint();
        }
    }
    uint64_t Offset() {
        // The offset is copied out while DisplayLock is held. The release is done by hand, so a
        // return added in between would leave the lock taken.
        platform::WaitForSingle(w->DisplayLock, platform::kInfinite);
        const uint64_t o = h->History().Offset();
        w->DisplayLock.Release();
        return o;
    }

    window::HistoryActions* h = nullptr;
};

}  // namespace

// The three single steps must be in the screen's menu itself; the two screen-wide steps are
// checked for their keys alone.
TEST_F(HistoryKeysTest, TheMenuOffersTheStepsWithTheirKeys) {
    QMenu* menu = window::ExportsOf(*w)->Menu;
    const struct {
        QAction* action;
        const char* text;
        const char* keys;
    } items[] = {{h->Previous, "Trame précédente", "Alt+Left"},
                 {h->Next, "Trame suivante", "Alt+Right"},
                 {h->Latest, "Trame la plus récente", "Alt+End"}};
    for (const auto& i : items) {
        EXPECT_TRUE(menu->actions().contains(i.action));
        EXPECT_EQ(i.action->text(), QString::fromUtf8(i.text));
        EXPECT_EQ(i.action->shortcut().toString(), QString::fromLatin1(i.keys));
    }
    EXPECT_EQ(h->ScreenBack->shortcut().toString(), QStringLiteral("Alt+Shift+Left"));
    EXPECT_EQ(h->ScreenForward->shortcut().toString(), QStringLiteral("Alt+Shift+Right"));
    // Greyed while the acquisition runs.
    w->Running = 1;
    // Emitting the menu's signals by name runs what is connected to them without opening a popup.
    // The second aboutToShow, with Running back at 0, must find the step enabled again, though
    // this test has brought no blocks.
    QMetaObject::invokeMethod(menu, "aboutToShow");
    EXPECT_FALSE(h->Previous->isEnabled());
    QMetaObject::invokeMethod(menu, "aboutToHide");
    w->Running = 0;
    QMetaObject::invokeMethod(menu, "aboutToShow");
    EXPECT_TRUE(h->Previous->isEnabled());
}

TEST_F(HistoryKeysTest, TheKeysReachTheStepsWhereverTheFocusIsAndLeaveTheControlsAlone) {
    // Thirty blocks allow an offset of up to 29, so the furthest step below, to 11, is not cut
    // short by the end of the history.
    Arrive(30);
    QScrollBar* trig = w->ScrollBar_Trigger;
    QScrollBar* sens = w->ScrollBar_Sensible;
    QLineEdit* port = w->PortComChoix->lineEdit();
    // Gathers what a stolen arrow or End key could change: both scroll bars' values, the port's
    // text, cursor and selected entry, and the freeze button's label.
    const auto state = [&] {
        return QString("%1 %2 %3|%4 %5 %6").arg(trig->value()).arg(sens->value()).arg(port->text())
            .arg(port->cursorPosition()).arg(w->FrezBtn->text()).arg(w->PortComChoix->currentIndex());
    };
    // The offsets build on each other: one block back gives 1, a screen of ten gives 11, then 10
    // and 0 on the way forward. The last key is pressed at 0 and must stay there, which also
    // leaves the next control starting from 0.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        uint64_t offset;  // after it, from 0
    } keys[] = {{Qt::Key_Left, Qt::AltModifier, 1},
                {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, 11},
                {Qt::Key_Right, Qt::AltModifier, 10},
                {Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier, 0},
                {Qt::Key_End, Qt::AltModifier, 0}};
    for (QWidget* target : std::initializer_list<QWidget*>{trig, sens, port, w->FrezBtn, w->Button1}) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        // Focus may arrive only once the window is active, so it is awaited before the keys are
        // sent.
        ASSERT_TRUE(WaitUntil([&] { return target->hasFocus(); }));
        // Placed before the state is taken, and away from the start of the text, so that a Left
        // taken by the edit would show as a moved cursor.
        port->setCursorPosition(2);
        const QString before = state();
        QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
        QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
        EXPECT_EQ(Offset(), 2u);
        QTest::keyClick(target, Qt::Key_End, Qt::AltModifier);
        EXPECT_EQ(Offset(), 0u);
        for (const auto& k : keys) {
            QTest::keyClick(target, k.key, k.mods);
            EXPECT_EQ(Offset(), k.offset) << QKeySequence(k.key | k.mods).toString().toStdString();
        }
        EXPECT_EQ(state(), before) << "a control took the key";
        EXPECT_TRUE(w->isVisible());
    }
    // While the acquisition runs they do nothing.
    w->Running = 1;
    // The offset is 0 at this point, so a step that went through would make it 1.
    QTest::keyClick(w->FrezBtn, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Offset(), 0u);
    w->Running = 0;
}

TEST_F(HistoryKeysTest, MesuresTellsWhereTheFrameShownLies) {
    Arrive(5);
    auto* e = window::ExportsOf(*w);
    e->OpenMeasures();
    auto* m = e->Measures();
    EXPECT_EQ(m->windowTitle(), QStringLiteral("Mesures"));
    h->Step(history::TStep::Back);
    h->Step(history::TStep::Back);
    // The title follows the step a little later, hence the wait. Two steps back among five blocks
    // read as 2 / 5, with the true minus sign U+2212, not a hyphen.
    ASSERT_TRUE(WaitUntil([&] { return m->windowTitle() == QString::fromUtf8("Mesures — trame \u22122 / 5"); }))
        << m->windowTitle().toStdString();
    EXPECT_EQ(m->Position->text(), QString::fromUtf8("trame \u22122 / 5"));
    EXPECT_TRUE(m->Position->isVisible());
    h->Step(history::TStep::Latest);
    ASSERT_TRUE(WaitUntil([&] { return m->windowTitle() == QStringLiteral("Mesures"); }));
    EXPECT_FALSE(m->Position->isVisible());
}
