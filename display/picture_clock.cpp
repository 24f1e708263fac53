/*
 * Paces pictures by the steady clock: a sleep waits on the stop object until the deadline, and
 * returns true only when that wait ends by timing out.
 */
#include "display/picture_clock.h"

#include "platform/sync.h"

namespace display {

namespace {

class TSteadyClock final : public TPictureClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    bool SleepUntil(TimePoint when, platform::Waitable& stop) override {
        platform::Waitable* objects[] = {&stop};
        return platform::WaitForAnyUntil(objects, when) == platform::kWaitTimeout;
    }
};

}  // namespace

TPictureClock& SteadyPictureClock() {
    static TSteadyClock clock;
    return clock;
}

}  // namespace display
