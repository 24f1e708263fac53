// "Enregistrement": a small window beside the main one while the screen's menu records every
// block to a CSV (Ctrl+R): the file, the elapsed time, samples and blocks written, the file's
// size, the free space on its disk and the blocks lost, renewed each second, and its state: en
// cours, en pause (the acquisition stands still) or arrêté, with the reason when it was not the
// user's stop. Closing it stops the recording, whole; a failed write stops it with a "Pb !" box,
// and acquisition goes on. A reader of a FIFO that goes away, or a board lost, ends it as a stop.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

#include "recording/recorder.h"

class QCheckBox;
class QLabel;
class QTimer;
class TFenetre;

namespace window {

class TEnregistrement : public QWidget {
    Q_OBJECT
public:
    explicit TEnregistrement(TFenetre& owner);
    ~TEnregistrement() override;

    // Starts recording into `path` (created or replaced) and shows the window. False, with a
    // box, when the file cannot be opened.
    bool Start(const QString& path);
    // Writes what has come, closes the file; the window stays with the last figures.
    void Stop();
    // The board is lost: ends the recording, whole, and returns what the box says of it
    // ("enregistrement arrêté, fichier conservé (N blocs)"); empty when none ran.
    std::string BoardLost();
    bool Recording() const { return fd_ >= 0; }
    const recording::TRecorder& Recorder() const { return recorder_; }
    // Called whenever the recording starts or ends (the menu's caption follows it).
    std::function<void()> Changed;
    // The disk in place of write(2), for tests; set before Start.
    recording::TWriteFn WriteForTests;

    QLabel* Etat;
    QLabel* Fichier;
    QLabel* Duree;
    QLabel* Echantillons;
    QLabel* Blocs;
    QLabel* Taille;
    QLabel* Libre;
    QLabel* Perdus;
    // "Seulement les trames déclenchées": only the blocks that cross the trigger level.
    QCheckBox* SeulementDeclenchees;
    // Renews the figures (each second while recording).
    void Renew();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void WriteFailed(int error);
    // Stop, with the reason the state gives (empty: the user's stop).
    void End(const QString& why);

    TFenetre& owner_;
    recording::TRecorder recorder_;
    QString path_;
    QString ended_;  // why the last recording ended, when not by the user
    int fd_ = -1;
    QTimer* timer_;
    bool placed_ = false;
    // Shared with the writer thread, which may outlive a window closed in a hurry.
    std::shared_ptr<std::atomic<bool>> triggeredOnly_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace window
