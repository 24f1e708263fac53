/*
 * Checks that events and mutexes can be waited on singly, several at once, or together with a file
 * descriptor, and that each wait consumes exactly what it should. A wait answers with an index
 * into its list, with the number of objects when the descriptor ended it, or with a separate
 * timeout or failure code. Most tests poll with a limit of 0 or start a second thread through
 * OnThread and judge it by its future. A short wait on the future shows that the thread is still
 * blocked, a long one that it came back. The last groups pass plain memory between threads, so a
 * missing memory ordering shows as a stale value.
 */
#include "platform/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/wait.h"
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::Event;
using platform::kInfinite;
using platform::kWaitTimeout;
using platform::Mutex;
using platform::WaitForMultiple;
using platform::WaitForSingle;

namespace {

// Runs f on a thread of its own; the future tells when (and whether) it finished.
template <class F>
auto OnThread(F f) {
    // A future from std::async joins its thread in its destructor. Whatever f captures by
    // reference must therefore be declared before the future, so that it is destroyed after the
    // thread has ended.
    return std::async(std::launch::async, std::move(f));
}

// Limit for things that must happen: a passing run returns as soon as the future is ready, so a
// generous value costs nothing. The 50ms waits below do the opposite and run to their end when all
// is well.
constexpr auto kBound = 5s;

}  // namespace

TEST(Event, IsCreatedNotSignalled) {
    Event autoEv, manualEv(Event::Reset::Manual);
    EXPECT_EQ(WaitForSingle(autoEv, 0), kWaitTimeout);
    EXPECT_EQ(WaitForSingle(manualEv, 0), kWaitTimeout);
}

// The first wait takes the signal and clears the event, so the second finds nothing although Set
// was called twice.
TEST(Event, AutoResetSignalsDoNotAddUp) {
    Event ev;
    ev.Set();
    ev.Set();
    EXPECT_EQ(WaitForSingle(ev, 0), 0u);
    EXPECT_EQ(WaitForSingle(ev, 0), kWaitTimeout) << "two signals before a wait must wake one waiter once";
}

TEST(Event, ManualResetStaysSignalledForEveryWait) {
    Event ev(Event::Reset::Manual);
    ev.Set();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingle(ev, 0), 0u);
    EXPECT_TRUE(ev.IsSet());
    ev.ResetNow();
    EXPECT_EQ(WaitForSingle(ev, 0), kWaitTimeout);
}

TEST(Event, SetWakesAThreadBlockedWithoutTimeLimit) {
    Event ev;
    // An infinite wait can only end through Set, so a result within the next 50ms is a false
    // wake-up.
    auto waiter = OnThread([&] { return WaitForSingle(ev, kInfinite); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "woke without a signal";
    ev.Set();
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0u);
    EXPECT_FALSE(ev.IsSet()) << "the waiter must have consumed the auto-reset event";
}

// It does not matter whether the threads are already waiting at the first Set: the event stays
// signalled until one of them takes it.
TEST(Event, OneSignalWakesOneOfTwoWaiters) {
    Event ev;
    std::atomic<int> woken{0};
    auto a = OnThread([&] { WaitForSingle(ev, kInfinite); ++woken; });
    auto b = OnThread([&] { WaitForSingle(ev, kInfinite); ++woken; });
    ev.Set();
    ASSERT_TRUE(WaitUntil([&] { return woken.load() >= 1; }));
    // Give a second, wrong wake-up the time to show before counting.
    EXPECT_FALSE(WaitUntil([&] { return woken.load() >= 2; }, 50ms)) << "one auto-reset signal woke both waiters";
    // woken has reached 1, so the first signal is already consumed. Set any earlier, this one
    // could merge with it and leave the other thread blocked.
    ev.Set();
    ASSERT_EQ(a.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(b.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(woken.load(), 2);
}

// The events are signalled in the order e2, e1, yet the answers are 1, then 2, then a timeout:
// position in the list decides, not the time of the signal.
TEST(WaitForAny, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
    Event e0, e1, e2;
    e2.Set();
    e1.Set();
    EXPECT_EQ(WaitForMultiple({&e0, &e1, &e2}, false, 0), 1u);
    EXPECT_FALSE(e1.IsSet());
    EXPECT_TRUE(e2.IsSet()) << "the loser must stay signalled for the next wait";
    EXPECT_EQ(WaitForMultiple({&e0, &e1, &e2}, false, 0), 2u);
    EXPECT_EQ(WaitForMultiple({&e0, &e1, &e2}, false, 0), kWaitTimeout);
}

TEST(WaitForAny, ManualResetStopEventWinsEveryTimeAhead) {
    // A stop event first in the list ends every later wait at once, whatever else is signalled.
    Event stop(Event::Reset::Manual), request;
    stop.Set();
    request.Set();
    EXPECT_EQ(WaitForMultiple({&stop, &request}, false, kInfinite), 0u);
    EXPECT_EQ(WaitForMultiple({&stop, &request}, false, kInfinite), 0u);
    EXPECT_TRUE(request.IsSet());
}

TEST(WaitForAny, TimesOutWithItsOwnResult) {
    Event ev;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultiple({&ev}, false, 30), kWaitTimeout);
    // Only the lower bound is checked, since a loaded machine may return much later than 30ms.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
    EXPECT_NE(kWaitTimeout, 0u);
    EXPECT_NE(kWaitTimeout, platform::kWaitFailed);
}

TEST(WaitForAny, EmptyOrOversizedListFails) {
    std::vector<platform::Waitable*> none;
    EXPECT_EQ(WaitForMultiple(std::span<platform::Waitable* const>(none), false, 0), platform::kWaitFailed);
    // None of the 65 events is signalled, so a list that was accepted would give kWaitTimeout;
    // kWaitFailed shows that the size itself was refused.
    std::vector<Event> many(65);
    std::vector<platform::Waitable*> ptrs;
    for (auto& e : many) ptrs.push_back(&e);
    EXPECT_EQ(WaitForMultiple(std::span<platform::Waitable* const>(ptrs), false, 0), platform::kWaitFailed);
}

TEST(WaitForAll, ConsumesNothingUntilEveryObjectIsSignalled) {
    Event a, b;
    a.Set();
    EXPECT_EQ(WaitForMultiple({&a, &b}, true, 20), kWaitTimeout);
    EXPECT_TRUE(a.IsSet()) << "a partial wait-for-all must not consume";
    b.Set();
    EXPECT_EQ(WaitForMultiple({&a, &b}, true, 0), 0u);
    EXPECT_FALSE(a.IsSet());
    EXPECT_FALSE(b.IsSet());
}

TEST(WaitForAll, MutexAndEventAreTakenTogetherOnlyWhenBothAreFree) {
    Mutex lock;
    Event redraw;
    // held says that the owner has the mutex, release lets it go. Without waiting for held, the
    // waiter could get the mutex first and the blocked phase would never be tested.
    std::promise<void> held, release;
    auto owner = OnThread([&] {
        WaitForSingle(lock, kInfinite);
        held.set_value();
        release.get_future().wait();
        EXPECT_TRUE(lock.Release());
    });
    held.get_future().wait();
    redraw.Set();

    std::atomic<bool> gotBoth{false};
    auto waiter = OnThread([&] {
        const uint32_t r = WaitForMultiple({&lock, &redraw}, true, kInfinite);
        gotBoth = (r == 0);
        // Asked on the waiter's own thread, as ownership belongs to the calling thread, and before
        // Release gives it up.
        const bool owns = lock.OwnedByCaller();
        lock.Release();
        return owns;
    });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout) << "took the event while the mutex was owned";
    EXPECT_TRUE(redraw.IsSet()) << "the event must stay signalled while the wait for all is not satisfied";

    release.set_value();
    ASSERT_EQ(owner.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(waiter.get()) << "the waiter did not own the mutex after the wait";
    EXPECT_TRUE(gotBoth);
    EXPECT_FALSE(redraw.IsSet());
}

// Each single taker holds one lock at a time, so the copier has to catch a moment when both are
// free, 2000 times over. done is set only after its last copy, which keeps the contention up to
// the end.
TEST(WaitForAll, TwoMutexesCannotDeadlockAgainstSingleTakers) {
    // The copy into the display buffer takes both locks in one wait while a reader and a
    // drawer each take one of them over and over.
    Mutex bufferLock, displayLock;
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    auto reader = OnThread([&] {
        while (!done) {
            WaitForSingle(bufferLock, kInfinite);
            bufferLock.Release();
        }
    });
    auto drawer = OnThread([&] {
        while (!done) {
            WaitForSingle(displayLock, kInfinite);
            displayLock.Release();
        }
    });
    auto copier = OnThread([&] {
        for (int i = 0; i < 2000; ++i) {
            WaitForMultiple({&displayLock, &bufferLock}, true, kInfinite);
            EXPECT_TRUE(displayLock.Release());
            EXPECT_TRUE(bufferLock.Release());
            ++copies;
        }
        done = true;
    });
    ASSERT_EQ(copier.wait_for(30s), std::future_status::ready) << "deadlock";
    ASSERT_EQ(reader.wait_for(kBound), std::future_status::ready);
    ASSERT_EQ(drawer.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(copies.load(), 2000);
}

// Takes are counted: the owner's two waits bring the count to 2, the first Release leaves 1 and
// the second frees the mutex, after which another thread can take it.
TEST(Mutex, IsOwnedByOneThreadCountedAndReleasedOnlyByItsOwner) {
    Mutex m;
    EXPECT_FALSE(m.Release()) << "released a mutex nobody owns";
    ASSERT_EQ(WaitForSingle(m, 0), 0u);
    ASSERT_EQ(WaitForSingle(m, 0), 0u) << "the owner may take it again";
    auto other = OnThread([&] {
        const bool released = m.Release();
        const uint32_t r = WaitForSingle(m, 0);
        return std::pair(released, r);
    });
    auto [released, r] = other.get();
    EXPECT_FALSE(released) << "another thread released it";
    EXPECT_EQ(r, kWaitTimeout) << "another thread took an owned mutex";
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(m.OwnedByCaller()) << "one release of two takes must keep it owned";
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(m.OwnedByCaller());
    auto later = OnThread([&] {
        const uint32_t r2 = WaitForSingle(m, 0);
        m.Release();
        return r2;
    });
    EXPECT_EQ(later.get(), 0u);
}

// The next request is set only after done was received, so at most one is pending and two can
// never merge into one. served needs no atomic: the worker alone writes it, and it is read once
// the worker's future is ready.
TEST(Handoff, RequestAndCompletionCyclesLoseNoSignal) {
    // The shape of every request cycle between the control thread and a worker.
    Event request, done, stop(Event::Reset::Manual);
    int served = 0;
    auto worker = OnThread([&] {
        for (;;) {
            const uint32_t r = WaitForMultiple({&stop, &request}, false, kInfinite);
            // 0 is the stop event; a failed wait ends the worker too instead of looping.
            if (r != 1) return;
            ++served;
            done.Set();
        }
    });
    constexpr int kCycles = 20000;
    for (int i = 0; i < kCycles; ++i) {
        request.Set();
        ASSERT_EQ(WaitForSingle(done, 5000), 0u) << "cycle " << i << " lost its completion";
    }
    stop.Set();
    ASSERT_EQ(worker.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(served, kCycles);
}

// What the threads hand over (blocks, requests, the screen) is plain memory. A waiter has to
// see all that was written before the signal; ThreadSanitizer builds also check that the sync
// layer lets it see that ordering, though its wakes go through futexes it cannot see.
namespace {

// Hands a block to a worker 2000 times; the worker waits for each request with `wait` (0 when
// it was signalled). Fails the test at the first cycle in which either side saw stale data.
void CheckHandoff(const std::function<uint32_t(Event&)>& wait) {
    Event request, done;
    std::vector<int> block(4096);
    int answer = 0;
    constexpr int kCycles = 2000;
    auto worker = OnThread([&] {
        for (int i = 1; i <= kCycles; ++i) {
            if (wait(request) != 0) return i;
            // Copied before done.Set, because the other side refills block as soon as it sees
            // done. Checking block itself afterwards would race with the next cycle.
            const std::vector<int> copy = block;
            answer = i;
            done.Set();
            // Checked after the answer, so that the next request is often set before the wait
            // for it: both the wait that sleeps and the one that finds it signalled are used.
            for (int v : copy)
                if (v != i) return i;
        }
        return 0;
    });
    for (int i = 1; i <= kCycles; ++i) {
        std::fill(block.begin(), block.end(), i);
        request.Set();
        ASSERT_EQ(WaitForSingle(done, 5000), 0u) << "cycle " << i;
        ASSERT_EQ(answer, i);
    }
    // A stale block in cycle 2000 has no later request to go unanswered, so only the returned
    // cycle number reveals it.
    EXPECT_EQ(worker.get(), 0) << "the worker saw a stale block in this cycle";
}

}  // namespace

TEST(Handoff, WhatWasWrittenBeforeASetIsSeenWholeAfterTheWait) {
    // The finite limit lets the worker return by itself if a signal is lost; with kInfinite the
    // future's destructor would block the test run.
    CheckHandoff([](Event& request) { return WaitForSingle(request, 5000); });
}

TEST(Mutex, WhatItsOwnerChangedIsSeenByTheNextOwner) {
    Mutex lock;
    std::vector<int> shared(16, 0);
    constexpr int kRounds = 2000;
    // The increments are plain, so a lost or stale one leaves a counter below 2 * 2000 = 4000. The
    // lambda runs on this thread and on another at the same time.
    auto add = [&] {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForSingle(lock, 5000) != 0) return false;
            for (int& v : shared) ++v;
            lock.Release();
        }
        return true;
    };
    auto other = OnThread(add);
    EXPECT_TRUE(add());
    EXPECT_TRUE(other.get());
    for (int v : shared) EXPECT_EQ(v, 2 * kRounds);
}

// Gives each test a fresh pipe whose read end is the descriptor waited on. No test reads from it,
// so after MakeReadable it stays ready until TearDown.
class WaitWithFd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }
    void MakeReadable() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
    int fds_[2];
};

TEST_F(WaitWithFd, ReportsTheDescriptorAfterTheObjects) {
    Event stop;
    platform::Waitable* objs[] = {&stop};
    MakeReadable();
    // One object in the list has index 0, so the descriptor answers as 1.
    EXPECT_EQ(platform::WaitForObjectsOrFd(objs, fds_[0], POLLIN, 0), 1u);
}

// Both are ready before the call, so the answer shows the precedence and not which came first; the
// event was even signalled last.
TEST_F(WaitWithFd, AnObjectWinsOverAReadyDescriptorAndIsConsumed) {
    Event stop;
    platform::Waitable* objs[] = {&stop};
    MakeReadable();
    stop.Set();
    EXPECT_EQ(platform::WaitForObjectsOrFd(objs, fds_[0], POLLIN, kInfinite), 0u);
    EXPECT_FALSE(stop.IsSet());
}

TEST_F(WaitWithFd, WakesWhenAnObjectIsSignalledDuringTheWait) {
    Event stop(Event::Reset::Manual);
    platform::Waitable* objs[] = {&stop};
    auto waiter = OnThread([&] { return platform::WaitForObjectsOrFd(objs, fds_[0], POLLIN, kInfinite); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    stop.Set();
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0u);
}

// stop is never signalled here, so only the byte in the pipe can end the infinite wait.
TEST_F(WaitWithFd, WakesWhenTheDescriptorBecomesReady) {
    Event stop;
    platform::Waitable* objs[] = {&stop};
    auto waiter = OnThread([&] { return platform::WaitForObjectsOrFd(objs, fds_[0], POLLIN, kInfinite); });
    EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
    MakeReadable();
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1u);
}

TEST_F(WaitWithFd, WhatWasWrittenBeforeASetIsSeenWholeByAWaiterInPoll) {
    // As Handoff above, for a waiter woken through its eventfd.
    CheckHandoff([&](Event& request) {
        // Nothing is written to the pipe in this test, so the descriptor never becomes ready and a
        // result of 0 can only come from the request.
        platform::Waitable* objs[] = {&request};
        return platform::WaitForObjectsOrFd(objs, fds_[0], POLLIN, 5000);
    });
}

TEST_F(WaitWithFd, TimesOut) {
    Event stop;
    platform::Waitable* objs[] = {&stop};
    EXPECT_EQ(platform::WaitForObjectsOrFd(objs, fds_[0], POLLIN, 20), kWaitTimeout);
}
