// Features a user can find: every control says what it does, the screen says it has a menu, and
// F1 lists the menu's actions with their shortcuts, read off the menu itself.
#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

#include <gtest/gtest.h>

#include "tests/support/window_fixture.h"
#include "window/widgets.h"
#include "window/export_actions.h"
#include "window/help_actions.h"

namespace {

class HelpTest : public WindowFixture {};

TEST_F(HelpTest, EveryControlAndTheScreenSayWhatTheyDo) {
    const std::vector<QWidget*> controls = {
             w->PortComChoix, w->Ouvre_Com, w->TmpDiv, w->VDiv, w->FrezBtn, w->Button, w->ButtonTrig, w->Button1,
             w->Button_Nocurseur, w->Button_Curseur1, w->Button_Curseur2, w->Edit_periode, w->EditMin, w->EditMax,
             w->DeltaX, w->DeltaY, w->Edit1, w->Edit2};
    for (QWidget* c : controls)
        EXPECT_FALSE(c->toolTip().isEmpty()) << c->objectName().toStdString();
    EXPECT_TRUE(w->Im_Curseur->toolTip().startsWith(QStringLiteral("Clic droit : menu — mesures,")))
        << w->Im_Curseur->toolTip().toStdString();
    // The bars say their level and band in volts when asked (the tooltip's own event).
    for (QScrollBar* bar : {w->ScrollBar_Trigger, w->ScrollBar_Sensible}) {
        QHelpEvent ask(QEvent::ToolTip, QPoint(2, 2), bar->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(bar, &ask);
        EXPECT_TRUE(bar->toolTip().contains(QStringLiteral(" V"))) << bar->toolTip().toStdString();
    }
}

TEST_F(HelpTest, F1ListsEveryActionOfTheMenuWithItsShortcut) {
    Show();
    window::HelpActions* help = window::HelpOf(*w);
    ASSERT_NE(help, nullptr);
    QTest::keyClick(w.get(), Qt::Key_F1);
    ASSERT_NE(help->Window(), nullptr);
    EXPECT_TRUE(help->Window()->isVisible());
    const QString text = help->Text();
    // The shortcuts in the user's words (the translations' "Maj", "Droite").
    const auto keys = [](QKeyCombination k) { return QKeySequence(k).toString(QKeySequence::NativeText); };
    const QString expected[] = {
        QStringLiteral("Mesures…\t") + keys(Qt::CTRL | Qt::Key_M),
        QStringLiteral("Enregistrer la trame (CSV)…\t") + keys(Qt::CTRL | Qt::Key_S),
        QStringLiteral("Déclenchement › Normal\n"),
        QStringLiteral("Déclenchement › Déclenchement suivant\t") + keys(Qt::CTRL | Qt::ALT | Qt::Key_Right),
    };
    for (const QString& line : expected) EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    // One line an action of the menu, its submenus' included: none left out.
    const auto lines = window::MenuHelp(*window::ExportsOf(*w)->Menu);
    EXPECT_GE(lines.size(), 20u);
    for (const auto& l : lines) EXPECT_TRUE(text.contains(l.Path)) << l.Path.toStdString();
    // Read off the menu when it opens: an action added since is there the next time.
    window::ExportsOf(*w)->Menu->addAction(QStringLiteral("Une action de plus"));
    QTest::keyClick(w.get(), Qt::Key_F1);
    EXPECT_TRUE(help->Text().contains(QStringLiteral("Une action de plus")));
}

}  // namespace
