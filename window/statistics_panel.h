// The lower part of "Mesures": for each measurement its minimum, maximum, mean, standard
// deviation and count over the pictures since "Remettre à zéro" (its current value is the line
// above), and the name of the reference trace.
#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QWidget>

#include "display/measure_statistics.h"

class QGridLayout;
class QLabel;
class QPushButton;
class TFenetre;

namespace window {

// A measure's name as Mesures shows it ("Fréquence"), and a value of it with its unit ("1.000 kHz",
// "12.5 %"); volts below `least` are 0.
QString MeasureName(display::Measure m);
QString MeasureText(display::Measure m, double value, double least = 0.0);

class TStatisticsPanel : public QWidget {
    Q_OBJECT
public:
    enum Column { Minimum, Maximum, Mean, Deviation, Pictures };
    static constexpr int kColumns = 5;

    TStatisticsPanel(TFenetre& owner, QWidget* parent);

    // Counts a picture (once, however often it is shown) and shows the statistics. True when it
    // was a new picture, counted now.
    bool Count(const display::FrameSnapshot& s, const display::TimeMeasures& m);
    bool Count(const display::FrameSnapshot& s, const std::optional<display::SpectrumLine>& strongest);

    QLabel* Cell(display::Measure m, Column c) const { return cells_[size_t(m)][size_t(c)]; }
    QLabel* Reference;
    QPushButton* Reset;
    const display::MeasureStatistics& Statistics() const { return stats_; }

public slots:
    void ResetStatistics();

private:
    void ShowView(bool spectrum);
    void ShowAll();

    TFenetre& owner_;
    QGridLayout* grid_;
    display::MeasureStatistics stats_;
    std::array<std::array<QLabel*, kColumns>, display::kMeasureCount> cells_{};
    std::array<QLabel*, display::kMeasureCount> names_{};
    double least_ = 0.0;  // the last volts digit of the calibre of the last picture counted
    int view_ = -1;
};

}  // namespace window
