// Comparing frames, from the scope screen's context menu: keep the frame on the screen as a
// reference trace, load one from a frame CSV saved earlier, clear it; and average the last 4, 16
// or 64 frames ("Moyenne", offered at the fast calibres only); keep the recent frames behind the
// live one ("Persistance", the fast calibres too). The logic is display/'s; this is the wiring.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class TFenetre;

namespace window {

class CompareActions : public QObject {
    Q_OBJECT
public:
    explicit CompareActions(TFenetre& w);

    QAction* KeepReference;
    QAction* LoadReference;
    QAction* ClearReference;
    QMenu* Averaging;
    // "Aucune", then one per choice of display::kAverageChoices.
    std::array<QAction*, 4> AverageChoice;
    // "Persistance": one per choice of display::kPersistenceChoices (aucune, 0.5 s, 2 s, infinie).
    QMenu* Persisting;
    std::array<QAction*, 4> PersistenceChoice;

    // Asks which file to open, starting in `folder`; empty when the user gave up. A file
    // dialog by default; tests answer in its place.
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> ChooseFile;

public slots:
    void Keep();
    void Load();
    void Clear();
    // 0: no averaging, or one of the choices.
    void Average(int frames);
    // 0: none, display::kPersistForever, or a duration in ns.
    void Persist(int64_t ns);
    // Enables what applies now: "Effacer la référence" with a reference, "Moyenne" and
    // "Persistance" at a fast calibre.
    void UpdateMenu();

private:
    void LoadFrom(const QString& path);
    void Refuse(const QString& path, const std::string& reason);

    TFenetre& w_;
};

// The compare actions of a window.
CompareActions* ComparesOf(const TFenetre& w);

}  // namespace window
