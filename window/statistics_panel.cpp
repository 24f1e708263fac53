/*
 * Shows a grid with a row for each measure and a column for each statistic, fed one picture at a
 * time. A Count overload adds the picture to stats_ if it is new, shows the time rows or the
 * spectrum rows, and has ShowAll rewrite the cells from stats_. The table of names and units is
 * indexed by measure and also serves MeasureName and MeasureText, which other windows can call.
 */
#include "window/statistics_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "display/comparison.h"
#include "platform/number_format.h"
#include "window/fenetre.h"
#include "window/measures_window.h"

namespace window {

namespace {

using display::Measure;

// Rows stand in the order of display::Measure, which indexes them. A row left out at the end would
// hold null pointers, and Text reads the first character of the unit.
constexpr struct {
    const char* Name;
    const char* Unit;  // empty: a percentage
} kRows[display::kMeasureCount] = {
    {"Fréquence", "Hz"},       {"Crête à crête", "V"},      {"Moyenne", "V"},           {"Efficace (RMS)", "V"},
    {"Rapport cyclique", ""},  {"Haut", "V"},                {"Bas", "V"},               {"Amplitude", "V"},
    {"Montée", "s"},           {"Descente", "s"},            {"Largeur positive", "s"},  {"Largeur négative", "s"},
    {"Dépassement", ""},       {"Pré-dépassement", ""},      {"Raie la plus forte", "Hz"}, {"Hauteur de la raie", "V"},
};
// Same order as the Column enum, which picks the cells in ShowAll.
constexpr const char* kHeads[TStatisticsPanel::kColumns] = {"min", "max", "moyenne", "écart-type", "n"};

const QString kNone = QStringLiteral("---");

// Volts below `least` (the last digit the calibre resolves) are 0, as on the value's own line.
QString Text(double value, const char* unit, double least) {
    // Only a unit starting with V gets the `least` threshold; Hz and s get 0. A percentage is
    // printed as it comes, not multiplied by 100: 12.5 gives "12.5 %".
    if (*unit) return WithPrefix(value, unit, *unit == 'V' ? least : 0.0);
    return QString::fromStdString(platform::FloatToStrF(value, platform::FloatFormat::Fixed, 15, 1)) + QStringLiteral(" %");
}

}  // namespace

QString MeasureName(display::Measure m) {
    return QString::fromUtf8(kRows[size_t(m)].Name);
}

QString MeasureText(display::Measure m, double value, double least) {
    return Text(value, kRows[size_t(m)].Unit, least);
}

TStatisticsPanel::TStatisticsPanel(TFenetre& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setObjectName(QStringLiteral("Statistiques"));
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 8, 0, 0);
    auto* title = new QLabel(QStringLiteral("Depuis la remise à zéro :"), this);
    grid_->addWidget(title, 0, 0, 1, kColumns + 1);
    for (int c = 0; c < kColumns; ++c) {
        auto* head = new QLabel(QString::fromUtf8(kHeads[c]), this);
        head->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid_->addWidget(head, 1, c + 1);
    }
    for (int m = 0; m < display::kMeasureCount; ++m) {
        names_[size_t(m)] = new QLabel(QString::fromUtf8(kRows[m].Name), this);
        grid_->addWidget(names_[size_t(m)], m + 2, 0);
        for (int c = 0; c < kColumns; ++c) {
            auto* l = new QLabel(kNone, this);
            l->setTextFormat(Qt::PlainText);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            l->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Room for a typical long text, so that columns keep their width as the figures
            // change.
            l->setMinimumWidth(l->fontMetrics().horizontalAdvance(c == Pictures ? QStringLiteral("00000") : QStringLiteral("-000.0 mV")) + 8);
            grid_->addWidget(l, m + 2, c + 1);
            cells_[size_t(m)][size_t(c)] = l;
        }
    }
    // The title takes row 0, the heads row 1 and measure m row m + 2, so 16 measures end at row 17
    // and the button goes on row 18.
    const int below = display::kMeasureCount + 2;
    Reset = new QPushButton(QStringLiteral("Remettre à zéro"), this);
    Reset->setObjectName(QStringLiteral("RemettreAZero"));
    grid_->addWidget(Reset, below, 0, 1, 2, Qt::AlignLeft);
    Reference = new QLabel(QStringLiteral("Référence : aucune"), this);
    Reference->setObjectName(QStringLiteral("Reference"));
    Reference->setTextFormat(Qt::PlainText);  // a file's name is shown as it is, never as markup
    grid_->addWidget(Reference, below + 1, 0, 1, kColumns + 1);
    connect(Reset, &QPushButton::clicked, this, &TStatisticsPanel::ResetStatistics);
    // view_ starts at -1, which matches neither view, so this first call does hide the spectrum
    // rows.
    ShowView(false);
}

// The early return spares hiding, showing and resizing at each picture; the work is done only when
// the view changes.
void TStatisticsPanel::ShowView(bool spectrum) {
    if (view_ == int(spectrum)) return;
    view_ = int(spectrum);
    for (int m = 0; m < display::kMeasureCount; ++m) {
        const bool shown = display::InSpectrum(Measure(m)) == spectrum;
        names_[size_t(m)]->setVisible(shown);
        for (QLabel* l : cells_[size_t(m)]) l->setVisible(shown);
    }
    // A panel that is its own top-level window is not resized.
    if (QWidget* top = window(); top != this) top->adjustSize();
}

// The threshold, the view and the texts are renewed even for a picture already counted; only the
// statistics are left as they were.
bool TStatisticsPanel::Count(const display::FrameSnapshot& s, const display::TimeMeasures& m) {
    least_ = LastDigitOf(s.VoltsPerCount);
    const bool added = stats_.IsNewPicture(s);
    if (added) stats_.AddTime(m);
    ShowView(false);
    ShowAll();
    return added;
}

// `strongest` may be empty and is passed on as it is; the picture still goes to AddSpectrum.
bool TStatisticsPanel::Count(const display::FrameSnapshot& s, const std::optional<display::SpectrumLine>& strongest) {
    least_ = LastDigitOf(s.VoltsPerCount);
    const bool added = stats_.IsNewPicture(s);
    if (added) stats_.AddSpectrum(strongest);
    ShowView(true);
    ShowAll();
    return added;
}

// Cells go back to "---" and n to 0; the view and the volts threshold stay.
void TStatisticsPanel::ResetStatistics() {
    stats_.Reset();
    ShowAll();
}

// Hidden rows are written too, so their texts are current when the view changes.
void TStatisticsPanel::ShowAll() {
    for (int m = 0; m < display::kMeasureCount; ++m) {
        const display::RunningStatistics& s = stats_.Of(Measure(m));
        const char* unit = kRows[m].Unit;
        // With no value counted, the statistics are not asked for and dashes are shown; n is shown
        // even at 0.
        const bool any = s.Count() > 0;
        auto& row = cells_[size_t(m)];
        row[Minimum]->setText(any ? Text(s.Minimum(), unit, least_) : kNone);
        row[Maximum]->setText(any ? Text(s.Maximum(), unit, least_) : kNone);
        row[Mean]->setText(any ? Text(s.Mean(), unit, least_) : kNone);
        row[Deviation]->setText(any ? Text(s.StandardDeviation(), unit, least_) : kNone);
        row[Pictures]->setText(QString::number(s.Count()));
    }
    // Asked again at each refresh, so a reference changed elsewhere appears with the next picture
    // or reset.
    const auto name = display::ReferenceName(owner_);
    Reference->setText(QStringLiteral("Référence : ") + (name ? QString::fromStdString(*name) : QStringLiteral("aucune")));
}

}  // namespace window
