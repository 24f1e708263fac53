/*
 * Records the acquisition to a file without a break and shows how the recording goes. Start opens
 * the file and hands its descriptor to recorder_, whose writer thread takes the blocks; a
 * one-second timer calls Renew, which copies the recorder's figures into the labels. A stop by the
 * user, a write error and a lost board all go through End, which stops the recorder, closes the
 * file and keeps the reason for the state line. fd_ tells the states apart: zero or more while
 * recording, negative otherwise.
 */
#include "window/recording_window.h"

#include <cerrno>

#include <sys/statvfs.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "display/trigger_options.h"
#include "display/trigger_state.h"
#include "platform/byte_size.h"
#include "platform/monotonic_clock.h"
#include "platform/system_reason.h"
#include "window/fenetre.h"
#include "window/log_file.h"
#include "window/measures_window.h"

namespace window {

namespace {

// A figure's label, with dashes until there is something to show. Plain text matters for the paths
// and reasons put in it: Qt would otherwise render what looks like markup.
QLabel* Value(QWidget* parent, const char* name) {
    auto* l = new QLabel(QStringLiteral("---"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QString Bytes(double bytes) {
    return QString::fromStdString(platform::ByteSize(bytes));
}

}  // namespace

// Builds the form and the timer but starts nothing: the timer runs only between Start and End.
TEnregistrement::TEnregistrement(TFenetre& owner) : QWidget(&owner, Qt::Tool), owner_(owner) {
    setObjectName(QStringLiteral("Enregistrement"));
    setWindowTitle(QStringLiteral("Enregistrement"));
    auto* form = new QFormLayout(this);
    Etat = Value(this, "Etat");
    Etat->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Fichier = Value(this, "Fichier");
    Fichier->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Duree = Value(this, "Duree");
    Echantillons = Value(this, "Echantillons");
    Blocs = Value(this, "Blocs");
    Taille = Value(this, "Taille");
    Libre = Value(this, "Libre");
    Perdus = Value(this, "Perdus");
    form->addRow(QStringLiteral("État"), Etat);
    form->addRow(QStringLiteral("Fichier"), Fichier);
    form->addRow(QStringLiteral("Durée"), Duree);
    form->addRow(QStringLiteral("Échantillons écrits"), Echantillons);
    form->addRow(QStringLiteral("Blocs écrits"), Blocs);
    form->addRow(QStringLiteral("Taille du fichier"), Taille);
    form->addRow(QStringLiteral("Place libre"), Libre);
    form->addRow(QStringLiteral("Blocs perdus"), Perdus);
    // Read by the writer for every block: checking it takes effect with the next one.
    SeulementDeclenchees = new QCheckBox(QStringLiteral("Seulement les trames déclenchées"), this);
    SeulementDeclenchees->setObjectName(QStringLiteral("SeulementDeclenchees"));
    form->addRow(SeulementDeclenchees);
    // The box is toggled on the window thread and the flag read on the writer's, so the writer
    // goes through this flag and never touches the widget.
    connect(SeulementDeclenchees, &QCheckBox::toggled, this, [this](bool on) { triggeredOnly_->store(on); });
    timer_ = new QTimer(this);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &TEnregistrement::Renew);
}

TEnregistrement::~TEnregistrement() {
    // The main window may be gone already (its menu's action, its instrument): the recording
    // ends without asking it anything.
    if (fd_ < 0) return;
    // The recorder stops before its descriptor is closed: the system may give a closed number to
    // the next file opened, and a late write would land there.
    recorder_.Stop();
    ::close(fd_);
}

// Ends a recording in progress, then opens the new one. The state line is set to the failure
// beforehand, so the early returns leave it right; the reason is cleared only once the recorder
// runs. True when recording has begun.
bool TEnregistrement::Start(const QString& path) {
    Stop();
    // The last recording's figures go, whether this one starts or not.
    for (QLabel* l : {Duree, Echantillons, Blocs, Taille, Libre, Perdus}) l->setText(QStringLiteral("---"));
    Fichier->setText(path);
    ended_ = QStringLiteral("le fichier n'a pas pu être ouvert");
    Etat->setText(QStringLiteral("arrêté : ") + ended_);
    const int fd = OpenLogFile(owner_, path, "Pb à l'enregistrement continu");
    if (fd < 0) return false;
    recording::TRecorder::Options o;
    // The header names the port in use, or the port box's text when there is none yet.
    o.Header = {TARNVALE_VERSION, owner_.PortName.empty() ? owner_.PortText() : owner_.PortName,
                std::chrono::system_clock::now()};
    o.Write = WriteForTests;
    // Triggered-only: the blocks with a crossing for the trigger's settings of the moment, each
    // after its "# déclenchement" line; the rest are left out.
    o.Select = [only = triggeredOnly_, &f = owner_](const TBlockRecord& b,
                                                    uint64_t block) -> std::optional<std::string> {
        // An empty string keeps the block with no line before it; nullopt, below, leaves the block
        // out.
        if (!only->load()) return std::string();
        const auto p = display::BlockTrigger(b, display::CurrentTrigger(f));
        if (!p) return std::nullopt;
        return display::TriggerLine(block, p->Sample) + "\n";
    };
    // Runs on the writer thread: the box is the window thread's, reached by a post.
    QPointer<TEnregistrement> self(this);
    // Queued, so the failure is handled on the window thread after the writer's call has returned:
    // WriteFailed stops the recorder, which the writer should not do from inside its own callback.
    o.Failed = [this, self](int error) {
        QMetaObject::invokeMethod(this, [self, error] {
            if (self) self->WriteFailed(error);
        }, Qt::QueuedConnection);
    };
    // Until the recorder has started, the descriptor belongs to this method, which closes it on
    // failure; fd_ takes it over only on success.
    if (!recorder_.Start(*owner_.Blocks, fd, std::move(o))) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    ended_.clear();
    timer_->start();
    Renew();
    show();
    raise();
    if (Changed) Changed();
    return true;
}

// An empty reason makes the state line read "arrêté" alone.
void TEnregistrement::Stop() {
    End({});
}

// Does nothing when no recording runs, so closing the window after a failure keeps the reason
// already shown.
void TEnregistrement::End(const QString& why) {
    if (fd_ < 0) return;
    // Ended while the acquisition stands still (frozen, or the board lost): the file says so.
    const int64_t paused = owner_.PausedNs;
    // `paused` is read once, so the time and the reason agree on whether there is a pause; 0 means
    // there is none.
    recorder_.Stop(paused, paused != 0 ? owner_.PauseReason.load() : TPauseReason::None);
    ::close(fd_);
    // Marked as ended before Renew, which then shows the reason and the final counts but leaves
    // the duration at its last value.
    fd_ = -1;
    ended_ = why;
    timer_->stop();
    Renew();
    if (Changed) Changed();
}

// The call was posted, so the user may have stopped the recording before it arrives; there is then
// nothing left to end.
void TEnregistrement::WriteFailed(int error) {
    if (fd_ < 0) return;
    End(QString::fromStdString(platform::SystemReason(error)));
    // The program reading a FIFO has ended: what it took is whole, and that is a stop.
    if (error == EPIPE) return;
    owner_.ShowBox({"Pb à l'enregistrement continu", path_.toStdString() + " : " + platform::SystemReason(error),
                    "Pb !", TBoxButtons::Ok},
                   [](TBoxAnswer) {});
}

// Returns a sentence for the caller to show, empty when nothing was being recorded. The blocks are
// counted after End, once the recorder has stopped.
std::string TEnregistrement::BoardLost() {
    if (fd_ < 0) return {};
    End(QStringLiteral("la carte est perdue"));
    return "enregistrement arrêté, fichier conservé (" + std::to_string(recorder_.Stats().Blocks) + " blocs)";
}

void TEnregistrement::Renew() {
    if (fd_ >= 0)
        Etat->setText(owner_.PausedNs != 0 ? QStringLiteral("en pause") : QStringLiteral("en cours"));
    else
        Etat->setText(ended_.isEmpty() ? QStringLiteral("arrêté") : QStringLiteral("arrêté : ") + ended_);
    const recording::TRecorderStats s = recorder_.Stats();
    // No recording has started yet: the dashes stay.
    if (s.StartNs == 0) return;
    const int64_t now = platform::MonotonicNs();
    const int64_t secs = (now - s.StartNs) / 1'000'000'000;
    // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown as 01:02:05. Two
    // digits are a minimum, so 100 hours show as 100.
    if (fd_ >= 0)
        Duree->setText(QStringLiteral("%1:%2:%3")
                           .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                           .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(secs % 60, 2, 10, QLatin1Char('0')));
    Echantillons->setText(QString::number(s.Samples));
    Blocs->setText(QString::number(s.Blocks));
    Taille->setText(Bytes(double(s.Bytes)));
    struct statvfs v{};
    // Asks about the folder's file system and counts the blocks open to ordinary users, in units
    // of f_frsize. The product is taken in double, which large disks cannot overflow. On failure
    // the last value stays.
    if (statvfs(QFile::encodeName(QFileInfo(path_).absolutePath()).constData(), &v) == 0)
        Libre->setText(Bytes(double(v.f_bavail) * double(v.f_frsize)));
    Perdus->setText(QString::number(s.Lost));
}

// Places the window at its first showing only, 8 pixels under the main one; later it stays where
// the user put it.
void TEnregistrement::showEvent(QShowEvent* e) {
    if (!placed_) {
        placed_ = true;
        QPoint at = owner_.frameGeometry().bottomLeft() + QPoint(0, 8);
        if (QScreen* screen = owner_.screen()) {
            const QRect area = screen->availableGeometry();
            // Moved up when the screen ends too soon: with its bottom at 799 and a height of 300,
            // the top is at 499 at most.
            at.setY(std::min(at.y(), area.bottom() - frameGeometry().height()));
        }
        move(at);
    }
    QWidget::showEvent(e);
}

void TEnregistrement::closeEvent(QCloseEvent* e) {
    Stop();  // closing the window ends the recording, whole
    QWidget::closeEvent(e);
}

}  // namespace window
