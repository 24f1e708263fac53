// Features a user can find: a tooltip on every control of the window and on the screen (what it
// does; the screen's says that its right-click menu holds the rest), and F1, a window listing
// every action of the screen's menu with its shortcut, read off the menu itself when it opens so
// that the two never differ.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

class QAction;
class QMenu;
class QTableWidget;
class QWidget;
class TFenetre;

namespace window {

// One line of the help: the menu's path to the action ("Déclenchement › Normal"), its shortcut.
struct HelpLine {
    QString Path;
    QString Shortcut;  // in the user's words ("Ctrl+M"); empty: none
};

// Every action of `menu` and its submenus, in the menu's order; separators and submenus
// themselves left out.
std::vector<HelpLine> MenuHelp(const QMenu& menu);

class HelpActions : public QObject {
    Q_OBJECT
public:
    explicit HelpActions(TFenetre& w);

    QAction* ShowHelp;  // F1
    // The help window (built on first use): a table of the menu's actions as of its opening.
    QWidget* Window() const { return window_; }
    // Its lines as text, an action and its shortcut a line, a tab between them.
    QString Text() const;

private:
    void Open();

    TFenetre& w_;
    QWidget* window_ = nullptr;
    QTableWidget* table_ = nullptr;
};

HelpActions* HelpOf(const TFenetre& w);

}  // namespace window
