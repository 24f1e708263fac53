#include "window/trigger_actions.h"

#include <optional>
#include <span>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include "display/trigger_state.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/history_actions.h"
#include "window/reading_actions.h"

namespace window {

TriggerActions::TriggerActions(TFenetre& w) : QObject(&w), w_(w) {
    setObjectName(QStringLiteral("TriggerActions"));
    Menu = new QMenu(QStringLiteral("Déclenchement"), &w);
    Menu->setObjectName(QStringLiteral("Declenchement"));
    const auto group = [&](auto& actions, std::initializer_list<const char*> texts, auto choose) {
        auto* g = new QActionGroup(this);
        int k = 0;
        for (const char* text : texts) {
            QAction* a = Menu->addAction(QString::fromUtf8(text));
            a->setCheckable(true);
            g->addAction(a);
            connect(a, &QAction::triggered, this, [this, choose, k] {
                choose(k);
                UpdateMenu();
            });
            actions[size_t(k++)] = a;
        }
        Menu->addSeparator();
    };
    group(Mode, {"Auto", "Normal", "Unique"}, [this](int k) { display::SetTriggerMode(w_, display::TriggerMode(k)); });
    group(Slope, {"Front montant", "Front descendant"},
          [this](int k) { display::SetTriggerSlope(w_, display::TriggerSlope(k)); });
    group(Position, {"Début", "10 %", "50 %", "90 %"},
          [this](int k) { display::SetTriggerColumn(w_, display::kTriggerColumns[size_t(k)]); });

    const auto make = [&](const char* text, QKeySequence keys, bool back) {
        auto* a = new QAction(QString::fromUtf8(text), &w);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, back] { StepToEvent(back); });
        w.addAction(a);
        Menu->addAction(a);
        return a;
    };
    PreviousEvent = make("Déclenchement précédent", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left), true);
    NextEvent = make("Déclenchement suivant", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right), false);
    UpdateMenu();

    // The corner's "DÉCL. il y a N s" is drawn with the picture: when no block comes (stopped on
    // a single shot, frozen, closed), draw the held picture again each second so that it grows.
    auto* age = new QTimer(this);
    connect(age, &QTimer::timeout, this, [this] {
        if (display::CurrentTriggerMode(w_) != display::TriggerMode::Auto && w_.TriggerLastNs.load() != 0 &&
            w_.Running.load() == 0)
            w_.Signal(Redraw);
    });
    age->start(1000);

    if (ExportActions* e = ExportsOf(w)) {
        e->Menu->addSeparator();
        e->Menu->addMenu(Menu);
        connect(e->Menu, &QMenu::aboutToShow, this, [this] {
            UpdateMenu();
            for (QAction* a : {PreviousEvent, NextEvent}) a->setEnabled(w_.Running.load() == 0);
        });
        connect(e->Menu, &QMenu::aboutToHide, this, [this] {
            for (QAction* a : {PreviousEvent, NextEvent}) a->setEnabled(true);
        });
    }
}

TriggerActions* TriggersOf(const TFenetre& w) {
    return w.findChild<TriggerActions*>(QStringLiteral("TriggerActions"), Qt::FindDirectChildrenOnly);
}

void TriggerActions::UpdateMenu() {
    Mode[size_t(display::CurrentTriggerMode(w_))]->setChecked(true);
    const display::TriggerSettings s = display::CurrentTrigger(w_);
    Slope[size_t(s.Slope)]->setChecked(true);
    for (size_t k = 0; k < Position.size(); ++k) {
        // A position given on the command line may lie between the menu's four.
        Position[k]->setChecked(display::kTriggerColumns[k] == s.Column);
    }
}

bool TriggerActions::Apply(const display::TriggerChoice& choice, std::string& error) {
    if (!display::ApplyTriggerChoice(w_, choice, error)) return false;
    // The bar shows the level; moving it sets the same position again and asks for a redraw.
    w_.ScrollBar_Trigger->setValue(w_.TriggerPosition.load());
    UpdateMenu();
    return true;
}

void TriggerActions::StepToEvent(bool back) {
    // A recording read back is searched in place of the history.
    if (ReadingActions* r = ReadingOf(w_); r && r->Reading()) return r->StepToEvent(back);
    if (w_.Running.load() != 0) return;
    HistoryActions* h = HistoryOf(w_);
    if (!h) return;
    const display::TriggerSettings s = display::CurrentTrigger(w_);
    bool moved;
    {
        platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
        history::THistory& history = h->History();
        const auto& sessions = history.Sessions();
        if (!sessions.empty() && sessions.back().Rolling) {
            // The samples in time order: the nearest window of the screen's 500 with the crossing at
            // the chosen column, as Normal shows it live.
            moved = history.StepToRollingEvent(
                back, [&s](std::span<const uint8_t> samples, bool earlier) { return display::FindEventWindow(samples, s, earlier); });
        } else {
            moved = history.StepToEvent(back, [&s](const uint8_t* samples) {
                return display::FindTrigger(std::span<const uint8_t>(samples, kScreenSamples), s).Found;
            });
        }
        w_.DisplayLock.Release();
    }
    if (!moved) {
        w_.StatusBar->showMessage(back ? QStringLiteral(" Aucun déclenchement plus ancien dans l'historique")
                                       : QStringLiteral(" Aucun déclenchement plus récent dans l'historique"));
        return;
    }
    w_.Signal(Redraw);
}

}  // namespace window
