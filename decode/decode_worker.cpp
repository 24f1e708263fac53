/*
 * Runs decoding jobs one after another on a thread of its own. Post queues a job and wakes the
 * thread; Run takes the oldest, Decode resolves its chain and decodes it segment by segment, and
 * the callback gets the result. The queue is shared under the lock, while the stop flag is atomic
 * so that a decode in progress can see it. Stopping leaves the loop, reports what is still queued,
 * then joins.
 */
#include "decode/decode_worker.h"

#include <algorithm>
#include <cmath>
#include <csignal>

#include <pthread.h>

#include "decode/decoder_chain.h"
#include "decode/sigrok_decoders.h"

namespace decode {

namespace {

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", s);
    return buf;
}

}  // namespace

TDecodeWorker::TDecodeWorker(TDone done) : done_(std::move(done)) {
    // SIGINT and SIGTERM are the program's to take, never this thread's nor the decoders' that
    // the library starts from it (they inherit its mask).
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Blocked before the thread exists, because a new thread starts with its creator's mask; the
    // caller's own mask is put back just after.
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "décodage");
        Run();
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TDecodeWorker::~TDecodeWorker() {
    Stop();
}

void TDecodeWorker::Post(TDecodeJob job) {
    {
        std::lock_guard g(lock_);
        jobs_.push_back(std::move(job));
    }
    // Set after the job is queued, so that the woken thread finds it.
    wake_.Set();
}

void TDecodeWorker::Stop() {
    // The flag goes up before the wake-up; the other way round, the thread could wake, see no
    // reason to leave and sleep again.
    stop_ = true;
    wake_.Set();
    // A second call finds nothing to join. The callback must not call this: it runs on the very
    // thread being joined.
    if (thread_.joinable()) thread_.join();
}

void TDecodeWorker::Run() {
    for (;;) {
        TDecodeJob job;
        {
            std::unique_lock l(lock_);
            // Queue and flag are looked at again after each wake-up, and the thread sleeps only
            // once the queue is empty, so two posts that cause a single wake-up still get both
            // jobs done.
            if (!stop_ && jobs_.empty()) {
                l.unlock();
                platform::WaitForSingle(wake_, platform::kInfinite);
                continue;
            }
            if (stop_) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The lock is released by now, so Post does not wait for a decode to end.
        done_(Decode(job));
    }
    std::deque<TDecodeJob> dropped;
    {
        std::lock_guard g(lock_);
        dropped.swap(jobs_);
    }
    for (const TDecodeJob& job : dropped) {
        TDecodeResult r;
        r.Tag = job.Tag;
        r.Status = TDecodeStatus::Stopped;
        done_(std::move(r));
    }
}

TDecodeResult TDecodeWorker::Decode(const TDecodeJob& job) {
    TDecodeResult result;
    result.Tag = job.Tag;
    std::string error;
    // The library is started by the first job. If that fails, started_ stays false and the next
    // job tries again.
    if (!started_) {
        if (!StartDecoders(&catalogue_, &error)) {
            result.Status = TDecodeStatus::Failed;
            result.Message = error;
            return result;
        }
        started_ = true;
    }
    TDecoderStack stack;
    if (!ResolveChain(job.Chain, catalogue_, &stack, &error)) {
        result.Status = TDecodeStatus::Refused;
        result.Message = error;
        return result;
    }
    std::vector<uint8_t> logic;
    std::vector<TRawAnnotation> raw;
    for (size_t k = 0; k < job.Segments.size(); ++k) {
        const TSegment& segment = job.Segments[k];
        TSegmentSpan& span = result.Segments.emplace_back();
        span.StartSeconds = segment.SecondsAt(0);
        span.EndSeconds = segment.SecondsAt(segment.Counts.size());
        span.Threshold = job.Threshold ? *job.Threshold : AutoThreshold(segment.Counts);
        // Written as a negation so that a NaN spacing is skipped along with zero and negative
        // ones, before the division below. The span is already recorded, so spans keep the
        // numbering of the job's segments.
        if (segment.Counts.empty() || !(segment.SecondsPerSample > 0)) continue;
        ToLogic(segment.Counts, span.Threshold, &logic);
        raw.clear();
        // A spacing of 1e-5 s gives 100000 samples a second; rounding absorbs the division's
        // error.
        const uint64_t rate = uint64_t(std::llround(1.0 / segment.SecondsPerSample));
        const bool ok = DecodeLogic(stack, catalogue_, logic, rate, stop_, &raw, &error);
        // A decoder may stretch the last bit it read to that bit's whole width: never past the
        // segment's last sample, which is where what it read was cut.
        const uint64_t length = segment.Counts.size();
        // Copied before the stop and the failure are looked at, so what was decoded up to then is
        // kept.
        for (TRawAnnotation& a : raw) {
            TAnnotation& t = result.Annotations.emplace_back();
            t.Segment = k;
            t.StartSample = std::min(a.StartSample, length);
            t.EndSample = std::min(a.EndSample, length);
            t.StartSeconds = segment.SecondsAt(t.StartSample);
            t.EndSeconds = segment.SecondsAt(t.EndSample);
            t.Decoder = std::move(a.Decoder);
            t.Class = std::move(a.Class);
            t.Text = std::move(a.Text);
        }
        // Tested before ok, so a job cut short by the stop is reported as stopped and not as
        // failed.
        if (stop_) {
            result.Status = TDecodeStatus::Stopped;
            return result;
        }
        if (!ok) {
            result.Status = TDecodeStatus::Failed;
            result.Message = "décodage de " + stack.Text + " en échec dans le morceau " + std::to_string(k + 1) + " (" +
                             Seconds(span.StartSeconds) + " s) : " + error;
            return result;
        }
    }
    return result;
}

}  // namespace decode
