/*
 * Shows a recording on the main window's screen in place of the live signal, and turns keys, menu
 * entries and the mouse into moves of that view. A path goes through OpenFile and Read to Enter,
 * which saves the live state and hands the view to the display; Leave puts that state back. A move
 * tests Reading(), changes the view under DisplayLock, releases it, then calls Changed to renew
 * the scales, the texts and the screen. view_ and the window's Reading point to the same view and
 * are set and cleared together; a null view_ means the live signal is shown.
 */
#include "window/reading_actions.h"

#include <cmath>
#include <cstdlib>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QWheelEvent>

#include "interchange/convert.h"
#include "platform/number_format.h"
#include "review/recording_view.h"
#include "display/run_view.h"
#include "display/trigger_state.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "review/recorded_events.h"
#include "window/settings.h"
#include "window/widgets.h"

namespace window {

namespace {

// What the Left and Right keys pan by, in screen columns, so the samples passed grow with the
// zoom: at 8 samples a column, 50 columns are 400 samples.
constexpr int kDivisionColumns = 50;
constexpr int kColumnsMiddle = 250;  // keys zoom around the middle of the screen
constexpr int kDragThreshold = 3;  // pixels the mouse moves, pressed, before it is a drag and not a click

// Entries parted by ";;", as QFileDialog takes them. The first covers both formats, so either kind
// of file is listed without changing the filter.
const QString kOpenFilter =
    QStringLiteral("Enregistrements (*.csv *.sr);;Tarnvale (*.csv);;Sessions sigrok (*.sr);;Tous les fichiers (*)");
// The first filter is the one the dialog shows: that of the name it suggests (.sr).
const QString kExportFilter =
    QStringLiteral("Session sigrok (*.sr);;Tarnvale (*.csv);;Son WAV (*.wav);;Tous les fichiers (*)");

}  // namespace

// Builds the actions, hangs them on the window and sets the default reader, writer and dialogs,
// which can be replaced once the object exists. As a child of the window it is deleted with it.
ReadingActions::ReadingActions(TFenetre& w) : QObject(&w), w_(w) {
    setObjectName(QStringLiteral("ReadingActions"));
    // Adding the action to the window itself is what makes its shortcut work without a menu that
    // holds it. An empty key list leaves the action without a shortcut.
    const auto make = [&](const char* text, std::initializer_list<QKeySequence> keys, auto slot) {
        auto* a = new QAction(QString::fromUtf8(text), &w);
        a->setShortcuts(QList<QKeySequence>(keys));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        w.addAction(a);
        return a;
    };
    // Not in the list disabled below: another recording can be opened while one is being read.
    Open = make("Ouvrir un enregistrement…", {QKeySequence(Qt::CTRL | Qt::Key_O)}, [this] { OpenChosen(); });
    BackToLive = make("Retour au direct", {QKeySequence(Qt::Key_Escape)}, [this] { Leave(); });
    ExportAll = make("Exporter l'enregistrement…", {}, [this] { ExportTo(false); });
    ExportShown = make("Exporter ce qui est affiché…", {}, [this] { ExportTo(true); });
    // Where + is typed as Shift and =, Ctrl+= zooms in without the Shift.
    ZoomIn = make("Zoom avant", {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                  [this] { Zoom(true, kColumnsMiddle); });
    ZoomOut = make("Zoom arrière", {QKeySequence(QKeySequence::ZoomOut)}, [this] { Zoom(false, kColumnsMiddle); });
    PanLeft = make("Vers le début", {QKeySequence(Qt::Key_Left)}, [this] { Pan(-kDivisionColumns); });
    PanRight = make("Vers la fin", {QKeySequence(Qt::Key_Right)}, [this] { Pan(kDivisionColumns); });
    // The keys of the reading state belong to the controls while the live signal is shown.
    for (QAction* a : {BackToLive, ExportAll, ExportShown, ZoomIn, ZoomOut, PanLeft, PanRight}) a->setEnabled(false);

    // The menu is that of the export actions, so they must exist before this object for the four
    // entries to appear. Without them Ctrl+O and the other shortcuts still work, but the two
    // exports have no key.
    if (ExportActions* e = ExportsOf(w)) {
        QMenu* menu = e->Menu;
        menu->addSeparator();
        for (QAction* a : {Open, BackToLive, ExportAll, ExportShown}) menu->addAction(a);
    }
    // From here on eventFilter sees the image's events before the image does, and its return value
    // decides whether the image gets them.
    w.Im_Curseur->installEventFilter(this);

    Read = [](const std::string& path, interchange::TRecording* out, std::string* frenchError) {
        std::string notes;  // a quantisation of foreign volts, say: the reading shows the counts
        return interchange::OpenRecording(path, out, &notes, frenchError);
    };
    // Any status but kConverted counts as a failure. The text in `said` matters both ways:
    // ExportTo shows it as the result or as the reason.
    Export = [](const interchange::TRecording& recording, const std::string& path, std::string* said) {
        const int status = interchange::WriteRecording(recording, recording.Path, path, said);
        return status == interchange::kConverted;
    };
    ChooseOpenFile = [this](const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(&w_, caption, folder, filter);
    };
    ChooseSaveFile = [this](const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(&w_, caption, suggested, filter);
    };
}

// Finds the object by the name its constructor sets, among the window's direct children. Null when
// the window has none, so callers must test the result.
ReadingActions* ReadingOf(const TFenetre& w) {
    return w.findChild<ReadingActions*>(QStringLiteral("ReadingActions"), Qt::FindDirectChildrenOnly);
}

// The folder is remembered before the file is read, so after a refused file the next dialog opens
// where the user was looking. An empty path is a dialog given up, and changes nothing.
void ReadingActions::OpenChosen() {
    QString folder = RememberedFolder();
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString path = ChooseOpenFile(QStringLiteral("Ouvrir un enregistrement"), folder, kOpenFilter);
    if (path.isEmpty()) return;
    RememberFolder(QFileInfo(path).absolutePath());
    OpenFile(path);
}

// Reads into a local recording first: a failure leaves the live signal, or the recording already
// shown, as it was.
void ReadingActions::OpenFile(const QString& path) {
    if (!Read) return Refuse(path, "la lecture des enregistrements n'est pas disponible dans cette version");
    interchange::TRecording recording;
    std::string reason;
    // The reader gets the name in the file system's encoding; the texts for the user are made from
    // the QString.
    if (!Read(QFile::encodeName(path).toStdString(), &recording, &reason)) return Refuse(path, reason);
    // The title, the status and the suggested export name are made from Path, so it is filled in
    // when the reader left it empty.
    if (recording.Path.empty()) recording.Path = path.toStdString();
    Enter(std::move(recording));
}

void ReadingActions::Refuse(const QString& path, const std::string& reason) {
    w_.ShowBox({"Pb à l'ouverture de l'enregistrement", path.toStdString() + " : " + reason, "Pb !", TBoxButtons::Ok},
               [](TBoxAnswer) {});
}

void ReadingActions::Enter(interchange::TRecording recording) {
    auto view = std::make_shared<review::TRecordingView>(std::move(recording));
    // Tested before anything in the window changes, so a recording without samples neither pauses
    // the acquisition nor replaces the view.
    if (view->Empty())
        return Refuse(QString::fromStdString(view->Recording().Path), "il ne contient aucun échantillon");
    // The live state is saved on the first entry only. A second recording opened over the first
    // just replaces the view; saving again would take the first one's title, status and disabled
    // controls for the live ones, and Leave would put those back.
    if (!Reading()) {
        // Paused as Freeze pauses it: the board stays open, and the same button resumes it after.
        wasRunning_ = w_.Running.load() != 0;
        // The click is a toggle, hence the test: on a frozen acquisition it would start it.
        if (wasRunning_) w_.FrezBtnClick();
        liveStatus_ = w_.ControlText(TControl::StatusBar);
        liveTitle_ = w_.windowTitle();
        liveAxis_[0] = w_.ControlText(TControl::LabelY1);
        liveAxis_[1] = w_.ControlText(TControl::LabelY0);
        liveAxis_[2] = w_.ControlText(TControl::LabelYM1);
        // The order ties each control to its place in enabled_. Leave has the same list, so the
        // two lists and the size of enabled_ must change together. Keeping each state lets a
        // control that was already disabled stay so on return.
        QWidget* controls[] = {w_.FrezBtn, w_.ButtonTrig, w_.TmpDiv, w_.VDiv};
        for (size_t i = 0; i < std::size(controls); ++i) {
            enabled_[i] = controls[i]->isEnabled();
            controls[i]->setEnabled(false);
        }
        for (QAction* a : {BackToLive, ExportAll, ExportShown, ZoomIn, ZoomOut, PanLeft, PanRight}) a->setEnabled(true);
    }
    // Both pointers change under one hold of the lock, so a view being replaced cannot go away
    // while the display thread is drawing it.
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    w_.Reading = view;
    view_ = std::move(view);
    w_.DisplayLock.Release();
    Changed();
}

// Undoes Enter, the view first, so that the display no longer draws from it, then the scales, the
// controls and the texts. The acquisition resumes after the saved texts are back, so that they
// cannot cover what resuming writes. Does nothing when no recording is shown.
void ReadingActions::Leave() {
    if (!Reading()) return;
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    w_.Reading.reset();
    view_.reset();
    w_.DisplayLock.Release();
    w_.ShownSecondsPerColumn = 0;
    w_.ShownVoltsPerCount = 0;
    for (QAction* a : {BackToLive, ExportAll, ExportShown, ZoomIn, ZoomOut, PanLeft, PanRight}) a->setEnabled(false);
    QWidget* controls[] = {w_.FrezBtn, w_.ButtonTrig, w_.TmpDiv, w_.VDiv};
    for (size_t i = 0; i < std::size(controls); ++i) controls[i]->setEnabled(enabled_[i]);
    w_.SetText(TControl::StatusBar, liveStatus_.toStdString());
    w_.SetText(TControl::LabelY1, liveAxis_[0].toStdString());
    w_.SetText(TControl::LabelY0, liveAxis_[1].toStdString());
    w_.SetText(TControl::LabelYM1, liveAxis_[2].toStdString());
    w_.setWindowTitle(liveTitle_);
    // Running is read again because the click is a toggle: if the acquisition has started
    // meanwhile, clicking would stop it.
    if (wasRunning_ && w_.Running.load() == 0) w_.FrezBtnClick();
    wasRunning_ = false;
    w_.Signal(Redraw);
}

// Needs a view, so callers test Reading() first or have just set one. They call it after releasing
// DisplayLock; it only reads the view.
void ReadingActions::Changed() {
    const review::TRecordingView& v = *view_;
    // Read by the cursors' handlers on this thread, before the redraw that shows the change.
    w_.ShownSecondsPerColumn = v.SecondsPerColumn();
    w_.ShownVoltsPerCount = v.VoltsPerCount();
    const std::string& path = v.Recording().Path;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0: the whole path is the
    // name. "/tmp/a.sr" has its last slash at 4 and gives "a.sr".
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string perColumn = v.Zoom() == 1 ? "1 échantillon par colonne"
                                                : std::to_string(v.Zoom()) + " échantillons par colonne";
    w_.SetText(TControl::StatusBar,
               " Lecture de " + name + " : " + v.Where() + ", " + v.Times() + " ; " + v.Scale() + " (" + perColumn +
                   "). Échap : retour au direct");
    // The volts beside the grid lines two divisions above and below 0 V, at the run's scale.
    const long double perCount = v.VoltsPerCount();
    // 64 counts are two divisions, 32 to each: at 0.05 V a count the two lines are at 3.2 V and
    // -3.2 V.
    w_.SetText(TControl::LabelY1, platform::FloatToStrF(perCount * 64, platform::FloatFormat::Fixed, 4, 2) + " V");
    w_.SetText(TControl::LabelY0, "0 V");
    w_.SetText(TControl::LabelYM1, platform::FloatToStrF(perCount * -64, platform::FloatFormat::Fixed, 4, 2) + " V");
    w_.setWindowTitle(QStringLiteral("Tarnvale — ") + QString::fromStdString(name) + QStringLiteral(" (") +
                      QString::fromStdString(v.Scale()) + QStringLiteral(")"));
    w_.Signal(Redraw);
}

// A screen is a pan by the screen's width in columns, signed by `direction`, so it covers more
// samples the further the view is zoomed out.
void ReadingActions::Step(int direction, bool screen) {
    if (!Reading()) return;
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    if (screen)
        view_->Pan(int64_t(direction) * review::kColumns);
    else
        view_->StepBlock(direction);
    w_.DisplayLock.Release();
    Changed();
}

// Pans by the width of the whole recording, enough to reach its end from any place; it counts on
// the view's Pan to stop there.
void ReadingActions::StepToEnd() {
    if (!Reading()) return;
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    view_->Pan(int64_t(view_->TotalColumns()));
    w_.DisplayLock.Release();
    Changed();
}

// Works in two stages: a search that changes nothing, then the move, which alone takes the lock.
// The live volts per count go along with the view because the recording may have been made at
// another calibre than the one the trigger level is set in.
void ReadingActions::StepToEvent(bool back) {
    if (!Reading()) return;
    // The level is the trigger bar's, in volts at the calibre the live frames are read at.
    const double live = w_.VoltCalibres[size_t(display::FrameVoltIndex(w_))].VoltsPerCount;
    // The view is only changed on this thread, and its runs never: searched without the lock.
    const auto event = FindRecordedEvent(*view_, display::CurrentTrigger(w_), live, back);
    if (!event) {
        // As the history says it, of the recording.
        w_.StatusBar->showMessage(back ? QStringLiteral(" Aucun déclenchement plus ancien dans l'enregistrement")
                                       : QStringLiteral(" Aucun déclenchement plus récent dans l'enregistrement"));
        // Leaves without Changed, which would write the reading status over this message; the view
        // has not moved.
        return;
    }
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    view_->ShowAt(event->Run, event->Sample, display::CurrentTrigger(w_).Column);
    w_.DisplayLock.Release();
    Changed();
}

// `anchor` is the middle column for the keys and the one under the mouse for the wheel.
void ReadingActions::Zoom(bool in, int anchor) {
    if (!Reading()) return;
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    if (in)
        view_->ZoomIn(anchor);
    else
        view_->ZoomOut(anchor);
    w_.DisplayLock.Release();
    Changed();
}

// A mouse move that stays in the same column gives 0, and costs neither the lock nor a redraw.
void ReadingActions::Pan(int columns) {
    if (!Reading() || columns == 0) return;
    platform::WaitForSingle(w_.DisplayLock, platform::kInfinite);
    view_->Pan(columns);
    w_.DisplayLock.Release();
    Changed();
}

void ReadingActions::ExportTo(bool shownOnly) {
    if (!Reading()) return;
    const std::string& source = view_->Recording().Path;
    QString folder = RememberedFolder();
    if (folder.isEmpty()) folder = QDir::homePath();
    // completeBaseName drops the last suffix only: "essai.2.csv" suggests "essai.2.sr" for the
    // whole recording and "essai.2-extrait.sr" for what is shown.
    const QString stem = QFileInfo(QString::fromStdString(source)).completeBaseName() +
                         (shownOnly ? QStringLiteral("-extrait") : QString());
    const QString path = ChooseSaveFile(shownOnly ? QStringLiteral("Exporter ce qui est affiché")
                                                  : QStringLiteral("Exporter l'enregistrement"),
                                        QDir(folder).filePath(stem + QStringLiteral(".sr")), kExportFilter);
    if (path.isEmpty()) return;
    RememberFolder(QFileInfo(path).absolutePath());
    std::string reason;
    if (!Export) {
        reason = "l'export des enregistrements n'est pas disponible dans cette version";
    } else {
        // The view is only changed on this thread: no lock needed to read it here.
        const interchange::TRecording part = shownOnly ? view_->Shown() : interchange::TRecording{};
        // `part` is filled for an extract only; a full export takes the view's own recording.
        if (Export(shownOnly ? part : view_->Recording(), QFile::encodeName(path).toStdString(), &reason)) {
            // What was written, said where the user looks (the files, their samples).
            QString written = QString::fromStdString(reason).trimmed();
            // The status bar has one line, so "a\nb" becomes "a ; b". Trimming comes first, or a
            // final line break would leave a separator at the end.
            written.replace(QLatin1Char('\n'), QLatin1String(" ; "));
            w_.StatusBar->showMessage(QStringLiteral(" Exporté : ") + (written.isEmpty() ? path : written));
            return;
        }
    }
    // Reached when the writer failed, with its reason, or when there is no writer at all.
    w_.ShowBox({"Pb à l'export", path.toStdString() + " : " + reason, "Pb !", TBoxButtons::Ok}, [](TBoxAnswer) {});
}

// Returning true keeps an event from the image; the base call at the end lets it through. Only a
// zoom by wheel and the release that ends a drag are kept.
bool ReadingActions::eventFilter(QObject* watched, QEvent* e) {
    // The mouse's events only: the image's others come also while the window is being destroyed,
    // when it is no longer a TFenetre to look into.
    const QEvent::Type type = e->type();
    const bool mouse = type == QEvent::Wheel || type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease;
    if (!mouse || !Reading() || watched != w_.Im_Curseur) return QObject::eventFilter(watched, e);
    switch (e->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(e);
            // Without Ctrl the wheel is not a zoom, and the event goes on to the image.
            if (!(wheel->modifiers() & Qt::ControlModifier)) break;
            // One step a notch (120 eighths of a degree); a touchpad's small turns add up.
            wheel_ += wheel->angleDelta().y();
            const int anchor = w_.Im_Curseur->PixelAt(wheel->position()).x();
            // What is left over waits for the next event: 300 zooms in twice and keeps 60, -150
            // zooms out once and keeps -30.
            for (; wheel_ >= 120; wheel_ -= 120) Zoom(true, anchor);
            for (; wheel_ <= -120; wheel_ += 120) Zoom(false, anchor);
            return true;
        }
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                pressed_ = true;
                dragging_ = false;
                pressX_ = lastX_ = w_.Im_Curseur->PixelAt(m->position()).x();
            }
            // The press still reaches the image, since only later moves tell a drag from a click.
            break;
        }
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(e);
            // Moves count only after a left press seen here, and while that button is still down.
            if (!pressed_ || !(m->buttons() & Qt::LeftButton)) break;
            const int x = int(std::floor(m->position().x()));
            // Once begun, a drag lasts until the release, even if the mouse comes back to where it
            // started.
            if (!dragging_ && std::abs(x - pressX_) >= kDragThreshold) dragging_ = true;
            // The recording follows the mouse: a move to the right shows what came before.
            if (dragging_) Pan(lastX_ - x);
            lastX_ = x;
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(e);
            // Releasing another button does not end the drag. A left release without a drag goes
            // on to the image as a plain click.
            if (m->button() != Qt::LeftButton) break;
            pressed_ = false;
            if (dragging_) {
                dragging_ = false;
                return true;  // a drag places no cursor
            }
            break;
        }
        default: break;
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace window
