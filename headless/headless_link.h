// A window that is not there, for the headless modes: boxes are noted and
// answered at once, everything else is dropped. Posted calls run at once on
// the poster's thread, until a mode whose changes come from several threads
// (the SCPI server's: its own thread and the block-stream follower) gives them
// a thread of their own: they then run there one at a time, in order, as on
// the window thread, and a poster never waits for them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "instrument/window_link.h"

namespace headless {

class HeadlessLink : public TWindowLink {
public:
    ~HeadlessLink() override { StopPostedThread(); }

    void SetText(TControl, std::string) override {}
    void SetEnabled(TControl, bool) override {}
    void FrameReady() override {}
    void Beep() override {}
    uint64_t ShowBox(TBoxRequest request, std::function<void(TBoxAnswer)> answered) override {
        {
            std::lock_guard g(m_);
            boxes_.push_back(std::move(request));
        }
        answered(TBoxAnswer::Ok);
        return 0;
    }
    void CloseBox(uint64_t) override {}
    void Post(std::function<void()> call) override {
        {
            std::lock_guard g(postedLock_);
            if (queueing_) {
                posted_.push_back(std::move(call));
                postedWake_.notify_one();
                return;
            }
        }
        call();  // no thread to wait for
    }
    std::vector<TBoxRequest> Boxes() const {
        std::lock_guard g(m_);
        return boxes_;
    }

    // From now on, posted calls run on a thread of their own, one at a time, in order.
    void StartPostedThread() {
        std::lock_guard g(postedLock_);
        if (queueing_) return;
        queueing_ = true;
        stopPosted_ = false;
        postedThread_ = std::thread([this] { RunPosted(); });
    }
    // Runs what was posted before, ends the thread; later calls run at once again. Not from a
    // posted call.
    void StopPostedThread() {
        {
            std::lock_guard g(postedLock_);
            if (!queueing_) return;
            stopPosted_ = true;
            postedWake_.notify_one();
        }
        postedThread_.join();
        // What came between the thread's end and now runs here, still one at a time.
        std::deque<std::function<void()>> left;
        {
            std::lock_guard g(postedLock_);
            queueing_ = false;
            left.swap(posted_);
        }
        for (auto& call : left) call();
    }

private:
    // The posted calls' thread: sleeps until a call or the stop comes.
    void RunPosted() {
        std::unique_lock g(postedLock_);
        for (;;) {
            postedWake_.wait(g, [this] { return stopPosted_ || !posted_.empty(); });
            if (posted_.empty()) return;  // stopped, and nothing left
            std::function<void()> call = std::move(posted_.front());
            posted_.pop_front();
            g.unlock();
            call();
            call = nullptr;  // what it holds goes before the next one runs
            g.lock();
        }
    }

    mutable std::mutex m_;  // guards boxes_
    std::vector<TBoxRequest> boxes_;

    std::mutex postedLock_;  // guards posted_, queueing_, stopPosted_
    std::condition_variable postedWake_;
    std::deque<std::function<void()>> posted_;
    bool queueing_ = false;  // posted calls wait for the thread
    bool stopPosted_ = false;
    std::thread postedThread_;
};

}  // namespace headless
