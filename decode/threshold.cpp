/*
 * Turns 8-bit samples into a 0/1 channel: AutoThreshold derives a level and a band from the
 * extremes, and ToLogic runs a two-state comparator over them.
 */
#include "decode/threshold.h"

#include <algorithm>

namespace decode {

TThreshold AutoThreshold(std::span<const uint8_t> counts) {
    if (counts.empty()) return {};
    const auto [lo, hi] = std::minmax_element(counts.begin(), counts.end());
    const double swing = double(*hi) - double(*lo);
    // Extremes of 28 and 228 swing by 200: level 128, half-width 40. A flat trace still gets 0.5.
    return {(double(*lo) + double(*hi)) / 2, std::max(0.5, swing / 5)};
}

void ToLogic(std::span<const uint8_t> counts, const TThreshold& threshold, std::vector<uint8_t>* out) {
    out->resize(counts.size());
    if (counts.empty()) return;
    const double high = threshold.Level + threshold.Half;
    const double low = threshold.Level - threshold.Half;
    uint8_t state = double(counts[0]) >= threshold.Level ? 1 : 0;
    uint8_t* o = out->data();
    for (size_t i = 0; i < counts.size(); ++i) {
        const double c = counts[i];
        if (c >= high) state = 1;
        else if (c <= low) state = 0;
        o[i] = state;
    }
}

}  // namespace decode
