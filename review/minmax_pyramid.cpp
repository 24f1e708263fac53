#include "review/minmax_pyramid.h"

#include <algorithm>

namespace review {

TMinMaxPyramid::TMinMaxPyramid(std::span<const uint8_t> counts) : counts_(counts) {
    const size_t first = counts.size() >> kFirstLevelShift;
    if (first == 0) return;
    std::vector<TMinMax> level(first);
    for (size_t b = 0; b < first; ++b) {
        const uint8_t* p = counts.data() + (b << kFirstLevelShift);
        const auto [lo, hi] = std::minmax({p[0], p[1], p[2], p[3]});
        level[b] = {lo, hi};
    }
    levels_.push_back(std::move(level));
    while (levels_.back().size() >= 2) {
        const std::vector<TMinMax>& below = levels_.back();
        std::vector<TMinMax> up(below.size() / 2);
        for (size_t b = 0; b < up.size(); ++b) {
            up[b] = below[2 * b];
            up[b].Add(below[2 * b + 1]);
        }
        levels_.push_back(std::move(up));
    }
}

size_t TMinMaxPyramid::Bytes() const {
    size_t bytes = 0;
    for (const auto& level : levels_) bytes += level.size() * sizeof(TMinMax);
    return bytes;
}

TMinMax TMinMaxPyramid::Range(size_t first, size_t last) const {
    TMinMax r;
    last = std::min(last, counts_.size());
    if (first >= last) return r;
    // The counts up to the first whole block of 4, and after the last one.
    constexpr size_t kBlock = size_t(1) << kFirstLevelShift;
    size_t a = (first + kBlock - 1) / kBlock, b = last / kBlock;  // whole first-level blocks [a, b)
    if (a >= b) {
        for (size_t i = first; i < last; ++i) r.Add(counts_[i]);
        return r;
    }
    for (size_t i = first; i < a * kBlock; ++i) r.Add(counts_[i]);
    for (size_t i = b * kBlock; i < last; ++i) r.Add(counts_[i]);
    // Climb: at each level take the odd block at either end, then go up with what is left.
    for (size_t k = 0; a < b; ++k) {
        const std::vector<TMinMax>& level = levels_[k];
        if (a & 1) r.Add(level[a++]);
        if (b & 1) r.Add(level[--b]);
        a >>= 1;
        b >>= 1;
        if (k + 1 == levels_.size()) break;
    }
    return r;
}

}  // namespace review
