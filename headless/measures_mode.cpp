// The measurement log: a measuring thread takes every block the acquisition publishes and
// logs the measurements of each block (each screenful of 500 samples at the rolling calibres),
// or the latest of them at each --every interval, through a line writer thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <pthread.h>

#include "display/frame_measures.h"
#include "headless/builtin_modes.h"
#include "instrument/calibres.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"
#include "recording/line_writer.h"
#include "recording/measures_csv.h"

namespace headless {

// The interval due at `nowNs` once `nextNs` has come, and the next one after it: one line for
// the latest of the intervals passed, never one for each interval missed (a busy machine, a
// stuck output) in a burst.
std::pair<int64_t, int64_t> DueInterval(int64_t nextNs, int64_t nowNs, int64_t everyNs) {
    const int64_t due = nextNs + (nowNs - nextNs) / everyNs * everyNs;
    return {due, due + everyNs};
}

namespace {

// Runs on the measuring thread until `stop` is set. With --every, no interval past `endNs` (the
// end of --duration) is written: the block in progress as the run stops is let finish, which at
// a slow calibre or on a busy machine takes longer than an interval.
void MeasureBlocks(TBlockReader reader, recording::TLineWriter& writer, int64_t startNs, int64_t everyNs,
                   int64_t endNs, platform::Event& stop) {
    pthread_setname_np(pthread_self(), "mesures");
    std::vector<uint8_t> screenful;
    std::vector<double> arrivals;  // of the screenful's samples, in seconds from the start
    int time = -1, volt = -1;
    uint64_t run = 0;
    std::optional<display::TimeMeasures> latest;
    int64_t nextNs = startNs + everyNs;
    TBlockRecord b;
    std::string line;
    for (;;) {
        for (;;) {
            const auto t = reader.TryTake(b);
            if (t.Lost > 0) screenful.clear();  // a hole: the screenful is not one piece
            if (!t.Got) break;
            // A calibre change or a new run (a stop and a start between them): a screenful never
            // spans the gap.
            if (b.TimeIndex != time || b.VoltIndex != volt || b.Run != run) {
                screenful.clear();
                time = b.TimeIndex;
                volt = b.VoltIndex;
                run = b.Run;
            }
            if (screenful.empty()) arrivals.clear();
            const double dt = kTimeCalibres[size_t(time)].SecondsPerSample();
            const double perCount = kVoltCalibres[size_t(volt)].VoltsPerCount;
            std::optional<display::TimeMeasures> m;
            if (b.Length > 1) {
                m = display::MeasureCounts(std::span<const uint8_t>(b.Samples, b.Length), dt, perCount);
            } else {
                screenful.push_back(b.Samples[0]);
                arrivals.push_back(double(b.ArrivalNs - startNs) * 1e-9);
                if (screenful.size() >= size_t(kScreenWidth)) {
                    // One sample a request: each at the time it came, not the calibre's nominal
                    // spacing, as the screen reads them (a stall of the machine is a hole there).
                    m = display::MeasureCounts(screenful, dt, perCount, arrivals);
                    screenful.clear();
                }
            }
            if (!m) continue;
            if (everyNs > 0) {
                latest = m;
                continue;
            }
            line.clear();
            recording::AppendMeasuresLine(line, recording::MeasuresRow(double(b.ArrivalNs - startNs) * 1e-9, *m));
            writer.Append(line);
        }
        uint32_t wait = 1000;
        if (everyNs > 0) {
            const int64_t now = platform::MonotonicNs();
            if (now >= nextNs) {
                const auto [due, next] = DueInterval(nextNs, now, everyNs);
                if (latest && due <= endNs) {
                    line.clear();
                    recording::AppendMeasuresLine(line, recording::MeasuresRow(double(due - startNs) * 1e-9, *latest));
                    writer.Append(line);
                }
                nextNs = next;
            }
            wait = uint32_t(std::clamp<int64_t>((nextNs - now) / 1'000'000 + 1, 1, 1000));
        }
        if (reader.WaitForItem(&stop, wait) == TBlockStream::Wake::Stopped) return;
    }
}

class MeasuresMode : public TMode {
public:
    std::vector<const char*> Outputs() const override { return {"--record-measures"}; }
    QString Interrupted() const override { return QStringLiteral("journal des mesures interrompu"); }
    bool Configure(const TCommandLine& line, QString*) override {
        if (const auto every = line.Seconds("--every")) everyNs_ = int64_t(*every * 1e9);
        if (const auto duration = line.Seconds("--duration")) durationNs_ = int64_t(*duration * 1e9);
        return true;
    }
    int Start(TSession& s) override {
        TOutput& out = s.Output("--record-measures");
        TBlockReader reader = s.Board().Blocks->Attach();
        if (!reader.Attached()) {
            Say(QStringLiteral("plus de place pour lire les blocs"));
            return kFileError;
        }
        const int fd = out.Open();
        if (fd < 0) return kFileError;
        const recording::TRecordingHeader header{TARNVALE_VERSION, s.Port().toStdString(),
                                                 std::chrono::system_clock::now()};
        recording::TLineWriter::Options o;
        o.Write = out.Writer();
        writer_.Start(fd, recording::MeasuresCsvHeader(header), std::move(o));
        const int64_t startNs = s.StartNs();
        const int64_t endNs = durationNs_ > 0 ? startNs + durationNs_ : INT64_MAX;
        measurer_ = std::thread([this, r = std::move(reader), startNs, endNs]() mutable {
            MeasureBlocks(std::move(r), writer_, startNs, everyNs_, endNs, done_);
        });
        started_ = true;
        return kDone;
    }
    platform::Waitable* Ended() override { return &writer_.EndedEvent(); }
    OutputEnd OutputEnded() const override {
        if (!started_ || !writer_.Ended()) return OutputEnd::Running;
        return writer_.Error() == 0 || writer_.Error() == EPIPE ? OutputEnd::Closed : OutputEnd::Failed;
    }
    int Finish(TSession& s) override {
        if (!started_) return kDone;
        done_.Set();
        measurer_.join();
        writer_.Stop();
        TOutput& out = s.Output("--record-measures");
        out.Close();
        return ToldOutputEnd(writer_.Error(), out);
    }

private:
    recording::TLineWriter writer_;
    platform::Event done_{platform::Event::Reset::Manual};
    std::thread measurer_;
    int64_t everyNs_ = 0;
    int64_t durationNs_ = 0;  // 0: none
    std::atomic<bool> started_{false};
};

}  // namespace

std::unique_ptr<TMode> MakeMeasuresMode() {
    return std::make_unique<MeasuresMode>();
}

}  // namespace headless
