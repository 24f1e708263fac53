// Reading a recording back in the window, without a new control: "Ouvrir un enregistrement…"
// (Ctrl+O) in the screen's menu reads a Tarnvale recording (.csv) or a sigrok session (.sr) and
// shows it in place of the live signal, acquisition paused (the board stays open). The history's
// keys step through its blocks (Alt+Left, Alt+Right; Alt+Shift: a screen); Ctrl+wheel, Ctrl++ and
// Ctrl+− zoom from one sample a column to the whole recording; Left, Right and dragging pan.
// "Retour au direct" (Échap) comes back to the live signal as it was. "Exporter…" hands the whole
// recording, or what the screen shows, to the converters. The status bar and the window's title
// name the file and the time a division lasts; the calibre boxes stay as they were.
//
// Runs on the window thread; the view is changed under DisplayLock, which the display thread
// holds while it draws it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "interchange/recorded_run.h"

class QAction;
class TFenetre;

namespace review {
class TRecordingView;
}

namespace window {

class ReadingActions : public QObject {
    Q_OBJECT
public:
    explicit ReadingActions(TFenetre& w);

    // Reads a recording; false with the reason in French. The interchange readers (.csv, .sr) by
    // default; tests read in their place.
    using TReader = std::function<bool(const std::string& path, interchange::TRecording* out, std::string* frenchError)>;
    TReader Read;
    // Writes a recording to `path`, the format from its name (.csv, .sr, .wav); *said, in French,
    // the reason of a failure, or what was written (shown in the status bar). The interchange
    // writers by default.
    using TWriter =
        std::function<bool(const interchange::TRecording& recording, const std::string& path, std::string* said)>;
    TWriter Export;
    // Ask which file to open, or where to export; empty when the user gave up. File dialogs by
    // default; tests answer in their place.
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> ChooseOpenFile;
    std::function<QString(const QString& caption, const QString& suggested, const QString& filter)> ChooseSaveFile;

    QAction* Open;        // "Ouvrir un enregistrement…" (Ctrl+O)
    QAction* BackToLive;  // "Retour au direct" (Échap), while reading
    QAction* ExportAll;   // "Exporter l'enregistrement…", while reading
    QAction* ExportShown; // "Exporter ce qui est affiché…", while reading
    QAction* ZoomIn;      // Ctrl++ (and Ctrl+=), while reading
    QAction* ZoomOut;     // Ctrl+−
    QAction* PanLeft;     // Left: a division earlier
    QAction* PanRight;    // Right

    bool Reading() const { return view_ != nullptr; }
    // The view on the screen (changed under DisplayLock); none while the live signal is shown.
    review::TRecordingView* View() const { return view_.get(); }

    // Asks for a file and reads it.
    void OpenChosen();
    // Reads `path` and shows it; a box with the reason when it cannot, the window as it was.
    void OpenFile(const QString& path);
    // Shows a recording in hand (a reading state already there is left first).
    void Enter(interchange::TRecording recording);
    // Back to the live signal as it was: the acquisition runs again if it ran.
    void Leave();
    // The history's steps while reading: a block back or on, a screen back or on, the last block.
    void Step(int direction, bool screen);
    void StepToEnd();
    // "Déclenchement précédent / suivant" while reading (review/recorded_events.h): the event shown
    // at one sample a column, the crossing at the chosen column; a status when there is none.
    void StepToEvent(bool back);
    // Zoom around screen column `anchor`; pan by screen columns (positive: later).
    void Zoom(bool in, int anchor);
    void Pan(int columns);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Changed();  // the scales, the texts, and a redraw
    void Refuse(const QString& path, const std::string& reason);
    void ExportTo(bool shownOnly);

    TFenetre& w_;
    std::shared_ptr<review::TRecordingView> view_;
    // What entering changed, put back on leaving.
    bool wasRunning_ = false;
    QString liveStatus_, liveTitle_;
    QString liveAxis_[3];  // the volts beside the grid: LabelY1, LabelY0, LabelYM1
    bool enabled_[4] = {};
    // Dragging on the screen.
    bool pressed_ = false, dragging_ = false;
    int pressX_ = 0, lastX_ = 0;
    int wheel_ = 0;  // eighths of a degree not yet turned into a zoom step
};

// The reading actions of a window.
ReadingActions* ReadingOf(const TFenetre& w);

}  // namespace window
