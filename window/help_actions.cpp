/*
 * Sets the tooltips of the window's controls and lists the screen menu's actions with their
 * shortcuts in a help window opened by F1. The constructor sets the tooltips and the shortcut
 * once. Each opening flattens the menu tree into lines and refills a table with them, the table
 * itself being built at the first opening. Text() reads that table back, so it is empty before the
 * first opening and afterwards gives the menu as it was at the latest one.
 */
#include "window/help_actions.h"

#include <QAction>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QHeaderView>
#include <QTableWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "window/export_actions.h"
#include "window/fenetre.h"

namespace window {

namespace {

// Depth first, appending to the caller's list. A submenu adds no line of its own: its name only
// extends the path handed down to its entries, so an action two menus deep carries both names
// before its own.
void Walk(const QMenu& menu, const QString& path, std::vector<HelpLine>& lines) {
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) continue;
        // The ampersands mark keyboard mnemonics in menu texts and would show as they are in a
        // table cell. text() returns a copy, so the action keeps its own.
        const QString name = a->text().remove(QLatin1Char('&'));
        const QString here = path.isEmpty() ? name : path + QStringLiteral(" › ") + name;
        if (const QMenu* sub = a->menu()) {
            Walk(*sub, here, lines);
            continue;
        }
        // An action without a shortcut has an empty key sequence, which gives an empty string
        // here.
        lines.push_back({here, a->shortcut().toString(QKeySequence::NativeText)});
    }
}

// What each control does, by its name in the form.
constexpr struct {
    // Must equal the control's object name, since the constructor looks the control up by it; an
    // entry that matches no widget is passed over silently.
    const char* Name;
    const char* Tip;
} kTips[] = {
    {"PortComChoix", "Port série de la carte : COM1, COM2, les ports trouvés, ou un nom tapé (/dev/ttyUSB0)"},
    {"Ouvre_Com", "Ouvre le port choisi et salue la carte ; l'acquisition part ensuite d'elle-même"},
    {"TmpDiv", "Calibre de temps : la durée d'une division (50 échantillons)"},
    {"VDiv", "Calibre de tension : les volts d'une division (32 unités)"},
    {"FrezBtn", "Fige l'image (l'historique se parcourt alors au clavier), ou reprend l'acquisition"},
    {"Button", "Bascule entre la courbe et son spectre"},
    {"ButtonTrig", "Arme une capture d'une trame qui part de la traversée du niveau de déclenchement"},
    {"Button1", "Ferme la carte et quitte le programme"},
    {"Button_Nocurseur", "Retire les deux curseurs"},
    {"Button_Curseur1", "Place le curseur 1 : cliquez ensuite sur l'écran"},
    {"Button_Curseur2", "Place le curseur 2 : cliquez ensuite sur l'écran"},
    {"Edit_periode", "Période du signal"},
    {"EditMin", "Tension la plus basse de la trame"},
    {"EditMax", "Tension la plus haute de la trame"},
    {"DeltaX", "Écart en temps (ou en fréquence) entre les deux curseurs"},
    {"DeltaY", "Écart en tension entre les deux curseurs"},
    {"Edit1", "Temps (ou fréquence) sous la souris"},
    {"Edit2", "Tension sous la souris"},
    {"Im_Curseur",
     "Clic droit : menu — mesures, enregistrement, déclenchement, historique, lecture, contrôle à distance…\n"
     "F1 : la liste de ses actions et de leurs raccourcis"},
};

}  // namespace

// The walk starts with an empty path, so an action at the top of the menu is listed under its bare
// name, without a separator in front.
std::vector<HelpLine> MenuHelp(const QMenu& menu) {
    std::vector<HelpLine> lines;
    Walk(menu, QString(), lines);
    return lines;
}

// The window must already have its controls, with their object names set: the tooltips are given
// here once, and a control created later gets none. The window owns this object as its parent and
// deletes it.
HelpActions::HelpActions(TFenetre& w) : QObject(&w), w_(w) {
    setObjectName(QStringLiteral("HelpActions"));
    for (const auto& t : kTips)
        if (auto* control = w.findChild<QWidget*>(QString::fromLatin1(t.Name))) control->setToolTip(QString::fromUtf8(t.Tip));
    ShowHelp = new QAction(QStringLiteral("Aide : les actions et leurs raccourcis"), &w);
    ShowHelp->setShortcut(QKeySequence(Qt::Key_F1));
    ShowHelp->setShortcutContext(Qt::WindowShortcut);
    connect(ShowHelp, &QAction::triggered, this, &HelpActions::Open);
    // The action is in no menu, so adding it to the window is what makes F1 work.
    w.addAction(ShowHelp);
}

// Finds the object by the name its constructor gave it, among the window's direct children; null
// when none has been made.
HelpActions* HelpOf(const TFenetre& w) {
    return w.findChild<HelpActions*>(QStringLiteral("HelpActions"), Qt::FindDirectChildrenOnly);
}

QString HelpActions::Text() const {
    QString text;
    if (!table_) return text;
    for (int r = 0; r < table_->rowCount(); ++r) {
        // Both cells of a row are read without a null check, which holds because Open() fills the
        // two columns of each row it creates.
        const QString keys = table_->item(r, 1)->text();
        text += table_->item(r, 0)->text() + (keys.isEmpty() ? QString() : QStringLiteral("\t") + keys) + QLatin1Char('\n');
    }
    return text;
}

// Builds the window once, then refills and shows it each time. Closing it only hides it, as Qt
// does by default, so window_ and table_ stay valid for the next opening.
void HelpActions::Open() {
    if (!window_) {
        // Qt::Tool makes this a separate window although it has a parent; the parent still owns
        // it.
        window_ = new QWidget(&w_, Qt::Tool);
        window_->setObjectName(QStringLiteral("Aide"));
        window_->setWindowTitle(QStringLiteral("Aide — actions et raccourcis"));
        auto* layout = new QVBoxLayout(window_);
        auto* intro = new QLabel(QStringLiteral("Clic droit sur l'écran : le menu de l'oscilloscope. F1 : cette aide."), window_);
        intro->setTextFormat(Qt::PlainText);
        layout->addWidget(intro);
        table_ = new QTableWidget(0, 2, window_);
        table_->setHorizontalHeaderLabels({QStringLiteral("Action du menu"), QStringLiteral("Raccourci")});
        table_->verticalHeader()->hide();
        table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->setWordWrap(false);
        table_->horizontalHeader()->setStretchLastSection(true);
        layout->addWidget(table_);
        window_->resize(560, 480);
    }
    // Read off the menu as it is now: an action added or renamed since shows as it is.
    const ExportActions* exports = ExportsOf(w_);
    const std::vector<HelpLine> lines = exports ? MenuHelp(*exports->Menu) : std::vector<HelpLine>{};
    // The row count comes first because setItem() needs the row to exist. A shorter menu than last
    // time drops the surplus rows, and without export actions the table ends up with none.
    table_->setRowCount(int(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
        // The table takes ownership of the new items and deletes those they replace.
        table_->setItem(int(i), 0, new QTableWidgetItem(lines[i].Path));
        table_->setItem(int(i), 1, new QTableWidgetItem(lines[i].Shortcut));
    }
    table_->resizeColumnToContents(0);
    window_->show();
    window_->raise();
}

}  // namespace window
