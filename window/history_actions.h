// Looking back while frozen, without a new control: the screen's menu and the window's shortcuts
// step through the history. At the fast calibres a block at a time ("Trame précédente" Alt+Left,
// "Trame suivante" Alt+Right; Alt+Shift: ten blocks); at the rolling ones a division of 50
// samples (Alt+Shift: a screen of 500). "Trame la plus récente" (Alt+End) comes back to the
// latest. None of these keys is one the controls use, and no caption has an Alt+letter.
#pragma once

#include <QObject>

#include "history/history.h"

class QAction;
class TFenetre;

namespace window {

class HistoryActions : public QObject {
    Q_OBJECT
public:
    // Creates the history (kept by the instrument) and adds the actions to the screen's menu.
    explicit HistoryActions(TFenetre& w);

    QAction* Previous;
    QAction* Next;
    QAction* ScreenBack;
    QAction* ScreenForward;
    QAction* Latest;

    // The history, for reading under DisplayLock.
    history::THistory& History() const { return *history_; }
    // One step while frozen, and a redraw; nothing while the acquisition runs.
    void Step(history::TStep step);

private:
    TFenetre& w_;
    history::THistory* history_;
};

// The history actions of a window.
HistoryActions* HistoryOf(const TFenetre& w);

}  // namespace window
