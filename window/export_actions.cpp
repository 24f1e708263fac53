/*
 * Gets results out of the scope window: the frame as CSV, the screen as PNG or on the clipboard,
 * the measurements window and a continuous recording. The constructor builds one set of actions,
 * used both by the scope screen's context menu and by the window's shortcuts. A save takes its
 * data first, then asks for a path through ChooseFile, then writes; an empty path means the user
 * gave up and ends it there. The folder of the last accepted path is remembered and offered the
 * next time, for saves and recordings alike.
 */
#include "window/export_actions.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

#include "display/frame_csv.h"
#include "platform/frame_mailbox.h"
#include "platform/whole_file.h"
#include "window/fenetre.h"
#include "window/measures_window.h"
#include "window/recording_window.h"
#include "window/settings.h"
#include "window/widgets.h"

namespace window {

namespace {

// Runs the dialog until the user answers. AnyFile lets them name a file that does not exist yet.
QString DialogAnswer(QWidget* owner, const QString& caption, const QString& suggested, const QString& filter,
                     const QString& suffix) {
    QFileDialog dialog(owner, caption, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Added when the typed name has no suffix: with "csv", "essai" comes back as "essai.csv".
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

}  // namespace

// Needs Im_Curseur to exist, so it runs after the window has built its controls. Being a child of
// the window, it is deleted with it.
ExportActions::ExportActions(TFenetre& w) : QObject(&w), w_(w) {
    setObjectName(QStringLiteral("ExportActions"));
    const auto make = [&](const char* text, QKeySequence keys, void (ExportActions::*slot)()) {
        auto* a = new QAction(QString::fromUtf8(text), &w);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        // On the window, so that its shortcut works wherever the focus is in it.
        w.addAction(a);
        return a;
    };
    SaveCsv = make("Enregistrer la trame (CSV)…", QKeySequence(Qt::CTRL | Qt::Key_S), &ExportActions::SaveFrameCsv);
    SavePng = make("Enregistrer l'image (PNG)…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                   &ExportActions::SaveScreenPng);
    CopyPicture = make("Copier l'image", QKeySequence(Qt::CTRL | Qt::Key_C), &ExportActions::CopyScreen);
    ShowMeasures = make("Mesures…", QKeySequence(Qt::CTRL | Qt::Key_M), &ExportActions::OpenMeasures);
    Record = make("Enregistrer en continu…", QKeySequence(Qt::CTRL | Qt::Key_R), &ExportActions::ToggleRecording);

    Menu = new QMenu(&w);
    Menu->setObjectName(QStringLiteral("MenuEcran"));
    Menu->addAction(SaveCsv);
    Menu->addAction(SavePng);
    Menu->addAction(CopyPicture);
    Menu->addSeparator();
    Menu->addAction(ShowMeasures);
    Menu->addAction(Record);
    w.Im_Curseur->setContextMenuPolicy(Qt::CustomContextMenu);
    // `at` counts from the corner of Im_Curseur while popup wants screen coordinates, hence
    // mapToGlobal.
    connect(w.Im_Curseur, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Menu->popup(w_.Im_Curseur->mapToGlobal(at)); });

    measures_ = new TMesures(w);
    recording_ = new TEnregistrement(w);
    // The label is worked out from Recording() and not from the click.
    recording_->Changed = [this] {
        Record->setText(recording_->Recording() ? QStringLiteral("Arrêter l'enregistrement")
                                                : QStringLiteral("Enregistrer en continu…"));
    };
    // The text goes back through the emitter's own string: alone when `detail` was empty, on a new
    // line after what it already held otherwise.
    connect(&w, &TFenetre::BoardFault, this, [this](std::string* detail) {
        const std::string ended = recording_->BoardLost();
        if (!ended.empty()) *detail += (detail->empty() ? "" : "\n") + ended;
    });
    ChooseFile = [this](const QString& caption, const QString& suggested, const QString& filter) {
        // The suffix is read off the suggested name, so one that ends in ".png" makes "png" the
        // default.
        return DialogAnswer(&w_, caption, suggested, filter, QFileInfo(suggested).suffix());
    };
}

// Found by the object name set in the constructor; null as long as the window has no such child.
ExportActions* ExportsOf(const TFenetre& w) {
    return w.findChild<ExportActions*>(QStringLiteral("ExportActions"), Qt::FindDirectChildrenOnly);
}

// copy() gives an image of its own, which a later picture does not change.
QImage ExportActions::ScreenImage() const {
    // The picture on the screen is the one the window took last; its row below the screen is
    // the bevel's, not the screen's.
    return w_.Screen->Front().copy(0, 0, kScreenWidth, kScreenHeight);
}

QString ExportActions::Choose(const QString& caption, const QString& stem, const QString& suffix,
                              const QString& filter) {
    QString folder = RememberedFolder();
    if (folder.isEmpty()) folder = QDir::homePath();
    // Stem "trame" and suffix "csv" give "trame-yyyy-MM-dd-HHmmss.csv"; the dot before the suffix
    // is the last character of the date format.
    const QString name = stem + QDateTime::currentDateTime().toString(QStringLiteral("-yyyy-MM-dd-HHmmss.")) + suffix;
    const QString path = ChooseFile(caption, QDir(folder).filePath(name), filter);
    // Only an accepted path changes the remembered folder; giving up leaves it as it was.
    if (!path.isEmpty()) RememberFolder(QFileInfo(path).absolutePath());
    return path;
}

// `what` ends the box's title, as in "Pb à l'enregistrement de la trame". encodeName turns the
// path into the bytes the file system expects.
bool ExportActions::Save(const QString& path, std::string_view data, const char* what) {
    std::string reason;
    if (platform::WriteWholeFile(QFile::encodeName(path).toStdString(), data, &reason)) return true;
    w_.ShowBox({std::string("Pb à l'enregistrement ") + what, path.toStdString() + " : " + reason, "Pb !",
                TBoxButtons::Ok},
               [](TBoxAnswer) {});
    return false;
}

void ExportActions::SaveFrameCsv() {
    // The frame of this moment: what comes in while the user picks a file is not in it.
    const auto frame = display::TakeSnapshot(w_);
    // Without a frame nothing is asked and nothing is written.
    if (!frame) return;
    const std::string text = display::FrameCsv(*frame);
    const QString path = Choose(QStringLiteral("Enregistrer la trame"), QStringLiteral("trame"), QStringLiteral("csv"),
                                QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    if (!path.isEmpty()) Save(path, text, "de la trame");
}

void ExportActions::SaveScreenPng() {
    // The picture is taken and encoded in memory before the dialog opens, so the file shows the
    // screen as it was when the user asked.
    const QImage picture = ScreenImage();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString path = Choose(QStringLiteral("Enregistrer l'image"), QStringLiteral("ecran"), QStringLiteral("png"),
                                QStringLiteral("Images PNG (*.png);;Tous les fichiers (*)"));
    if (!path.isEmpty()) Save(path, std::string_view(png.constData(), size_t(png.size())), "de l'image");
}

void ExportActions::CopyScreen() {
    QGuiApplication::clipboard()->setImage(ScreenImage());
}

void ExportActions::OpenMeasures() {
    // The window is made once, in the constructor; raise and activateWindow bring it forward when
    // it is already open.
    measures_->show();
    measures_->raise();
    measures_->activateWindow();
    measures_->Renew();
}

void ExportActions::ToggleRecording() {
    if (recording_->Recording()) {
        recording_->Stop();
        return;
    }
    const QString path = ChooseRecordingFile(QStringLiteral("Enregistrer en continu"), QStringLiteral("tarnvale-"));
    if (!path.isEmpty()) recording_->Start(path);
}

QString ExportActions::ChooseRecordingFile(const QString& caption, const QString& stem) {
    QString folder = RememberedFolder();
    if (folder.isEmpty()) folder = QDir::homePath();
    // ".csv" is quoted because an unquoted s in a date format stands for the seconds.
    const QString name = stem + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss'.csv'"));
    const QString path = ChooseFile(caption, QDir(folder).filePath(name),
                                    QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)"));
    if (!path.isEmpty()) RememberFolder(QFileInfo(path).absolutePath());
    return path;
}

void ExportActions::StopRecording() {
    recording_->Stop();
    measures_->StopLog();
}

}  // namespace window
