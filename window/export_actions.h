// Getting results out of the window without a new control in it: the scope screen's context
// menu and the window's shortcuts save the frame as CSV (Ctrl+S), the screen as PNG
// (Ctrl+Shift+S), copy the screen (Ctrl+C) and open the measurements (Ctrl+M). None of these
// keys is one the controls use; Ctrl+C still copies text in a text box that has the focus.
#pragma once

#include <functional>
#include <string_view>

#include <QImage>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class TFenetre;

namespace window {

class TMesures;
class TEnregistrement;

class ExportActions : public QObject {
    Q_OBJECT
public:
    explicit ExportActions(TFenetre& w);

    // The actions of the menu, in its order, with their shortcuts.
    QAction* SaveCsv;
    QAction* SavePng;
    QAction* CopyPicture;
    QAction* ShowMeasures;
    QAction* Record;  // "Enregistrer en continu…" / "Arrêter l'enregistrement" (Ctrl+R)
    QMenu* Menu;

    // Asks where to save, starting at `suggested` (a full path); empty when the user gave up.
    // A file dialog by default; tests answer in its place.
    std::function<QString(const QString& caption, const QString& suggested, const QString& filter)> ChooseFile;

    // The 500 x 256 screen as the window shows it.
    QImage ScreenImage() const;
    TMesures* Measures() const { return measures_; }
    TEnregistrement* Recording() const { return recording_; }

public slots:
    void SaveFrameCsv();
    void SaveScreenPng();
    void CopyScreen();
    void OpenMeasures();
    // Starts a recording (asking for its file) or stops the one running.
    void ToggleRecording();
    // Stops a recording and the measurements log, whole; nothing when none runs.
    void StopRecording();

public:
    // Asks for a recording's file: `stem` then the date and time, ".csv", in the folder used
    // last (remembered when the user gives one). Empty when the user gave up.
    QString ChooseRecordingFile(const QString& caption, const QString& stem);

private:
    QString Choose(const QString& caption, const QString& stem, const QString& suffix, const QString& filter);
    // Writes whole or not at all; a box with the system's reason on failure.
    bool Save(const QString& path, std::string_view data, const char* what);

    TFenetre& w_;
    TMesures* measures_ = nullptr;
    TEnregistrement* recording_ = nullptr;
};

// The export actions of a window.
ExportActions* ExportsOf(const TFenetre& w);

}  // namespace window
