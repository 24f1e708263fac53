// The ring every block goes through: items in order, each reader at its own pace, a reader that
// falls behind told exactly how many it lost, and a torn item never handed out.
#include "platform/broadcast_ring.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using platform::BroadcastRing;
using platform::Event;

namespace {

// Every byte of the item is a function of its number, so a torn copy (half of one item, half
// of another) cannot pass Consistent().
struct Item {
    uint64_t Number;
    std::array<uint8_t, 600> Bytes;
};

Item Make(uint64_t n) {
    Item it{};
    it.Number = n;
    for (size_t i = 0; i < it.Bytes.size(); ++i) it.Bytes[i] = static_cast<uint8_t>(n * 31 + i);
    return it;
}

bool Consistent(const Item& it) {
    for (size_t i = 0; i < it.Bytes.size(); ++i)
        if (it.Bytes[i] != static_cast<uint8_t>(it.Number * 31 + i)) return false;
    return true;
}

using Ring = BroadcastRing<Item>;

}  // namespace

TEST(BroadcastRing, AReaderTakesEveryItemInOrderFromItsAttachOn) {
    Ring ring(8);
    ring.Publish(Make(100));  // before the reader: not its own
    auto r = ring.Attach();
    ASSERT_TRUE(r.Attached());
    for (uint64_t n = 1; n <= 5; ++n) EXPECT_EQ(ring.Publish(Make(100 + n)), n);
    Item got{};
    for (uint64_t n = 1; n <= 5; ++n) {
        const auto t = r.TryTake(got);
        ASSERT_TRUE(t.Got);
        EXPECT_EQ(t.Number, n);
        EXPECT_EQ(t.Lost, 0u);
        EXPECT_EQ(got.Number, 100 + n);
        EXPECT_TRUE(Consistent(got));
    }
    EXPECT_FALSE(r.TryTake(got).Got);
    EXPECT_EQ(r.LostTotal(), 0u);
}

TEST(BroadcastRing, EachReaderLosesOnlyWhatItLetBeOverwrittenAndIsToldHowMany) {
    struct Case {
        const char* name;
        int published;
        uint64_t lost;
    } cases[] = {
        {"exactly full", 8, 0},
        {"one over", 9, 1},
        {"three rounds and a bit", 27, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ring ring(8);
        auto keeping = ring.Attach();
        auto lagging = ring.Attach();
        Item got{};
        for (int n = 0; n < c.published; ++n) {
            ring.Publish(Make(n));
            ASSERT_TRUE(keeping.TryTake(got).Got);  // takes each at once: never loses
            EXPECT_EQ(got.Number, static_cast<uint64_t>(n));
        }
        EXPECT_EQ(lagging.Behind(), static_cast<uint64_t>(c.published));
        auto t = lagging.TryTake(got);
        ASSERT_TRUE(t.Got);
        EXPECT_EQ(t.Lost, c.lost) << "reported with the first item after the gap";
        EXPECT_EQ(got.Number, c.lost) << "the oldest item still kept comes next";
        for (uint64_t n = c.lost + 1; n < static_cast<uint64_t>(c.published); ++n) {
            t = lagging.TryTake(got);
            ASSERT_TRUE(t.Got);
            EXPECT_EQ(t.Lost, 0u);
            EXPECT_EQ(got.Number, n);
        }
        EXPECT_FALSE(lagging.TryTake(got).Got);
        EXPECT_EQ(lagging.LostTotal(), c.lost);
        EXPECT_EQ(keeping.LostTotal(), 0u);
    }
}

TEST(BroadcastRing, APublishOfAPrefixCarriesThatPrefix) {
    BroadcastRing<std::array<uint8_t, 64>> ring(4);
    auto r = ring.Attach();
    std::array<uint8_t, 64> a{}, got{};
    a.fill(7);
    ring.Publish(a);
    a.fill(9);
    ring.Publish(a, 10);  // bytes 0..9 new; the slot beyond is the ring's business
    ASSERT_TRUE(r.TryTake(got).Got);
    EXPECT_EQ(got[63], 7);
    ASSERT_TRUE(r.TryTake(got).Got);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(got[i], 9) << i;
}

TEST(BroadcastRing, ReaderSeatsAreLimitedAndFreedByADetach) {
    Ring ring(4);
    std::vector<Ring::Reader> readers;
    for (int i = 0; i < Ring::kMaxReaders; ++i) {
        readers.push_back(ring.Attach());
        ASSERT_TRUE(readers.back().Attached());
    }
    EXPECT_FALSE(ring.Attach().Attached());
    readers.pop_back();
    EXPECT_TRUE(ring.Attach().Attached());
}

TEST(BroadcastRing, ASleepingReaderWakesForAnItemForItsStopAndAtItsTimeLimit) {
    Ring ring(4);
    auto r = ring.Attach();
    Event stop(Event::Reset::Manual);
    EXPECT_EQ(r.WaitForItem(&stop, 0), Ring::Wake::TimedOut);
    EXPECT_EQ(r.WaitForItem(nullptr, 1), Ring::Wake::TimedOut);

    std::thread producer([&] { ring.Publish(Make(1)); });
    EXPECT_EQ(r.WaitForItem(&stop, platform::kInfinite), Ring::Wake::Item) << "woken by the publish";
    producer.join();
    Item got{};
    ASSERT_TRUE(r.TryTake(got).Got);

    std::thread stopper([&] { stop.Set(); });
    EXPECT_EQ(r.WaitForItem(&stop, platform::kInfinite), Ring::Wake::Stopped);
    stopper.join();
}

// A nudge wakes a reader asleep and is not lost on one about to sleep; it is told once, and a
// reader attached after it never hears of it.
TEST(BroadcastRing, ANudgeEndsEachReadersNextWaitOnce) {
    Ring ring(4);
    auto early = ring.Attach();
    Event stop(Event::Reset::Manual);
    std::thread producer([&] { ring.Nudge(); });
    EXPECT_EQ(early.WaitForItem(&stop, platform::kInfinite), Ring::Wake::Nudged);
    producer.join();
    EXPECT_EQ(early.WaitForItem(&stop, 0), Ring::Wake::TimedOut) << "told once";

    ring.Nudge();  // before the reader sleeps
    auto late = ring.Attach();
    EXPECT_EQ(early.WaitForItem(&stop, platform::kInfinite), Ring::Wake::Nudged);
    EXPECT_EQ(late.WaitForItem(&stop, 0), Ring::Wake::TimedOut) << "attached after the nudge";

    ring.Nudge();
    ring.Publish(Make(1));
    EXPECT_EQ(early.WaitForItem(&stop, platform::kInfinite), Ring::Wake::Item) << "an item first";
    Item got{};
    ASSERT_TRUE(early.TryTake(got).Got);
    EXPECT_EQ(early.WaitForItem(&stop, platform::kInfinite), Ring::Wake::Nudged);
}

// Run under ThreadSanitizer too (scripts/test-sanitizers): the copies in and out of a slot the
// producer is rewriting are the ring's whole difficulty.
TEST(BroadcastRing, ConcurrentReadersGetWholeItemsInOrderAndAccountForEveryOne) {
    constexpr uint64_t kItems = 50000;
    Ring ring(16);  // small, so that the slow reader is overtaken again and again
    Event stop(Event::Reset::Manual);
    Event go(Event::Reset::Manual);  // the slow reader starts once the ring has gone round many times
    std::atomic<bool> torn{false}, disorder{false};
    struct Tally {
        uint64_t got = 0, lost = 0;
    };
    // `slowness`: extra work per item, so the two readers go at different paces.
    auto read = [&](Ring::Reader r, int slowness) {
        Tally t;
        uint64_t last = 0;
        bool first = true;
        Item it{};
        volatile uint64_t sink = 0;
        for (;;) {
            const auto k = r.TryTake(it);
            t.lost += k.Lost;
            if (k.Got) {
                ++t.got;
                if (!Consistent(it) || it.Number != k.Number) torn = true;
                if (!first && k.Number <= last) disorder = true;
                if (!first && k.Number != last + 1 + k.Lost) disorder = true;
                first = false;
                last = k.Number;
                for (int i = 0; i < slowness; ++i) sink = sink + it.Bytes[i % it.Bytes.size()];
                if (k.Number + 1 == kItems) break;
                continue;
            }
            if (ring.Published() == kItems && r.Behind() == 0) break;
            if (r.WaitForItem(&stop, platform::kInfinite) == Ring::Wake::Stopped) break;
        }
        return t;
    };
    Tally fast, slow;
    std::thread a([&, r = ring.Attach()]() mutable { fast = read(std::move(r), 0); });
    std::thread b([&, r = ring.Attach()]() mutable {
        platform::WaitForSingle(go, platform::kInfinite);
        slow = read(std::move(r), 2000);
    });
    for (uint64_t n = 0; n < kItems; ++n) {
        ring.Publish(Make(n));
        if (n == 1000) go.Set();
    }
    a.join();
    b.join();
    EXPECT_FALSE(torn.load());
    EXPECT_FALSE(disorder.load());
    EXPECT_EQ(fast.got + fast.lost, kItems);
    EXPECT_EQ(slow.got + slow.lost, kItems);
    EXPECT_GE(slow.lost, 1000u - 16u) << "the slow reader started late";
}
