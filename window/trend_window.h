// "Tendance": one measurement of Mesures drawn over time, opened from Mesures's context menu: the
// value of every picture counted over the last 10 minutes, or since the start of the measures log
// being written, with its clock times below and its values on the left. The line breaks where a
// picture had no value and at a new run (a calibre change, the acquisition frozen and started
// again, marked by a dotted line), as the statistics count only like with like.
#pragma once

#include <optional>
#include <vector>

#include <QWidget>

#include "display/measure_trend.h"

class QComboBox;
class QLabel;

namespace window {

class TTrendPlot : public QWidget {
public:
    explicit TTrendPlot(QWidget* parent);
    // The points of `m` between the clock times `from` and `to` (seconds); volts below `least` are 0.
    void Show(std::vector<display::TrendPoint> points, double from, double to, display::Measure m, double least);
    const std::vector<display::TrendPoint>& Points() const { return points_; }
    double From() const { return from_; }
    double To() const { return to_; }
    // Where the plot's own area lies, and the value and time at its edges (tests).
    QRect Area() const;
    double Lowest() const { return low_; }
    double Highest() const { return high_; }
    QSize sizeHint() const override { return {460, 220}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<display::TrendPoint> points_;
    double from_ = 0.0, to_ = 1.0;
    double low_ = 0.0, high_ = 1.0;
    display::Measure measure_ = display::Measure::Frequency;
    double least_ = 0.0;
};

class TTendance : public QWidget {
    Q_OBJECT
public:
    explicit TTendance(QWidget* parent);

    QComboBox* Mesure;   // one of the 16 measurements of Mesures
    QComboBox* Etendue;  // "10 dernières minutes" or "Tout le journal des mesures"
    TTrendPlot* Plot;

    void Choose(display::Measure m);
    display::Measure Chosen() const;
    // The plot of the chosen measure up to `now` (clock seconds); `logStart` while a measures log
    // is being written.
    void Renew(const display::MeasureTrends& trends, double now, std::optional<double> logStart, double least);

    // How far back the plot may reach.
    static constexpr double kRecentSeconds = 600.0;

signals:
    // The user chose another measure or span: the owner renews the plot.
    void Changed();
};

}  // namespace window
