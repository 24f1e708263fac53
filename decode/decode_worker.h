// The decoding thread ("décodage"). libsigrokdecode's send blocks until the decoder has used the
// samples, and the library is not thread-safe: every call into it is made here, and nowhere else.
// Jobs are posted to it and their results handed to a callback on this thread (the caller posts
// them on to its own); it never waits for its caller. Its one wait sleeps until a job comes or
// the stop; a stop ends the job in progress between two chunks of samples.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "decode/catalogue.h"
#include "decode/decode_job.h"
#include "platform/sync.h"

namespace decode {

class TDecodeWorker {
public:
    using TDone = std::function<void(TDecodeResult)>;
    // `done` is called on the decoding thread, once for every job posted (Stopped for those the
    // stop ends or drops).
    explicit TDecodeWorker(TDone done);
    ~TDecodeWorker();  // Stop()
    TDecodeWorker(const TDecodeWorker&) = delete;
    TDecodeWorker& operator=(const TDecodeWorker&) = delete;

    void Post(TDecodeJob job);
    // Ends the job in progress at its next chunk, reports the queued ones as stopped and joins
    // the thread. Idempotent.
    void Stop();

private:
    void Run();
    TDecodeResult Decode(const TDecodeJob& job);

    TDone done_;
    std::mutex lock_;  // jobs_ alone; the thread sleeps on wake_, set by a job and by the stop
    platform::Event wake_{platform::Event::Reset::Auto};
    std::deque<TDecodeJob> jobs_;
    std::atomic<bool> stop_{false};
    // The decoding thread's alone.
    bool started_ = false;
    TCatalogue catalogue_;
    std::thread thread_;
};

}  // namespace decode
