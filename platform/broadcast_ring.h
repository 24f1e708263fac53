// A ring of fixed capacity with one producer and several readers, each at its own pace.
// The producer never waits for a reader: it overwrites the oldest item. A reader that falls
// behind loses the items overwritten before it got to them, and is told how many.
//
// Each slot is a sequence lock: a stamp (the item's number + 1, or 0 while it is rewritten)
// around the item, stored as words of relaxed-cost atomics, so that a reader copying a slot
// the producer rewrites at the same moment sees the stamp change and drops the copy; no data
// race, no lock. A sleeping reader is woken through an event of its own, set by the producer
// only when that reader has said it sleeps. The producer may also wake every reader without an
// item (Nudge): news that is no item, such as its having stopped publishing for now.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

#include "platform/sync.h"

namespace platform {

template <class T>
    requires std::is_trivially_copyable_v<T>
class BroadcastRing {
    static constexpr size_t kWords = (sizeof(T) + 7) / 8;
    struct Slot {
        std::atomic<uint64_t> Stamp{0};  // item number + 1; 0: empty or being rewritten
        std::array<std::atomic<uint64_t>, kWords> Words;
    };
    struct ReaderSlot {
        std::atomic<bool> Used{false};
        std::atomic<bool> Sleeping{false};
        Event Wake{Event::Reset::Auto};
    };

public:
    static constexpr int kMaxReaders = 8;

    // capacity: a power of two, at least 2.
    explicit BroadcastRing(size_t capacity) : mask_(capacity - 1), slots_(std::make_unique<Slot[]>(capacity)) {}
    BroadcastRing(const BroadcastRing&) = delete;
    BroadcastRing& operator=(const BroadcastRing&) = delete;

    size_t Capacity() const { return mask_ + 1; }
    // Items published so far: the number the next one gets.
    uint64_t Published() const { return head_.load(std::memory_order_acquire); }

    // The producer's thread only. Copies the first `bytes` bytes of the item (the rest of
    // the slot keeps whatever it held) and returns its number. Never waits for a reader; the
    // only lock it may take is a sleeping reader's wake-up, for the moment of setting it.
    uint64_t Publish(const T& item, size_t bytes = sizeof(T)) {
        const uint64_t n = head_.load(std::memory_order_relaxed);
        Slot& s = slots_[n & mask_];
        s.Stamp.store(0, std::memory_order_relaxed);
        uint64_t buf[kWords];
        const size_t words = (std::min(bytes, sizeof(T)) + 7) / 8;
        std::memcpy(buf, &item, std::min(bytes, sizeof(T)));
        // Release stores: a reader that sees any of them also sees the stamp's 0.
        for (size_t i = 0; i < words; ++i) s.Words[i].store(buf[i], std::memory_order_release);
        s.Stamp.store(n + 1, std::memory_order_release);
        // Sequentially consistent, against the readers' "sleeping, then look": either the
        // reader sees this item, or this sees the reader asleep.
        head_.store(n + 1, std::memory_order_seq_cst);
        WakeSleepers();
        return n;
    }

    // The producer's thread only. Every reader's next wait ends (Wake::Nudged), whether it sleeps
    // already or is about to.
    void Nudge() {
        nudges_.fetch_add(1, std::memory_order_seq_cst);
        WakeSleepers();
    }

    struct Taken {
        bool Got = false;    // an item was copied out
        uint64_t Lost = 0;   // items overwritten before this reader got them, since its last take
        uint64_t Number = 0; // the item's number, when Got
    };
    enum class Wake { Item, Stopped, TimedOut, Nudged };

    class Reader {
    public:
        Reader() = default;
        Reader(Reader&& o) noexcept { *this = std::move(o); }
        Reader& operator=(Reader&& o) noexcept {
            if (this != &o) {
                Detach();
                ring_ = o.ring_;
                slot_ = o.slot_;
                next_ = o.next_;
                nudges_ = o.nudges_;
                lostTotal_ = o.lostTotal_;
                o.ring_ = nullptr;
                o.slot_ = nullptr;
            }
            return *this;
        }
        ~Reader() { Detach(); }
        bool Attached() const { return ring_ != nullptr; }

        // The next item into *out, without waiting.
        Taken TryTake(T& out) {
            Taken t;
            for (;;) {
                const uint64_t head = ring_->head_.load(std::memory_order_acquire);
                if (next_ == head) break;
                const uint64_t cap = ring_->mask_ + 1;
                if (head - next_ > cap) {
                    t.Lost += head - cap - next_;
                    next_ = head - cap;
                }
                Slot& s = ring_->slots_[next_ & ring_->mask_];
                const uint64_t before = s.Stamp.load(std::memory_order_acquire);
                uint64_t buf[kWords];
                for (size_t i = 0; i < kWords; ++i) buf[i] = s.Words[i].load(std::memory_order_acquire);
                const uint64_t after = s.Stamp.load(std::memory_order_relaxed);
                if (before != next_ + 1 || after != before) {
                    // Being overwritten by a newer item: this one is gone.
                    ++t.Lost;
                    ++next_;
                    continue;
                }
                std::memcpy(static_cast<void*>(&out), buf, sizeof(T));
                t.Got = true;
                t.Number = next_++;
                break;
            }
            lostTotal_ += t.Lost;
            return t;
        }

        // Sleeps until an item is there to take, `stop` (may be null) is signalled, the producer
        // nudges the readers (once since the last wait that said so), or the time limit passes.
        // Takes nothing.
        Wake WaitForItem(Waitable* stop, uint32_t timeoutMs) {
            slot_->Sleeping.store(true, std::memory_order_seq_cst);
            if (ring_->head_.load(std::memory_order_seq_cst) != next_) {
                slot_->Sleeping.store(false);
                return Wake::Item;
            }
            if (TakeNudge()) {
                slot_->Sleeping.store(false);
                return Wake::Nudged;
            }
            Waitable* objects[2] = {stop, &slot_->Wake};
            const bool withStop = stop != nullptr;
            const uint32_t r = WaitForMultiple(std::span<Waitable* const>(objects + (withStop ? 0 : 1),
                                                                         withStop ? 2 : 1),
                                               false, timeoutMs);
            slot_->Sleeping.store(false);
            if (withStop && r == 0) return Wake::Stopped;
            // A wake-up left over from an earlier sleep may end this one early: say what is there.
            if (ring_->head_.load(std::memory_order_acquire) != next_) return Wake::Item;
            return TakeNudge() ? Wake::Nudged : Wake::TimedOut;
        }

        // Items of the ring this reader has not taken yet (lost ones included).
        uint64_t Behind() const { return ring_->head_.load(std::memory_order_acquire) - next_; }
        uint64_t LostTotal() const { return lostTotal_; }
        // The number of the next item this reader will take.
        uint64_t Next() const { return next_; }

    private:
        friend class BroadcastRing;
        bool TakeNudge() {
            const uint64_t n = ring_->nudges_.load(std::memory_order_seq_cst);
            if (n == nudges_) return false;
            nudges_ = n;
            return true;
        }
        void Detach() {
            if (!ring_) return;
            slot_->Sleeping.store(false);
            slot_->Used.store(false, std::memory_order_release);
            ring_ = nullptr;
            slot_ = nullptr;
        }
        BroadcastRing* ring_ = nullptr;
        ReaderSlot* slot_ = nullptr;
        uint64_t next_ = 0;
        uint64_t nudges_ = 0;  // the ring's nudges this reader has been told of
        uint64_t lostTotal_ = 0;
    };

    // A reader that starts with the next item published; not Attached() when kMaxReaders
    // readers are attached already. It must not outlive the ring.
    Reader Attach() {
        Reader r;
        for (ReaderSlot& s : readers_) {
            bool free = false;
            if (s.Used.compare_exchange_strong(free, true)) {
                // A wake-up left from the slot's last reader means nothing to this one.
                WaitForSingle(s.Wake, 0);
                r.ring_ = this;
                r.slot_ = &s;
                r.next_ = head_.load(std::memory_order_acquire);
                r.nudges_ = nudges_.load(std::memory_order_seq_cst);
                break;
            }
        }
        return r;
    }

private:
    // After the news (an item, a nudge) is out: each reader that has said it sleeps is woken once.
    void WakeSleepers() {
        for (ReaderSlot& r : readers_)
            if (r.Sleeping.load(std::memory_order_seq_cst) && r.Sleeping.exchange(false)) r.Wake.Set();
    }

    const uint64_t mask_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<uint64_t> head_{0};
    std::atomic<uint64_t> nudges_{0};
    std::array<ReaderSlot, kMaxReaders> readers_;
};

}  // namespace platform
