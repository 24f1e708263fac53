// The clock the display thread paces its pictures by: the steady clock in the program, a
// clock of their own in tests, which then decide when a period has passed.
#pragma once

#include <chrono>

namespace platform {
class Waitable;
}

namespace display {

class TPictureClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~TPictureClock() = default;
    virtual TimePoint Now() = 0;
    // Sleeps until `when`; false when `stop` came first.
    virtual bool SleepUntil(TimePoint when, platform::Waitable& stop) = 0;
};

TPictureClock& SteadyPictureClock();

}  // namespace display
