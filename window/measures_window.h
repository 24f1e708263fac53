// "Mesures": a small window beside the main one with the measurements of the frame on the
// screen, renewed with every picture. Time view: frequency, peak-to-peak, mean, RMS and duty
// cycle, then the pulse measurements (levels, transitions, widths, aberrations, edges);
// spectrum view: the frequency and height of the strongest line. "---" where a value
// does not exist. "Enregistrer les mesures…" logs the time measurements of each new frame to a CSV
// (measures_log.h) until pressed again, the window closed or FERMER.
#pragma once

#include <array>

#include <QWidget>

#include "display/measure_trend.h"

class QFormLayout;
class QMenu;
class QLabel;
class QPushButton;
class TFenetre;

namespace display {
struct FrameSnapshot;
struct PulseMeasures;
}

namespace window {

class TStatisticsPanel;
class TMeasuresLog;
class TTendance;

class TMesures : public QWidget {
    Q_OBJECT
public:
    explicit TMesures(TFenetre& owner);
    // Takes the frame on the screen and shows its measurements (when shown).
    void Renew();
    // The same for a frame in hand.
    void ShowMeasuresOf(const display::FrameSnapshot& s);

    QLabel* Frequence;
    QLabel* CreteACrete;
    QLabel* Moyenne;
    QLabel* Efficace;
    QLabel* RapportCyclique;
    QLabel* RaieFrequence;
    QLabel* RaieHauteur;
    // The pulse measurements of the time view (display/pulse_measures.h), in this order: top,
    // base, amplitude, rise, fall, positive and negative width, overshoot, preshoot, edges.
    std::array<QLabel*, 10> Impulsions{};
    // Statistics since "Remettre à zéro", and the reference's name.
    TStatisticsPanel* Statistics() const { return statistics_; }
    QLabel* Porte;     // "entre les curseurs, 3.200 ms" while both cursors are placed
    QLabel* Position;  // where the frame shown lies in the history, when it is not the latest
    // "Déclenchements : N sur M blocs (x par seconde)" since the trigger mode was chosen, and the
    // button that starts the count again.
    QLabel* Declenchements;
    QPushButton* RemettreDeclenchements;
    // "Enregistrer les mesures…" / "Arrêter l'enregistrement des mesures"
    QPushButton* Enregistrer;
    TMeasuresLog* Log;

    // Starts the log (asking for its file) or stops the one running.
    void ToggleLog();
    // Stops the log, whole; nothing when none runs.
    void StopLog();

    // The context menu's "Tendance" entries, one per measurement of the view shown.
    void FillContextMenu(QMenu& menu);
    // Opens (or brings forward) the trend plot of `m`.
    void OpenTrend(display::Measure m);
    TTendance* Tendance() const { return tendance_; }
    const display::MeasureTrends& Trends() const { return trends_; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void ShowPulses(const display::PulseMeasures& p, double least);
    // The window at its rows' size, when it was not shrunk (rows shown or hidden).
    void FitRows();

    TFenetre& owner_;
    QWidget* content_;  // the rows, scrolled when the window had to be shrunk
    QFormLayout* form_;
    bool placed_ = false;
    bool shrunk_ = false;  // placed smaller than its rows: they scroll, and it no longer grows
    int view_ = -1;  // the view shown: 0 time, 1 spectrum, -1 none yet
    TStatisticsPanel* statistics_ = nullptr;
    // Every picture counted, for the trend plots; kept 10 minutes, or since the log's start.
    display::MeasureTrends trends_;
    TTendance* tendance_ = nullptr;
    bool trendPlaced_ = false;
    double least_ = 0.0;
    void AddToTrends(const display::FrameSnapshot& s, const display::MeasureValues& values);
    void RenewTrend();
};

// "1.000 kHz", "23.40 mV": four significant digits and a prefix, the user's decimal separator.
// A value smaller than `least` is 0, shown without a prefix ("0.000 V").
QString WithPrefix(double value, const char* unit, double least = 0.0);
// The last digit a resolution shows with four significant digits: 0.1562 V -> 0.0001 V,
// 0.0049 V -> 0.000001 V. Volts below it are no measurement at that calibre.
double LastDigitOf(double resolution);

}  // namespace window
