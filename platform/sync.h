// Event and mutex objects with the wait semantics the whole program is built on:
// auto- and manual-reset events, owned recursive mutexes, wait for any (lowest index
// wins, only the winner is taken) and wait for all (taken together, atomically).
// Waiting threads sleep on a futex of their own or in poll(), and are woken after the
// signalling thread has let go of the lock; nothing spins.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

struct Waiter;
class WakeList;

class Waitable {
public:
    Waitable() = default;
    Waitable(const Waitable&) = delete;
    Waitable& operator=(const Waitable&) = delete;
    virtual ~Waitable();

protected:
    friend struct WaitAccess;
    // Both run under the sync layer's lock.
    virtual bool AvailableTo(std::thread::id who) const = 0;
    virtual void TakeBy(std::thread::id who) = 0;
    // Under the lock: notes the threads waiting here, to be woken once the lock is let go.
    void CollectWaiters(WakeList& wake) const;

private:
    struct Registered {
        std::shared_ptr<Waiter> Who;
        bool ViaFd;  // sleeps in poll() rather than on its futex
    };
    std::vector<Registered> waiters_;
};

class Event final : public Waitable {
public:
    enum class Reset { Auto, Manual };
    explicit Event(Reset reset = Reset::Auto);
    void Set();
    void ResetNow();
    bool IsManualReset() const { return manual_; }
    bool IsSet() const;  // for tests and diagnostics only

protected:
    bool AvailableTo(std::thread::id) const override { return signalled_; }
    void TakeBy(std::thread::id) override;

private:
    const bool manual_;
    bool signalled_ = false;
};

// Owned by one thread at a time; the owner may take it again (counted).
class Mutex final : public Waitable {
public:
    Mutex() = default;
    // False when the calling thread does not own it.
    bool Release();
    bool OwnedByCaller() const;

protected:
    bool AvailableTo(std::thread::id who) const override;
    void TakeBy(std::thread::id who) override;

private:
    std::thread::id owner_{};
    unsigned count_ = 0;
};

// Wait for any: returns the index of the object taken (the lowest signalled one),
// kWaitTimeout, or kWaitFailed for an empty or oversized list.
// Wait for all: returns 0 once every object was available at one moment and all were taken.
uint32_t WaitForMultiple(std::span<Waitable* const> objects, bool waitAll, uint32_t timeoutMs);
uint32_t WaitForMultiple(std::initializer_list<Waitable*> objects, bool waitAll, uint32_t timeoutMs);
uint32_t WaitForSingle(Waitable& object, uint32_t timeoutMs);
// Wait for any, until a moment of the steady clock rather than for a number of milliseconds:
// for waits that must end on time to the microsecond. kWaitTimeout once it has passed.
uint32_t WaitForAnyUntil(std::span<Waitable* const> objects, std::chrono::steady_clock::time_point deadline);

// Wait for any of the objects, or for a file descriptor to become ready for `pollEvents`.
// Objects come first: when one is available it is taken and its index returned even if the
// descriptor is ready too. Returns objects.size() when the descriptor is ready (or reports an
// error or hang-up), kWaitTimeout, or kWaitFailed when poll() itself fails.
uint32_t WaitForObjectsOrFd(std::span<Waitable* const> objects, int fd, short pollEvents,
                            uint32_t timeoutMs);

}  // namespace platform
