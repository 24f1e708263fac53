#include "platform/sync.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tv {

namespace {

// One lock for every object: a handful of threads and a few dozen objects never contend
// enough to need more, and it makes wait-for-all trivially atomic.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}

using Clock = std::chrono::steady_clock;

// An eventfd per thread, used to break out of poll() when an object is signalled.
class ThreadWakeFd {
public:
    ThreadWakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ThreadWakeFd() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }
    void Drain() const {
        uint64_t v;
        while (read(fd_, &v, sizeof v) == sizeof v) {
        }
    }

private:
    int fd_;
};

ThreadWakeFd& WakeFd() {
    thread_local ThreadWakeFd fd;
    return fd;
}

}  // namespace

struct Waiter {
    std::condition_variable cv;
    int wakeFd = -1;  // >= 0: wake by writing to this eventfd instead of the condition variable
    bool woken = false;

    void Wake() {
        woken = true;
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            ssize_t r = write(wakeFd, &one, sizeof one);
            (void)r;  // a full counter still wakes the poller
        } else {
            cv.notify_one();
        }
    }
};

struct WaitAccess {
    static bool Available(const Waitable& w, std::thread::id who) { return w.AvailableTo(who); }
    static void Take(Waitable& w, std::thread::id who) { w.TakeBy(who); }
    static void Add(Waitable& w, Waiter* waiter) { w.waiters_.push_back(waiter); }
    static void Remove(Waitable& w, Waiter* waiter) {
        auto& v = w.waiters_;
        v.erase(std::remove(v.begin(), v.end(), waiter), v.end());
    }
};

Waitable::~Waitable() = default;

void Waitable::WakeWaitersLocked() {
    for (Waiter* w : waiters_) w->Wake();
}

Event::Event(Reset reset) : manual_(reset == Reset::Manual) {}

void Event::Set() {
    std::lock_guard g(Lock());
    if (signalled_) return;  // signals do not add up
    signalled_ = true;
    WakeWaitersLocked();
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
    std::lock_guard g(Lock());
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
        owner_ = std::thread::id{};
        WakeWaitersLocked();
    }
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

struct Registration {
    std::span<Waitable* const> objects;
    Waiter* waiter;
    Registration(std::span<Waitable* const> o, Waiter* w) : objects(o), waiter(w) {
        for (Waitable* x : objects) WaitAccess::Add(*x, waiter);
    }
    ~Registration() {
        for (Waitable* x : objects) WaitAccess::Remove(*x, waiter);
    }
};

}  // namespace

uint32_t WaitForMultiple(std::span<Waitable* const> objects, bool waitAll, uint32_t timeoutMs) {
    if (objects.empty() || objects.size() > kMaxObjects) return kWaitFailed;
    const auto me = std::this_thread::get_id();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock g(Lock());
    uint32_t result;
    if (TryTake(objects, waitAll, me, result)) return result;
    if (timeoutMs == 0) return kWaitTimeout;

    Waiter waiter;
    Registration reg(objects, &waiter);
    for (;;) {
        if (timeoutMs == kInfinite) {
            waiter.cv.wait(g, [&] { return waiter.woken; });
        } else if (!waiter.cv.wait_until(g, deadline, [&] { return waiter.woken; })) {
            return TryTake(objects, waitAll, me, result) ? result : kWaitTimeout;
        }
        waiter.woken = false;
        if (TryTake(objects, waitAll, me, result)) return result;
    }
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
    ThreadWakeFd& wake = WakeFd();
    if (wake.fd() < 0) return kWaitFailed;
    const auto fdIndex = static_cast<uint32_t>(objects.size());

    Waiter waiter;
    waiter.wakeFd = wake.fd();
    std::unique_lock g(Lock());
    Registration reg(objects, &waiter);
    for (;;) {
        uint32_t result;
        if (TryTake(objects, false, me, result)) return result;
        waiter.woken = false;
        g.unlock();

        int waitMs = -1;
        if (timeoutMs != kInfinite) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = static_cast<int>(std::max<long long>(0, left));
        }
        pollfd pfds[2] = {{fd, pollEvents, 0}, {wake.fd(), POLLIN, 0}};
        int n = poll(pfds, 2, waitMs);
        const int pollErrno = errno;
        wake.Drain();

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

}  // namespace tv
