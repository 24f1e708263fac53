/*
 * Draws the history of one measure. TTendance holds the choice of measure and span; Renew cuts the
 * wanted points out of the trends and gives them to TTrendPlot::Show, which sets the value range,
 * and paintEvent turns times and values into pixels. A new choice only emits Changed: the curve
 * stays as it was until the owner calls Renew. Times are clock seconds since the epoch throughout.
 */
#include "window/trend_window.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QPainter>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "window/statistics_panel.h"

namespace window {

namespace {

// Margins in pixels, the left one for the values and the bottom one for the clock times. A plot of
// 460 by 220 keeps an area of 372 by 188.
constexpr int kLeft = 78, kRight = 10, kTop = 10, kBottom = 22;

QString ClockTime(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000))).toString(QStringLiteral("HH:mm:ss"));
}

}  // namespace

TTrendPlot::TTrendPlot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Courbe"));
    setMinimumSize(320, 160);
    // Qt no longer clears the background, so paintEvent must fill the whole widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Never under one pixel each way, however small the widget.
QRect TTrendPlot::Area() const {
    return QRect(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

void TTrendPlot::Show(std::vector<display::TrendPoint> points, double from, double to, display::Measure m, double least) {
    points_ = std::move(points);
    from_ = from;
    // The span must be above zero, as paintEvent divides by it.
    to_ = to > from ? to : from + 1.0;
    measure_ = m;
    least_ = least;
    bool any = false;
    for (const auto& p : points_) {
        if (p.Break()) continue;
        // The first real value replaces the range of the previous curve; later ones widen it.
        low_ = any ? std::min(low_, p.Low) : p.Low;
        high_ = any ? std::max(high_, p.High) : p.High;
        any = true;
    }
    // high_ must end above low_, as paintEvent divides by their difference. No value gives 0 to 1.
    // A steady 5.0 gives a half band of 0.05, so 4.95 to 5.05; a steady 0 gets the floor of 1e-12.
    if (!any) {
        low_ = 0.0;
        high_ = 1.0;
    } else if (high_ - low_ <= std::fabs(high_) * 1e-9) {
        // A steady value: a band around it, so that it lies in the middle.
        const double half = std::max(std::fabs(high_) * 0.01, 1e-12);
        low_ -= half;
        high_ += half;
    }
    update();
}

void TTrendPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect area = Area();
    p.setPen(QColor(200, 200, 200));
    p.drawRect(area.adjusted(0, 0, -1, -1));
    // One pixel less than the width, so that to_ falls on the last column of the area; in the same
    // way high_ falls on its top row and low_ on its bottom row.
    const auto x = [&](double seconds) { return area.left() + (seconds - from_) / (to_ - from_) * (area.width() - 1); };
    const auto y = [&](double value) { return area.bottom() - (value - low_) / (high_ - low_) * (area.height() - 1); };

    // Values on the left: the extremes and the middle; clock times below.
    p.setPen(Qt::black);
    const QFontMetrics fm = p.fontMetrics();
    for (const double v : {high_, (high_ + low_) / 2, low_}) {
        const QString text = MeasureText(measure_, v, least_);
        const int at = int(std::lround(y(v)));
        p.drawText(QRect(0, at - fm.height() / 2, kLeft - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter, text);
        p.setPen(QColor(230, 230, 230));
        p.drawLine(area.left() + 1, at, area.right() - 1, at);
        p.setPen(Qt::black);
    }
    // Five times, at the ends and the quarters: every 150 s over a span of 600 s.
    for (int k = 0; k <= 4; ++k) {
        const double t = from_ + (to_ - from_) * k / 4;
        const int at = int(std::lround(x(t)));
        const int w = fm.horizontalAdvance(QStringLiteral("00:00:00"));
        // Keeps the outer texts inside the widget. In a plot 460 wide the last one is centred on x
        // = 449; a text 50 wide would start at 424 and is moved to 410. The text must not be wider
        // than the widget, or the bounds of the clamp cross.
        const int left = std::clamp(at - w / 2, 0, width() - w);
        p.drawText(QRect(left, area.bottom() + 4, w, fm.height()), Qt::AlignCenter, ClockTime(t));
    }
    // Break entries alone count as no value; the scales are already drawn and stay under the
    // message.
    if (points_.empty() || std::none_of(points_.begin(), points_.end(), [](const auto& q) { return !q.Break(); })) {
        p.drawText(area, Qt::AlignCenter, QStringLiteral("Aucune valeur sur cette durée"));
        return;
    }

    p.setClipRect(area);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen run(QColor(150, 150, 150));
    run.setStyle(Qt::DotLine);
    const QPen line(QColor(0, 128, 255));
    for (size_t i = 0; i < points_.size(); ++i) {
        const auto& q = points_[i];
        // A new run: the calibres changed or the acquisition stood still in between.
        if (i > 0 && q.Run != points_[i - 1].Run) {
            p.setPen(run);
            p.drawLine(QPointF(x(q.Seconds), area.top()), QPointF(x(q.Seconds), area.bottom()));
        }
        // Skipped only after the test above, so a run that opens with a break still gets its
        // dotted line.
        if (q.Break()) continue;
        p.setPen(line);
        // A point covers Low to High and the curve passes through the middle: 1.0 to 1.4 is joined
        // at 1.2, with the upright stroke below showing the full extent.
        const QPointF at(x(q.Seconds), y((q.Low + q.High) / 2));
        // Joined must answer no for index 0, since the entry before is read next, and it must
        // accept the index just past the end, which the other branch can pass.
        if (display::MeasureTrends::Joined(points_, i)) {
            const auto& before = points_[i - 1];
            p.drawLine(QPointF(x(before.Seconds), y((before.Low + before.High) / 2)), at);
        } else if (!display::MeasureTrends::Joined(points_, i + 1)) {
            p.drawPoint(at);  // a value alone between two breaks
        }
        if (q.High > q.Low) p.drawLine(QPointF(at.x(), y(q.Low)), QPointF(at.x(), y(q.High)));
    }
}

TTendance::TTendance(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Tendance"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    Mesure = new QComboBox(this);
    Mesure->setObjectName(QStringLiteral("TendanceMesure"));
    // The index of an item is the value of its measure; Choose and Chosen convert between them
    // without a table.
    for (int m = 0; m < display::kMeasureCount; ++m) Mesure->addItem(MeasureName(display::Measure(m)));
    Mesure->setToolTip(QStringLiteral("La mesure suivie dans le temps"));
    Etendue = new QComboBox(this);
    Etendue->setObjectName(QStringLiteral("TendanceEtendue"));
    Etendue->addItem(QStringLiteral("10 dernières minutes"));
    Etendue->addItem(QStringLiteral("Tout le journal des mesures"));
    Etendue->setToolTip(QStringLiteral("Les 10 dernières minutes, ou depuis le début de l'enregistrement des mesures en cours"));
    form->addRow(QStringLiteral("Mesure"), Mesure);
    form->addRow(QStringLiteral("Durée"), Etendue);
    layout->addLayout(form);
    Plot = new TTrendPlot(this);
    Plot->setToolTip(QStringLiteral("Chaque image comptée par Mesures ; la courbe s'interrompt là où la mesure manque "
                                    "et à chaque changement de calibre ou arrêt de l'acquisition (pointillés)"));
    layout->addWidget(Plot, 1);
    // Connected after the items were added, so filling the boxes emits no Changed; the title is
    // therefore set by hand at the end.
    connect(Mesure, &QComboBox::currentIndexChanged, this, [this] {
        setWindowTitle(QStringLiteral("Tendance — ") + Mesure->currentText());
        emit Changed();
    });
    connect(Etendue, &QComboBox::currentIndexChanged, this, &TTendance::Changed);
    setWindowTitle(QStringLiteral("Tendance — ") + Mesure->currentText());
}

// Choosing the measure already selected emits nothing.
void TTendance::Choose(display::Measure m) {
    Mesure->setCurrentIndex(int(m));
}

// A box without a selection has index -1, which the clamp turns into the first measure.
display::Measure TTendance::Chosen() const {
    return display::Measure(std::clamp(Mesure->currentIndex(), 0, display::kMeasureCount - 1));
}

void TTendance::Renew(const display::MeasureTrends& trends, double now, std::optional<double> logStart, double least) {
    // The whole log only while one is written; without one, the last minutes.
    if (auto* model = qobject_cast<QStandardItemModel*>(Etendue->model()))
        if (QStandardItem* whole = model->item(1)) whole->setEnabled(logStart.has_value());
    // If the log ends while its item is selected, the selection stays but the span falls back to
    // the last minutes.
    const bool wholeLog = Etendue->currentIndex() == 1 && logStart;
    const auto& all = trends.Of(Chosen());
    // With now at 1000 the recent span starts at 400; a first value at 850 moves the start to 850,
    // one at 100 leaves it at 400. A log start later than now is brought back to now.
    double from = wholeLog ? std::min(*logStart, now) : now - kRecentSeconds;
    // Less than that measured yet: from the first value, not a plot squeezed to its right edge.
    if (!wholeLog && !all.empty()) from = std::clamp(all.front().Seconds, from, now);
    // A binary search, so the points must be in order of time; one exactly at `from` is kept.
    const auto first = std::lower_bound(all.begin(), all.end(), from,
                                        [](const display::TrendPoint& p, double t) { return p.Seconds < t; });
    // The plot gets its own copy, so the trends may grow before the next paint.
    Plot->Show(std::vector<display::TrendPoint>(first, all.end()), from, now, Chosen(), least);
}

}  // namespace window
