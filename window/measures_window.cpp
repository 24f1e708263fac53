#include "window/measures_window.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "display/frame_measures.h"
#include "display/trigger_state.h"
#include "platform/monotonic_clock.h"
#include "platform/number_format.h"
#include "window/export_actions.h"
#include "window/fenetre.h"
#include "window/measures_log.h"
#include "window/placement.h"
#include "window/statistics_panel.h"
#include "window/trend_window.h"

namespace window {

namespace {

const QString kNone = QStringLiteral("---");

QLabel* Value(QWidget* parent, const char* name) {
    auto* l = new QLabel(kNone, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("-000.0 mV")) + 8);
    return l;
}

}  // namespace

double LastDigitOf(double resolution) {
    return resolution > 0 ? std::pow(10.0, std::floor(std::log10(resolution)) - 3) : 0.0;
}

QString WithPrefix(double value, const char* unit, double least) {
    // What the sum of a few hundred samples leaves of a centred signal (1e-17 V) is no value.
    if (std::fabs(value) < least) value = 0.0;
    static constexpr struct {
        double Scale;
        const char* Prefix;
    } kPrefixes[] = {{1e6, "M"}, {1e3, "k"}, {1.0, ""}, {1e-3, "m"}, {1e-6, "µ"}};
    const double size = std::fabs(value);
    auto p = std::begin(kPrefixes);
    if (size == 0.0) p += 2;  // no prefix
    while (size > 0.0 && p + 1 != std::end(kPrefixes) && size < p->Scale * 0.99995) ++p;
    const double scaled = value / p->Scale;
    // Four significant digits: 999.8, 99.98, 9.998 (a zero keeps three decimals).
    const double whole = std::fabs(scaled) < 1 ? 0 : std::floor(std::log10(std::fabs(scaled) * 1.00005));
    const int decimals = std::max(0, 3 - int(whole));
    return QString::fromStdString(platform::FloatToStrF(scaled, platform::FloatFormat::Fixed, 15, decimals)) +
           QStringLiteral(" ") + QString::fromUtf8(p->Prefix) + QString::fromUtf8(unit);
}

TMesures::TMesures(TFenetre& owner) : QWidget(&owner, Qt::Tool), owner_(owner) {
    setObjectName(QStringLiteral("Mesures"));
    setWindowTitle(QStringLiteral("Mesures"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Its rows in a scrolled area: on a screen with no room beside the main window for all of
    // them, the window is shrunk rather than put over the main window's controls.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("MesuresContenu"));
    form_ = new QFormLayout(content_);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // Unshrunk, the window grows with its rows, as a window laid out without a scrolled area.
    content_->installEventFilter(this);
    Frequence = Value(this, "Frequence");
    CreteACrete = Value(this, "CreteACrete");
    Moyenne = Value(this, "Moyenne");
    Efficace = Value(this, "Efficace");
    RapportCyclique = Value(this, "RapportCyclique");
    RaieFrequence = Value(this, "RaieFrequence");
    RaieHauteur = Value(this, "RaieHauteur");
    form_->addRow(QStringLiteral("Fréquence"), Frequence);
    form_->addRow(QStringLiteral("Crête à crête"), CreteACrete);
    form_->addRow(QStringLiteral("Moyenne"), Moyenne);
    form_->addRow(QStringLiteral("Efficace (RMS)"), Efficace);
    form_->addRow(QStringLiteral("Rapport cyclique"), RapportCyclique);
    form_->addRow(QStringLiteral("Raie la plus forte"), RaieFrequence);
    form_->addRow(QStringLiteral("Hauteur de la raie"), RaieHauteur);
    constexpr std::array<std::pair<const char*, const char*>, 10> kPulseRows = {{
        {"Haut", "Haut"}, {"Bas", "Bas"}, {"Amplitude", "Amplitude"}, {"Montee", "Montée (10-90 %)"},
        {"Descente", "Descente (90-10 %)"}, {"LargeurPositive", "Largeur positive"},
        {"LargeurNegative", "Largeur négative"}, {"Depassement", "Dépassement"},
        {"PreDepassement", "Pré-dépassement"}, {"Fronts", "Fronts"},
    }};
    for (size_t k = 0; k < kPulseRows.size(); ++k) {
        Impulsions[k] = Value(this, kPulseRows[k].first);
        form_->addRow(QString::fromUtf8(kPulseRows[k].second), Impulsions[k]);
    }
    // Where a frame looked back at lies in the history; no line while the latest is shown.
    Position = Value(this, "Position");
    form_->insertRow(0, QStringLiteral("Historique"), Position);
    form_->setRowVisible(Position, false);
    // With both cursors placed, what is measured: the samples between them.
    Porte = Value(this, "Porte");
    form_->insertRow(1, QStringLiteral("Échantillons"), Porte);
    form_->setRowVisible(Porte, false);
    form_->setRowVisible(RaieFrequence, false);
    form_->setRowVisible(RaieHauteur, false);
    Declenchements = new QLabel(this);
    Declenchements->setObjectName(QStringLiteral("Declenchements"));
    RemettreDeclenchements = new QPushButton(QStringLiteral("Remettre à zéro"), this);
    RemettreDeclenchements->setObjectName(QStringLiteral("RemettreDeclenchements"));
    form_->addRow(Declenchements, RemettreDeclenchements);
    connect(RemettreDeclenchements, &QPushButton::clicked, this, [this] {
        display::ResetTriggerCounts(owner_);
        Declenchements->setText(QString::fromStdString(display::TriggerCountText(owner_, platform::MonotonicNs())));
    });
    statistics_ = new TStatisticsPanel(owner, this);
    form_->addRow(statistics_);
    Enregistrer = new QPushButton(QStringLiteral("Enregistrer les mesures…"), this);
    Enregistrer->setObjectName(QStringLiteral("EnregistrerMesures"));
    form_->addRow(Enregistrer);
    Log = new TMeasuresLog(owner, this);
    Log->Changed = [this] {
        Enregistrer->setText(Log->Logging() ? QStringLiteral("Arrêter l'enregistrement des mesures")
                                            : QStringLiteral("Enregistrer les mesures…"));
    };
    connect(Enregistrer, &QPushButton::clicked, this, &TMesures::ToggleLog);
    connect(&owner, &TFenetre::PictureShown, this, &TMesures::Renew);
    setToolTip(QStringLiteral("Clic droit : tendance d'une mesure dans le temps"));
}

void TMesures::FillContextMenu(QMenu& menu) {
    QMenu* trends = menu.addMenu(QStringLiteral("Tendance"));
    trends->setObjectName(QStringLiteral("MenuTendance"));
    const bool spectrum = view_ == 1;
    for (int m = 0; m < display::kMeasureCount; ++m) {
        if (display::InSpectrum(display::Measure(m)) != spectrum) continue;
        QAction* a = trends->addAction(MeasureName(display::Measure(m)) + QStringLiteral("…"));
        connect(a, &QAction::triggered, this, [this, m] { OpenTrend(display::Measure(m)); });
    }
}

void TMesures::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    FillContextMenu(menu);
    menu.exec(e->globalPos());
}

void TMesures::OpenTrend(display::Measure m) {
    if (!tendance_) {
        tendance_ = new TTendance(this);
        connect(tendance_, &TTendance::Changed, this, &TMesures::RenewTrend);
    }
    tendance_->Choose(m);
    if (!tendance_->isVisible() && !trendPlaced_) {
        // Beside the main window and Mesures, over neither, as Mesures itself is placed.
        trendPlaced_ = true;
        tendance_->resize(tendance_->sizeHint());
        if (QScreen* screen = owner_.screen()) {
            const QSize margins = tendance_->frameGeometry().size() - tendance_->size();
            const QRect at = BesideWindow(owner_.frameGeometry().united(frameGeometry()), tendance_->frameGeometry().size(),
                                          screen->availableGeometry());
            tendance_->resize(at.size() - margins);
            tendance_->move(at.topLeft());
        }
    }
    tendance_->show();
    tendance_->raise();
    RenewTrend();
}

namespace {

double ClockSeconds(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

void TMesures::AddToTrends(const display::FrameSnapshot& s, const display::MeasureValues& values) {
    // The live signal's: a frame looked back at, or a recording read, is no point of its time line.
    if (!s.Where.empty() || s.Reading) return;
    const double now = ClockSeconds(s.Taken);
    trends_.Add(now, s.Run, values, s.Spectrum);
    double keepFrom = now - TTendance::kRecentSeconds;
    if (const auto started = Log->Started()) keepFrom = std::min(keepFrom, ClockSeconds(*started));
    trends_.DropBefore(keepFrom);
    RenewTrend();
}

void TMesures::RenewTrend() {
    if (!tendance_ || !tendance_->isVisible()) return;
    const auto started = Log->Started();
    tendance_->Renew(trends_, ClockSeconds(std::chrono::system_clock::now()),
                     started ? std::optional(ClockSeconds(*started)) : std::nullopt, least_);
}

void TMesures::showEvent(QShowEvent* e) {
    // The first time beside the main window, rather than over it; after that where the user left it.
    // Placed here, not left to a window manager: without one it would open over the main
    // window's controls.
    if (!placed_) {
        placed_ = true;
        resize(content_->sizeHint());  // its own size before its first showing, to find room for it
        if (QScreen* screen = owner_.screen()) {
            const QSize frame = frameGeometry().size(), margins = frame - size();
            const QRect area = screen->availableGeometry();
            QRect at = BesideWindow(owner_.frameGeometry(), frame, area);
            // Shorter than its rows: wider by the scroll bar, where the room allows, so that only
            // the rows scroll and not the columns.
            if (at.height() < frame.height() && at.width() == frame.width())
                at = BesideWindow(owner_.frameGeometry(),
                                  frame + QSize(style()->pixelMetric(QStyle::PM_ScrollBarExtent), 0), area);
            shrunk_ = at.size() != frame;
            if (shrunk_) resize(at.size() - margins);
            move(at.topLeft());
        }
    }
    QWidget::showEvent(e);
}

void TMesures::FitRows() {
    if (!shrunk_) resize(content_->sizeHint());
}

bool TMesures::eventFilter(QObject* watched, QEvent* e) {
    if (watched == content_ && e->type() == QEvent::LayoutRequest && placed_ && !shrunk_) {
        // After the layout has taken the request: its size hint is then the new one.
        QMetaObject::invokeMethod(this, [this] { resize(size().expandedTo(content_->sizeHint())); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, e);
}

void TMesures::ToggleLog() {
    if (Log->Logging()) {
        Log->Stop();
        return;
    }
    ExportActions* exports = ExportsOf(owner_);
    if (!exports) return;
    const QString path = exports->ChooseRecordingFile(QStringLiteral("Enregistrer les mesures"),
                                                      QStringLiteral("tarnvale-mesures-"));
    if (!path.isEmpty()) Log->Start(path);
}

void TMesures::StopLog() {
    Log->Stop();
}

void TMesures::closeEvent(QCloseEvent* e) {
    Log->Stop();  // closing the window ends the log, whole
    if (tendance_) tendance_->close();  // it would no longer be renewed
    QWidget::closeEvent(e);
}

void TMesures::Renew() {
    if (!isVisible()) return;
    Declenchements->setText(QString::fromStdString(display::TriggerCountText(owner_, platform::MonotonicNs())));
    if (const auto s = display::TakeSnapshot(owner_)) ShowMeasuresOf(*s);
}

void TMesures::ShowPulses(const display::PulseMeasures& p, double least) {
    const auto volts = [least](const std::optional<double>& v) { return v ? WithPrefix(*v, "V", least) : kNone; };
    const auto seconds = [](const std::optional<double>& v) { return v ? WithPrefix(*v, "s") : kNone; };
    const auto percent = [](const std::optional<double>& v) {
        return v ? QString::fromStdString(platform::FloatToStrF(*v, platform::FloatFormat::Fixed, 15, 1)) + QStringLiteral(" %")
                 : kNone;
    };
    // Shorter than a sample: only its bound is known, never 0.
    const auto transition = [](const std::optional<display::TransitionTime>& t) {
        if (!t) return kNone;
        if (t->Below) return QStringLiteral("< 1 échantillon (") + WithPrefix(t->Seconds, "s") + QStringLiteral(")");
        return WithPrefix(t->Seconds, "s");
    };
    const QString texts[] = {
        volts(p.TopV),
        volts(p.BaseV),
        p.AmplitudeV ? WithPrefix(*p.AmplitudeV, "V", least) : kNone,
        transition(p.RiseS),
        transition(p.FallS),
        seconds(p.PositiveWidthS),
        seconds(p.NegativeWidthS),
        percent(p.OvershootPct),
        percent(p.PreshootPct),
        p.AmplitudeV ? QStringLiteral("%1 montants, %2 descendants").arg(p.RisingEdges).arg(p.FallingEdges) : kNone,
    };
    for (size_t k = 0; k < Impulsions.size(); ++k) Impulsions[k]->setText(texts[k]);
}

void TMesures::ShowMeasuresOf(const display::FrameSnapshot& s) {
    setWindowTitle(s.Where.empty() ? QStringLiteral("Mesures") : QStringLiteral("Mesures — ") + QString::fromStdString(s.Where));
    Position->setText(QString::fromStdString(s.Where));
    if (form_->isRowVisible(Position) != !s.Where.empty()) {
        form_->setRowVisible(Position, !s.Where.empty());
        FitRows();
    }
    if (view_ != int(s.Spectrum)) {
        view_ = int(s.Spectrum);
        for (QLabel* l : {Frequence, CreteACrete, Moyenne, Efficace, RapportCyclique}) form_->setRowVisible(l, !s.Spectrum);
        for (QLabel* l : Impulsions) form_->setRowVisible(l, !s.Spectrum);
        for (QLabel* l : {RaieFrequence, RaieHauteur}) form_->setRowVisible(l, s.Spectrum);
        FitRows();
    }
    const auto gate = display::GateSeconds(s);
    if (gate) Porte->setText(QStringLiteral("entre les curseurs, ") + WithPrefix(*gate, "s"));
    if (form_->isRowVisible(Porte) != gate.has_value()) {
        form_->setRowVisible(Porte, gate.has_value());
        adjustSize();
    }
    // A rolling run just resumed has no sample yet: nothing to show, count or log.
    if (s.TimeOrdered && s.ShownCount == 0) {
        for (QLabel* l : {Frequence, CreteACrete, Moyenne, Efficace, RapportCyclique, RaieFrequence, RaieHauteur})
            l->setText(kNone);
        for (QLabel* l : Impulsions) l->setText(kNone);
        return;
    }
    const double least = LastDigitOf(s.VoltsPerCount);
    if (s.Spectrum) {
        // The log keeps the time measurements of the frame, whichever view is on the screen.
        if (Log->Logging()) Log->Add(s, display::MeasureShown(s));
        const auto best = display::StrongestLine(display::SpectrumLines(s));
        // Placed between the lines; their spacing says how finely the transform sees.
        RaieFrequence->setText(best ? WithPrefix(best->FrequencyHz, "Hz") + QStringLiteral(" (raies tous les ") +
                                          WithPrefix(best->SpacingHz, "Hz") + QStringLiteral(")")
                                    : kNone);
        RaieHauteur->setText(best ? WithPrefix(best->Magnitude, "V", least) : kNone);
        least_ = least;
        if (statistics_->Count(s, best)) AddToTrends(s, display::SpectrumValues(best));
        return;
    }
    const display::TimeMeasures m = display::MeasureShown(s);
    Log->Add(s, m);
    Frequence->setText(m.FrequencyHz ? WithPrefix(*m.FrequencyHz, "Hz") : kNone);
    CreteACrete->setText(WithPrefix(m.PeakToPeakV, "V", least));
    Moyenne->setText(WithPrefix(m.MeanV, "V", least));
    Efficace->setText(WithPrefix(m.RmsV, "V", least));
    RapportCyclique->setText(m.DutyCycle ? QString::fromStdString(platform::FloatToStrF(100 * *m.DutyCycle, platform::FloatFormat::Fixed, 15, 1)) +
                                               QStringLiteral(" %")
                                         : kNone);
    ShowPulses(m.Pulse, least);
    least_ = least;
    if (statistics_->Count(s, m)) AddToTrends(s, display::TimeValues(m));
}

}  // namespace window
