// The measurements log of "Mesures": one CSV line per new frame measured (measures_csv.h), handed
// to a writer thread (line_writer.h) so that the window thread never waits for the disk — a
// flush asks the disk to keep the data, which can take long on a slow stick. A failed write
// stops the log with a "Pb !" box giving the system's reason.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <functional>

#include <QObject>
#include <QString>

#include "display/frame_measures.h"
#include "display/frame_snapshot.h"
#include "recording/line_writer.h"
#include "recording/measures_csv.h"

class TFenetre;

namespace window {

class TMeasuresLog : public QObject {
    Q_OBJECT
public:
    explicit TMeasuresLog(TFenetre& owner, QObject* parent);
    ~TMeasuresLog() override;

    // Starts logging into `path` (created or replaced). False, with a box, when it cannot be opened.
    bool Start(const QString& path);
    // Writes what is pending and closes the file, whole.
    void Stop();
    bool Logging() const { return fd_ >= 0; }
    // When the log being written started, on the system clock; nothing while none is.
    std::optional<std::chrono::system_clock::time_point> Started() const {
        return Logging() ? std::optional(started_) : std::nullopt;
    }
    // One line for the frame `s` measured as `m`, time_s from the start; nothing when `s` is a
    // frame already logged: a picture without a new block (a cursor moved, the view switched,
    // the acquisition frozen or its board lost) or one looked back at in the history.
    void Add(const display::FrameSnapshot& s, const display::TimeMeasures& m);
    const recording::TLineWriter& Writer() const { return writer_; }
    // Lines handed to the writer since the start.
    uint64_t Lines() const { return lines_; }
    // The blocks published when the last line was written.
    uint64_t BlocksAtLastLine() const { return lastPublished_; }
    // Called whenever the log starts or ends.
    std::function<void()> Changed;
    // The disk in place of write(2), for tests; set before Start.
    recording::TWriteFn WriteForTests;

private:
    void WriteFailed(int error);

    TFenetre& owner_;
    recording::TLineWriter writer_;
    QString path_;
    int fd_ = -1;
    int64_t startNs_ = 0;
    std::chrono::system_clock::time_point started_{};
    // The frame logged last: the blocks published then, and its samples.
    bool logged_ = false;
    uint64_t lines_ = 0;
    uint64_t lastPublished_ = 0;
    int64_t lastTrigger_ = 0;  // TriggerLastNs of the frame last logged
    std::array<uint8_t, kScreenSamples> lastSamples_{};
};

}  // namespace window
