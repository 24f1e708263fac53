// The one clock that times blocks and samples: CLOCK_MONOTONIC, never set back, shared by every
// process of the machine (the simulator stamps its record with the same clock).
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

inline int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace platform
