// The headless window link's posted calls: at once without a thread of their own; with one,
// one at a time on that thread, in the order posted, and a poster never waits for them.
#include "headless/headless_link.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(HeadlessLink, PostedCallsRunAtOnceUntilTheyHaveAThreadAndAgainAfter) {
    headless::HeadlessLink link;
    const auto here = std::this_thread::get_id();
    std::thread::id ranOn;
    link.Post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, here);
    link.StartPostedThread();
    link.StopPostedThread();
    ranOn = {};
    link.Post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, here);
}

TEST(HeadlessLink, CallsFromTwoThreadsRunOneAtATimeOnOneThreadInTheirOrder) {
    headless::HeadlessLink link;
    link.StartPostedThread();
    // The first call holds the posted calls' thread until both posters are done: posting never
    // waited for it.
    std::promise<void> postersDone;
    std::shared_future<void> done = postersDone.get_future().share();
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread::id> threads;
    std::vector<int> order[2];  // touched by the posted calls only
    link.Post([done] { done.wait(); });
    constexpr int kEach = 500;
    const auto poster = [&](int who) {
        for (int i = 0; i < kEach; ++i) {
            link.Post([&, who, i] {
                if (running.fetch_add(1) != 0) overlapped = true;
                threads.push_back(std::this_thread::get_id());
                order[who].push_back(i);
                running.fetch_sub(1);
            });
        }
    };
    std::thread a(poster, 0), b(poster, 1);
    a.join();
    b.join();
    postersDone.set_value();
    link.StopPostedThread();  // runs everything posted before it
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(threads.size(), size_t(2 * kEach));
    for (const auto& t : threads) EXPECT_EQ(t, threads.front());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const auto& o : order) {
        ASSERT_EQ(o.size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(o[size_t(i)], i);
    }
}

}  // namespace
