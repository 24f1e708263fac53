/*
 * Moves through the stored history while the acquisition is stopped. The constructor hands the
 * history to the instrument and ties five actions to Step(), which passes the move on to the
 * reading actions when a recording is being read, and otherwise moves the history under
 * DisplayLock and asks for a redraw.
 */
#include "window/history_actions.h"

#include <QAction>
#include <QMenu>

#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/reading_actions.h"

namespace window {

HistoryActions::HistoryActions(TFenetre& w) : QObject(&w), w_(w) {
    setObjectName(QStringLiteral("HistoryActions"));
    auto kept = std::make_unique<history::THistory>(*w.Blocks);
    // Taken before the move below empties kept. The instrument owns the history from then on; this
    // pointer only borrows it.
    history_ = kept.get();
    {
        // The display thread may be redrawing already.
        platform::WaitForSingle(w.DisplayLock, platform::kInfinite);
        w.Recall = std::move(kept);
        w.DisplayLock.Release();
    }
    const auto make = [&](const char* text, QKeySequence keys, history::TStep step) {
        auto* a = new QAction(QString::fromUtf8(text), &w);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, step] { Step(step); });
        // Adding the action to the window keeps its shortcut working whether or not the menu holds
        // it; ScreenBack and ScreenForward are reached by their keys alone.
        w.addAction(a);
        return a;
    };
    Previous = make("Trame précédente", QKeySequence(Qt::ALT | Qt::Key_Left), history::TStep::Back);
    Next = make("Trame suivante", QKeySequence(Qt::ALT | Qt::Key_Right), history::TStep::Forward);
    ScreenBack = make("Écran précédent", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left), history::TStep::ScreenBack);
    ScreenForward =
        make("Écran suivant", QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right), history::TStep::ScreenForward);
    Latest = make("Trame la plus récente", QKeySequence(Qt::ALT | Qt::Key_End), history::TStep::Latest);

    if (ExportActions* e = ExportsOf(w)) {
        QMenu* menu = e->Menu;
        menu->addSeparator();
        for (QAction* a : {Previous, Next, Latest}) menu->addAction(a);
        // Greyed in the menu while the acquisition runs; the shortcuts check for themselves.
        connect(menu, &QMenu::aboutToShow, this, [this] {
            for (QAction* a : {Previous, Next, Latest}) a->setEnabled(w_.Running.load() == 0);
        });
        // A disabled action ignores its shortcut too, so the three are enabled again once the menu
        // closes; otherwise their keys would stay dead after the acquisition is frozen.
        connect(menu, &QMenu::aboutToHide, this, [this] {
            for (QAction* a : {Previous, Next, Latest}) a->setEnabled(true);
        });
    }
}

// Null when the window has no such direct child.
HistoryActions* HistoryOf(const TFenetre& w) {
    return w.findChild<HistoryActions*>(QStringLiteral("HistoryActions"), Qt::FindDirectChildrenOnly);
}

void HistoryActions::Step(history::TStep step) {
    // While a recording is read, the same keys step through its blocks.
    if (ReadingActions* r = ReadingOf(w_); r && r->Reading()) {
        if (step == history::TStep::Latest) return r->StepToEnd();
        const bool back = step == history::TStep::Back || step == history::TStep::ScreenBack;
        // The first argument is the direction, the second asks for the larger stride: ScreenBack
        // becomes Step(-1, true), Forward becomes Step(1, false).
        return r->Step(back ? -1 : 1, step == history::TStep::ScreenBack || step == history::TStep::ScreenForward);
    }
    if (w_.Running.load() != 0) return;
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    history_->Step(step);
    // Released before the redraw is signalled, so the display thread is not woken just to wait for
    // this lock.
    w_.DisplayLock.Release();
    w_.Signal(Redraw);
}

}  // namespace window
