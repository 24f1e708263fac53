#include "recording/recorder.h"

#include <pthread.h>

#include "platform/monotonic_clock.h"

namespace recording {

namespace {
// Lines go out in chunks of about this size between the periodic flushes.
constexpr size_t kChunkBytes = 256 * 1024;
}  // namespace

bool TRecorder::Start(TBlockStream& stream, int fd, Options options) {
    Stop();
    TBlockReader reader = stream.Attach();
    if (!reader.Attached()) return false;
    stop_.ResetNow();
    endedEvent_.ResetNow();
    blocks_ = samples_ = lost_ = bytes_ = 0;
    error_ = 0;
    ended_ = false;
    finalPausedNs_ = 0;
    finalPause_ = TPauseReason::None;
    startNs_ = platform::MonotonicNs();
    thread_ = std::thread([this, r = std::move(reader), fd, o = std::move(options)]() mutable {
        Run(std::move(r), fd, std::move(o));
    });
    return true;
}

void TRecorder::Stop(int64_t pausedNs, TPauseReason why) {
    if (!thread_.joinable()) return;
    finalPause_ = why;
    finalPausedNs_ = pausedNs;
    stop_.Set();
    thread_.join();
}

TRecorderStats TRecorder::Stats() const {
    TRecorderStats s;
    s.Blocks = blocks_;
    s.Samples = samples_;
    s.Lost = lost_;
    s.Bytes = bytes_;
    s.StartNs = startNs_;
    s.Ended = ended_;
    s.Error = error_;
    return s;
}

// Runs on the writer thread.
void TRecorder::Run(TBlockReader reader, int fd, Options o) {
    pthread_setname_np(pthread_self(), "recorder");
    TLineFile file(fd, std::move(o.Write));
    const int64_t start = startNs_;
    o.Header.StartNs = start;
    file.Append(BlockCsvHeader(o.Header));
    bool ok = file.Flush();
    int64_t lastFlush = platform::MonotonicNs();
    int lastTime = -1, lastVolt = -1;
    uint64_t block = 0;
    int64_t lastArrival = start;  // of the last block written
    // A standstill not yet told: since when, why, and when the acquisition went on.
    struct Pause {
        int64_t Ns;
        TPauseReason Reason;
        int64_t ResumedNs;
    };
    std::optional<Pause> pause;
    TBlockRecord b;
    bool stopping = false;
    while (ok) {
        // Everything the ring holds for us, then wait for more.
        for (;;) {
            const auto t = reader.TryTake(b);
            if (t.Lost > 0) {
                file.Append(LostLine(t.Lost, block));
                lost_ += t.Lost;
            }
            if (!t.Got) break;
            // Asked for before the start: its first samples were taken before it. A triggered
            // frame is kept: it was taken at its trigger, however long ago it was armed.
            if (!b.Triggered && b.RequestNs < start) continue;
            // The acquisition stood still since the last block: an analysis must not take the
            // silence for a signal. Told before the next block written, blocks left out or not.
            if (b.PausedNs != 0 && blocks_.load(std::memory_order_relaxed) > 0 && !pause)
                pause = Pause{b.PausedNs, b.Paused, b.RequestNs};
            std::optional<std::string> selected;
            if (o.Select && !(selected = o.Select(b, block))) {
                ++block;  // numbered among every block, so that the gaps show what was left out
                continue;
            }
            if (pause) file.Append(PauseLine(pause->Ns, pause->Reason, start));
            if (b.TimeIndex != lastTime || b.VoltIndex != lastVolt) {
                file.Append(CalibreLine(b));
                lastTime = b.TimeIndex;
                lastVolt = b.VoltIndex;
            }
            if (pause) file.Append(ResumeLine(pause->ResumedNs, start));
            pause.reset();
            if (b.Triggered) file.Append("# trame déclenchée : bloc " + std::to_string(block) + "\n");
            if (selected) file.Append(*selected);
            AppendBlockLines(file.Pending(), b, block, start);
            lastArrival = b.ArrivalNs;
            ++block;
            blocks_.fetch_add(1, std::memory_order_relaxed);
            samples_.fetch_add(b.Length, std::memory_order_relaxed);
            if (file.PendingSize() >= kChunkBytes && !(ok = file.Flush())) break;
        }
        if (!ok) break;
        const int64_t now = platform::MonotonicNs();
        const int64_t sinceFlush = (now - lastFlush) / 1'000'000;
        if (stopping) {
            // Ended while the acquisition stood still: the file says since when, and why.
            const int64_t paused = finalPausedNs_;
            if (paused != 0 && paused >= lastArrival) file.Append(PauseLine(paused, finalPause_, start));
        }
        if (stopping || sinceFlush >= o.FlushMs) {
            if (file.PendingSize() > 0 && !(ok = file.Flush())) break;
            lastFlush = now;
            bytes_ = file.Written();
        }
        if (stopping) break;
        const uint32_t wait = sinceFlush >= o.FlushMs ? o.FlushMs : uint32_t(o.FlushMs - sinceFlush);
        // Stopped: one more round takes what came before the stop, and flushes.
        if (reader.WaitForItem(&stop_, wait) == TBlockStream::Wake::Stopped) stopping = true;
    }
    bytes_ = file.Written();
    if (!ok) {
        error_ = file.Error();
        ended_ = true;
        endedEvent_.Set();
        if (o.Failed) o.Failed(file.Error());
        return;
    }
    ended_ = true;
    endedEvent_.Set();
}

}  // namespace recording
