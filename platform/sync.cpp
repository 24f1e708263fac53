#include "platform/sync.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// One lock for every object: a handful of threads and a few dozen objects never contend
// enough to need more, and it makes wait-for-all trivially atomic.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}

using Clock = std::chrono::steady_clock;

timespec Remaining(Clock::time_point deadline) {
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

// What a waiting thread sleeps on. Each thread has one for its whole life; signallers keep it
// alive while they wake it after letting go of the lock, so a wake never reaches freed memory
// or a closed descriptor. A wake that comes after the wait it was meant for has ended only
// makes the thread's next wait look once more.
struct Waiter {
    std::atomic<uint32_t> Word{0};  // 1: woken
    int WakeFd = -1;                // eventfd, for waits in poll()

    ~Waiter() {
        if (WakeFd >= 0) close(WakeFd);
    }

    void Wake(bool viaFd) {
        if (viaFd) {
            const uint64_t one = 1;
            ssize_t r = write(WakeFd, &one, sizeof one);
            (void)r;  // a full counter still wakes the poller
            return;
        }
        Word.store(1, std::memory_order_release);
        syscall(SYS_futex, &Word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // Sleeps until woken, or until the deadline when there is one. False when it passed.
    bool Park(bool timed, Clock::time_point deadline) {
        for (;;) {
            if (Word.exchange(0, std::memory_order_acquire) != 0) return true;
            timespec left{};
            if (timed) {
                left = Remaining(deadline);
                if (left.tv_sec == 0 && left.tv_nsec == 0) return false;
            }
            syscall(SYS_futex, &Word, FUTEX_WAIT_PRIVATE, 0, timed ? &left : nullptr, nullptr, 0);
        }
    }

    void DrainFd() const {
        uint64_t v;
        while (read(WakeFd, &v, sizeof v) == sizeof v) {
        }
    }
};

namespace {

const std::shared_ptr<Waiter>& ThisThread() {
    thread_local const std::shared_ptr<Waiter> me = std::make_shared<Waiter>();
    return me;
}

}  // namespace

// The threads to wake once the lock is let go. Five threads wait here at most; more than fit
// are woken under the lock, which is correct, only slower.
class WakeList {
public:
    void Add(const std::shared_ptr<Waiter>& who, bool viaFd) {
        if (n_ < list_.size()) {
            list_[n_++] = {who, viaFd};
        } else {
            who->Wake(viaFd);
        }
    }
    void WakeAll() {
        for (size_t i = 0; i < n_; ++i) list_[i].first->Wake(list_[i].second);
    }

private:
    std::array<std::pair<std::shared_ptr<Waiter>, bool>, 8> list_;
    size_t n_ = 0;
};

struct WaitAccess {
    static bool Available(const Waitable& w, std::thread::id who) { return w.AvailableTo(who); }
    static void Take(Waitable& w, std::thread::id who) { w.TakeBy(who); }
    static void Add(Waitable& w, const std::shared_ptr<Waiter>& who, bool viaFd) {
        w.waiters_.push_back({who, viaFd});
    }
    static void Remove(Waitable& w, const Waiter* who) {
        auto& v = w.waiters_;
        v.erase(std::remove_if(v.begin(), v.end(), [who](const auto& r) { return r.Who.get() == who; }), v.end());
    }
};

Waitable::~Waitable() = default;

void Waitable::CollectWaiters(WakeList& wake) const {
    for (const Registered& r : waiters_) wake.Add(r.Who, r.ViaFd);
}

Event::Event(Reset reset) : manual_(reset == Reset::Manual) {}

void Event::Set() {
    WakeList wake;
    {
        std::lock_guard g(Lock());
        if (signalled_) return;  // signals do not add up
        signalled_ = true;
        CollectWaiters(wake);
    }
    wake.WakeAll();
}

void Event::ResetNow() {
    std::lock_guard g(Lock());
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard g(Lock());
    return signalled_;
}

void Event::TakeBy(std::thread::id) {
    if (!manual_) signalled_ = false;
}

bool Mutex::AvailableTo(std::thread::id who) const {
    return count_ == 0 || owner_ == who;
}

void Mutex::TakeBy(std::thread::id who) {
    owner_ = who;
    ++count_;
}

bool Mutex::Release() {
    WakeList wake;
    {
        std::lock_guard g(Lock());
        if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
        if (--count_ > 0) return true;
        owner_ = std::thread::id{};
        CollectWaiters(wake);
    }
    wake.WakeAll();
    return true;
}

bool Mutex::OwnedByCaller() const {
    std::lock_guard g(Lock());
    return count_ > 0 && owner_ == std::this_thread::get_id();
}

namespace {

constexpr size_t kMaxObjects = 64;

// Under the lock: takes what the wait asks for if it can be had now.
bool TryTake(std::span<Waitable* const> objects, bool waitAll, std::thread::id me, uint32_t& result) {
    if (waitAll) {
        for (Waitable* o : objects)
            if (!WaitAccess::Available(*o, me)) return false;
        for (Waitable* o : objects) WaitAccess::Take(*o, me);
        result = 0;
        return true;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (WaitAccess::Available(*objects[i], me)) {
            WaitAccess::Take(*objects[i], me);
            result = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

// Under the lock for its whole life: the waiting thread is on the objects' lists.
struct Registration {
    std::span<Waitable* const> objects;
    const Waiter* who;
    Registration(std::span<Waitable* const> o, const std::shared_ptr<Waiter>& w, bool viaFd)
        : objects(o), who(w.get()) {
        for (Waitable* x : objects) WaitAccess::Add(*x, w, viaFd);
    }
    ~Registration() {
        for (Waitable* x : objects) WaitAccess::Remove(*x, who);
    }
};

}  // namespace

namespace {

uint32_t WaitUntil(std::span<Waitable* const> objects, bool waitAll, bool timed, Clock::time_point deadline) {
    if (objects.empty() || objects.size() > kMaxObjects) return kWaitFailed;
    const auto me = std::this_thread::get_id();
    std::unique_lock g(Lock());
    uint32_t result;
    if (TryTake(objects, waitAll, me, result)) return result;
    if (timed && Clock::now() >= deadline) return kWaitTimeout;

    const std::shared_ptr<Waiter>& self = ThisThread();
    Registration reg(objects, self, false);
    for (;;) {
        g.unlock();
        const bool woken = self->Park(timed, deadline);
        g.lock();
        if (TryTake(objects, waitAll, me, result)) return result;
        if (!woken) return kWaitTimeout;
    }
}

}  // namespace

uint32_t WaitForMultiple(std::span<Waitable* const> objects, bool waitAll, uint32_t timeoutMs) {
    const bool timed = timeoutMs != kInfinite;
    return WaitUntil(objects, waitAll, timed, Clock::now() + std::chrono::milliseconds(timed ? timeoutMs : 0));
}

uint32_t WaitForAnyUntil(std::span<Waitable* const> objects, Clock::time_point deadline) {
    return WaitUntil(objects, false, true, deadline);
}

uint32_t WaitForMultiple(std::initializer_list<Waitable*> objects, bool waitAll, uint32_t timeoutMs) {
    return WaitForMultiple(std::span<Waitable* const>(objects.begin(), objects.size()), waitAll,
                           timeoutMs);
}

uint32_t WaitForSingle(Waitable& object, uint32_t timeoutMs) {
    Waitable* one[] = {&object};
    return WaitForMultiple(one, false, timeoutMs);
}

uint32_t WaitForObjectsOrFd(std::span<Waitable* const> objects, int fd, short pollEvents,
                            uint32_t timeoutMs) {
    if (objects.size() > kMaxObjects) return kWaitFailed;
    const auto me = std::this_thread::get_id();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::shared_ptr<Waiter>& self = ThisThread();
    if (self->WakeFd < 0) self->WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (self->WakeFd < 0) return kWaitFailed;
    const auto fdIndex = static_cast<uint32_t>(objects.size());

    std::unique_lock g(Lock());
    Registration reg(objects, self, true);
    for (;;) {
        uint32_t result;
        if (TryTake(objects, false, me, result)) return result;
        g.unlock();

        int waitMs = -1;
        if (timeoutMs != kInfinite) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd pfds[2] = {{fd, pollEvents, 0}, {self->WakeFd, POLLIN, 0}};
        const int n = poll(pfds, 2, waitMs);
        const int pollErrno = errno;
        self->DrainFd();

        g.lock();
        if (TryTake(objects, false, me, result)) return result;
        if (n < 0) {
            if (pollErrno == EINTR) continue;
            return kWaitFailed;
        }
        if (pfds[0].revents != 0) return fdIndex;
        if (n == 0 && timeoutMs != kInfinite && Clock::now() >= deadline) return kWaitTimeout;
        // Woken for an object that someone else took first: wait on.
    }
}

}  // namespace platform
