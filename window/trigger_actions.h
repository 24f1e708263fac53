// Catching the event, from the scope screen's context menu: "Déclenchement" with the mode
// (Auto, Normal, Unique), the slope (Front montant, Front descendant) and where the crossing lies
// on the screen (Début, 10 %, 50 %, 90 %); and, frozen, the previous and next frame of the history
// with a crossing ("Déclenchement précédent" Ctrl+Alt+Left, "Déclenchement suivant"
// Ctrl+Alt+Right). The settings live in the instrument (display/trigger_state.h); this is the
// wiring, and the menu shows what any front end set.
#pragma once

#include <array>

#include <QObject>

#include "display/trigger_options.h"

class QAction;
class QMenu;
class TFenetre;

namespace window {

class TriggerActions : public QObject {
    Q_OBJECT
public:
    explicit TriggerActions(TFenetre& w);

    QMenu* Menu;
    std::array<QAction*, 3> Mode;      // Auto, Normal, Unique
    std::array<QAction*, 2> Slope;     // Front montant, Front descendant
    std::array<QAction*, 4> Position;  // Début, 10 %, 50 %, 90 %
    QAction* PreviousEvent;
    QAction* NextEvent;

    // The start options: through the same entry points as the menu; the trigger bar moves to the
    // level. False with the reason when the level lies beyond the bar's reach.
    bool Apply(const display::TriggerChoice& choice, std::string& error);
    // Frozen, the nearest frame of the history before (or after) the one shown that has a crossing
    // with the settings of now; a status when there is none. While a recording is read, the
    // recording's previous or next crossing instead (ReadingActions::StepToEvent).
    void StepToEvent(bool back);
    // Checks the items that agree with the instrument's settings.
    void UpdateMenu();

private:
    TFenetre& w_;
};

// The trigger actions of a window.
TriggerActions* TriggersOf(const TFenetre& w);

}  // namespace window
