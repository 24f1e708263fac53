/*
 * Adds to the exports menu the means of comparing traces: a reference kept from the screen or
 * loaded from a CSV file, averaging over several frames, and persistence. A change is handed to a
 * display:: setter on the main window and followed by Signal(Redraw), so the menu's check marks
 * only mirror state held elsewhere. A loaded file passes through ChooseFile, ReadSmallFile and
 * ReadReferenceCsv before it becomes the reference; a failure in reading or parsing ends in Refuse
 * and leaves the current reference in place. The window's ExportActions and its Menu must exist
 * before CompareActions is built.
 */
#include "window/compare_actions.h"

#include <cerrno>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QStatusBar>
#include <QTime>

#include "display/comparison.h"
#include "display/frame_snapshot.h"
#include "platform/number_format.h"
#include "platform/system_reason.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/settings.h"

namespace window {

namespace {

// The whole file, or false with the reason in French words. Anything larger than a frame CSV
// can be is not read at all.
bool ReadSmallFile(const QString& path, std::string& text, std::string& reason) {
    // Never blocking: a FIFO without a writer would hold the window thread in open() for good,
    // a terminal would wait for its carrier. Neither is read: only a file on a disk is.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = platform::SystemReason(errno);
        return false;
    }
    struct stat st {};
    // The type is asked of the open descriptor, not the path, so the file checked is the one read
    // below. If fstat itself fails, the reading goes on and reports its own error.
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        close(fd);
        reason = S_ISDIR(st.st_mode)    ? "c'est un dossier"
                 : S_ISFIFO(st.st_mode) ? "c'est un tube, pas un fichier ordinaire"
                 : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "c'est un périphérique, pas un fichier ordinaire"
                                                               : "ce n'est pas un fichier ordinaire";
        return false;
    }
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    text.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came; this is no error of the file, so it
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = platform::SystemReason(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, size_t(n));
        // Leaves `text` longer than the limit, by one buffer at most, and still returns true: the
        // excess length is what lets the parser refuse the file.
        if (text.size() > display::kMaxReferenceFileBytes) break;  // the parser says why
    }
    close(fd);
    return true;
}

// A submenu of `menu` with exclusive choices, the first checked, into `actions`; `chosen` is told
// the choice picked.
template <size_t N>
QMenu* ChoiceMenu(QMenu* menu, const QString& title, const QString& name, const QStringList& texts,
                  std::array<QAction*, N>& actions, std::function<void(size_t)> chosen) {
    // Ownership goes down from `menu`: it owns the submenu, which owns the group, which owns the
    // actions. Deleting the menu frees them all.
    auto* sub = new QMenu(title, menu);
    sub->setObjectName(name);
    auto* group = new QActionGroup(sub);
    group->setExclusive(true);
    // `texts` must hold at least N entries, in the order of the values that `chosen` looks up by
    // index.
    for (size_t i = 0; i < N; ++i) {
        auto* a = new QAction(texts[qsizetype(i)], group);
        a->setCheckable(true);
        a->setChecked(i == 0);
        // `chosen` and `i` are copied into each connection, as both are gone once this function
        // returns. triggered is not emitted by setChecked, so Average and Persist can move the
        // check marks without being called again.
        QObject::connect(a, &QAction::triggered, sub, [chosen, i] { chosen(i); });
        sub->addAction(a);
        actions[i] = a;
    }
    menu->addMenu(sub);
    return sub;
}

// Starts with a space because it is appended to a trace's name. Both indexes must lie within their
// item tables; a negative one would turn into a huge size_t.
std::string Calibres(int timeIndex, int voltIndex) {
    return std::string(" (") + kTimeCalibreItems[size_t(timeIndex)] + ", " + kVoltCalibreItems[size_t(voltIndex)] + ")";
}

// A recording's own scales, which no calibre may give: a division's seconds and volts.
std::string Scales(const display::FrameSnapshot& s) {
    using platform::FloatFormat;
    // A division is 50 samples wide and 32 counts high: 0.00002 s per sample gives 0.001 s/div,
    // and 0.03125 V per count gives 1 V/div.
    return " (" + platform::FloatToStrF(50 * (long double)s.SecondsPerSample, FloatFormat::Exponent, 2, 2) + " s/div, " +
           platform::FloatToStrF(32 * (long double)s.VoltsPerCount, FloatFormat::Fixed, 4, 2) + " V/div)";
}

}  // namespace

CompareActions::CompareActions(TFenetre& w) : QObject(&w), w_(w) {
    // ComparesOf finds the object by this name among the window's direct children, so the two must
    // stay the same.
    setObjectName(QStringLiteral("CompareActions"));
    QMenu* menu = ExportsOf(w)->Menu;
    const auto make = [&](const char* text, void (CompareActions::*slot)()) {
        auto* a = new QAction(QString::fromUtf8(text), &w);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    KeepReference = make("Garder comme référence", &CompareActions::Keep);
    LoadReference = make("Charger une référence…", &CompareActions::Load);
    ClearReference = make("Effacer la référence", &CompareActions::Clear);
    menu->addSeparator();
    menu->addAction(KeepReference);
    menu->addAction(LoadReference);
    menu->addAction(ClearReference);

    // "Aucune" comes before the values of kAverageChoices, so menu entry i stands for
    // kAverageChoices[i - 1] and entry 0 for no averaging. Average applies the same shift when it
    // sets the marks.
    QStringList averages{QStringLiteral("Aucune")};
    for (int frames : display::kAverageChoices) averages << QStringLiteral("%1 trames").arg(frames);
    Averaging = ChoiceMenu(menu, QStringLiteral("Moyenne"), QStringLiteral("MenuMoyenne"), averages, AverageChoice,
                           [this](size_t i) { Average(i == 0 ? 0 : display::kAverageChoices[i - 1]); });
    // Here "Aucune" has its own value in kPersistenceChoices, so the index is used without a
    // shift; these texts must follow the order of that table.
    Persisting = ChoiceMenu(menu, QStringLiteral("Persistance"), QStringLiteral("MenuPersistance"),
                            {QStringLiteral("Aucune"), QStringLiteral("0,5 s"), QStringLiteral("2 s"), QStringLiteral("Infinie")},
                            PersistenceChoice, [this](size_t i) { Persist(display::kPersistenceChoices[i]); });
    // What may be chosen depends on the window's time index and reference, which can change while
    // the menu is closed, so it is worked out again at each opening.
    connect(menu, &QMenu::aboutToShow, this, &CompareActions::UpdateMenu);
    UpdateMenu();

    // A replaceable member, so the dialog can be swapped for another source of paths. An empty
    // string means that nothing was chosen.
    ChooseFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(&w_, caption, folder, filter);
    };
}

// Null if no CompareActions has been built for this window.
CompareActions* ComparesOf(const TFenetre& w) {
    return w.findChild<CompareActions*>(QStringLiteral("CompareActions"), Qt::FindDirectChildrenOnly);
}

void CompareActions::UpdateMenu() {
    ClearReference->setEnabled(display::ReferenceName(w_).has_value());
    // Averaging and persistence depend on the same condition, so both submenus are greyed
    // together. TimeIndex is loaded from an atomic, as it is shared with other threads.
    Averaging->menuAction()->setEnabled(display::CanAverage(w_.TimeIndex.load()));
    Persisting->menuAction()->setEnabled(display::CanAverage(w_.TimeIndex.load()));
}

void CompareActions::Keep() {
    const auto frame = display::TakeSnapshot(w_);
    if (!frame) return;
    // Zoomed out, a column holds many samples and the frame only one of them: kept, it would be
    // an alias of the signal, drawn as if it were one. A frame of a recording is kept at one sample
    // a column.
    if (frame->Reading && frame->SamplesPerColumn > 1) {
        // The refusal goes to the status bar, not a box, and the earlier reference stays.
        w_.StatusBar->showMessage(QStringLiteral(" Référence non gardée : l'écran montre %1 échantillons par colonne ; "
                                                 "zoomez jusqu'à un échantillon par colonne pour la garder")
                                      .arg(qulonglong(frame->SamplesPerColumn)));
        return;
    }
    const std::string taken = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
    // A frame from a recording is named with its place and its own scales; a live one gets the
    // texts of its two calibres.
    const std::string name = frame->Reading ? "trame gardée à " + taken + " de " + frame->Where + Scales(*frame)
                                            : "trame gardée à " + taken + Calibres(frame->TimeIndex, frame->VoltIndex);
    // The reference is set before UpdateMenu, which looks it up to enable "Effacer la référence".
    display::SetReference(w_, display::KeepShown(*frame, name));
    UpdateMenu();
    w_.Signal(Redraw);
}

void CompareActions::Load() {
    QString folder = RememberedFolder();
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString path = ChooseFile(QStringLiteral("Charger une référence"), folder,
                                    QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    if (path.isEmpty()) return;
    // Remembered before the file is read, so the next dialog opens in this folder even if the file
    // is refused.
    RememberFolder(QFileInfo(path).absolutePath());
    LoadFrom(path);
}

void CompareActions::LoadFrom(const QString& path) {
    std::string text, reason;
    // Nothing has been set at this point, so leaving through Refuse keeps the reference on the
    // screen.
    if (!ReadSmallFile(path, text, reason)) return Refuse(path, reason);
    display::ReferenceRead read = display::ReadReferenceCsv(text, QFileInfo(path).fileName().toStdString());
    if (!read.Trace) return Refuse(path, read.Reason);
    // The calibres come from the indexes read in the file, not the window's current ones. The name
    // must be completed before the trace is moved away below.
    read.Trace->Name += Calibres(read.Trace->TimeIndex, read.Trace->VoltIndex);
    display::SetReference(w_, std::move(read.Trace));
    UpdateMenu();
    w_.Signal(Redraw);
}

void CompareActions::Refuse(const QString& path, const std::string& reason) {
    // The box offers only Ok, and the empty callback ignores the answer: there is nothing to
    // retry.
    w_.ShowBox({"Pb au chargement de la référence", path.toStdString() + " : " + reason, "Pb !", TBoxButtons::Ok},
               [](TBoxAnswer) {});
}

void CompareActions::Clear() {
    display::SetReference(w_, std::nullopt);
    UpdateMenu();
    w_.Signal(Redraw);
}

void CompareActions::Average(int frames) {
    display::SetAveraging(w_, frames);
    // From the menu the right entry is already checked; for any other caller this loop brings the
    // marks in line with `frames`, where 0 means "Aucune".
    for (size_t i = 0; i < AverageChoice.size(); ++i)
        AverageChoice[i]->setChecked((i == 0 ? 0 : display::kAverageChoices[i - 1]) == frames);
    w_.Signal(Redraw);
}

// `ns` is compared with the table by value, so it has to be one of kPersistenceChoices for an
// entry to be checked.
void CompareActions::Persist(int64_t ns) {
    display::SetPersistence(w_, ns);
    for (size_t i = 0; i < PersistenceChoice.size(); ++i)
        PersistenceChoice[i]->setChecked(display::kPersistenceChoices[i] == ns);
    w_.Signal(Redraw);
}

}  // namespace window
