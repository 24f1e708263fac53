#include "window/measures_log.h"

#include <unistd.h>

#include <QPointer>

#include "display/trigger_state.h"
#include "platform/monotonic_clock.h"
#include "platform/system_reason.h"
#include "window/fenetre.h"
#include "window/log_file.h"

namespace window {

TMeasuresLog::TMeasuresLog(TFenetre& owner, QObject* parent) : QObject(parent), owner_(owner) {}

TMeasuresLog::~TMeasuresLog() {
    Changed = nullptr;
    Stop();
}

bool TMeasuresLog::Start(const QString& path) {
    Stop();
    const int fd = OpenLogFile(owner_, path, "Pb à l'enregistrement des mesures");
    if (fd < 0) return false;
    recording::TRecordingHeader h{TARNVALE_VERSION, owner_.PortName.empty() ? owner_.PortText() : owner_.PortName,
                                  std::chrono::system_clock::now()};
    startNs_ = platform::MonotonicNs();
    started_ = h.Started;
    recording::TLineWriter::Options o;
    o.Write = WriteForTests;
    // Runs on the writer thread: the box is the window thread's, reached by a post.
    QPointer<TMeasuresLog> self(this);
    o.Failed = [this, self](int error) {
        QMetaObject::invokeMethod(this, [self, error] {
            if (self) self->WriteFailed(error);
        }, Qt::QueuedConnection);
    };
    writer_.Start(fd, recording::MeasuresCsvHeader(h), std::move(o));
    logged_ = false;
    lines_ = 0;
    fd_ = fd;
    path_ = path;
    if (Changed) Changed();
    return true;
}

void TMeasuresLog::Stop() {
    if (fd_ < 0) return;
    writer_.Stop();
    ::close(fd_);
    fd_ = -1;
    if (Changed) Changed();
}

void TMeasuresLog::Add(const display::FrameSnapshot& s, const display::TimeMeasures& m) {
    if (fd_ < 0 || !s.Where.empty()) return;
    // A block published since the last line, or other samples (a frame put in place without
    // one): a new frame. In Normal and Unique the screen holds the last triggered frame while
    // blocks go on: there a new frame is a new trigger.
    const uint64_t published = owner_.Blocks->Published();
    const int64_t trigger = owner_.TriggerLastNs.load();
    const bool held = display::CurrentTriggerMode(owner_) != display::TriggerMode::Auto;
    if (logged_ && s.Samples == lastSamples_ && (held ? trigger == lastTrigger_ : published == lastPublished_)) return;
    logged_ = true;
    ++lines_;
    lastPublished_ = published;
    lastTrigger_ = trigger;
    lastSamples_ = s.Samples;
    std::string line;
    recording::AppendMeasuresLine(line, recording::MeasuresRow(double(platform::MonotonicNs() - startNs_) * 1e-9, m));
    writer_.Append(line);
}

void TMeasuresLog::WriteFailed(int error) {
    if (fd_ < 0) return;
    Stop();
    owner_.ShowBox({"Pb à l'enregistrement des mesures", path_.toStdString() + " : " + platform::SystemReason(error),
                    "Pb !", TBoxButtons::Ok},
                   [](TBoxAnswer) {});
}

}  // namespace window
