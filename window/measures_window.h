// "Mesures": a small window beside the main one with the measurements of the frame on the
// screen, renewed with every picture. Time view: frequency, peak-to-peak, mean, RMS and duty
// cycle; spectrum view: the frequency and height of the strongest line. "---" where a value
// does not exist.
#pragma once

#include <QWidget>

class QFormLayout;
class QLabel;
class TFenetre;

namespace display {
struct FrameSnapshot;
}

namespace window {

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
    QLabel* Position;  // where the frame shown lies in the history, when it is not the latest

protected:
    void showEvent(QShowEvent* e) override;

private:
    TFenetre& owner_;
    QFormLayout* form_;
    bool placed_ = false;
    int view_ = -1;  // the view shown: 0 time, 1 spectrum, -1 none yet
};

// "1.000 kHz", "23.40 mV": four significant digits and a prefix, the user's decimal separator.
QString WithPrefix(double value, const char* unit);

}  // namespace window
