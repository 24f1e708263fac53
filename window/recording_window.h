// "Enregistrement": a small window beside the main one while the screen's menu records every
// block to a CSV (Ctrl+R): the file, the elapsed time, samples and blocks written, the file's
// size, the free space on its disk and the blocks lost, renewed each second. Closing it stops
// the recording, whole; a failed write stops it with a "Pb !" box, and acquisition goes on.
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
    bool Recording() const { return fd_ >= 0; }
    const recording::TRecorder& Recorder() const { return recorder_; }
    // Called whenever the recording starts or ends (the menu's caption follows it).
    std::function<void()> Changed;
    // The disk in place of write(2), for tests; set before Start.
    recording::TWriteFn WriteForTests;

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

    TFenetre& owner_;
    recording::TRecorder recorder_;
    QString path_;
    int fd_ = -1;
    QTimer* timer_;
    bool placed_ = false;
    // Shared with the writer thread, which may outlive a window closed in a hurry.
    std::shared_ptr<std::atomic<bool>> triggeredOnly_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace window
