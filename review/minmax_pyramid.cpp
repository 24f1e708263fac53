/*
 * Builds two indexes over a run's counts in their constructors and answers range queries from
 * them. Both split a query alike: whole blocks come from the index, the ragged ends from the
 * counts. The pyramid climbs levels because extremes merge but cannot be subtracted; the sums need
 * one level, since the difference of two prefixes gives the stretch between.
 */
#include "review/minmax_pyramid.h"

#include <algorithm>

namespace review {

TMinMaxPyramid::TMinMaxPyramid(std::span<const uint8_t> counts) : counts_(counts) {
    const size_t first = counts.size() >> kFirstLevelShift;
    // Under 4 counts levels_ stays empty; Range() then finds no whole block and never indexes it.
    if (first == 0) return;
    std::vector<TMinMax> level(first);
    for (size_t b = 0; b < first; ++b) {
        const uint8_t* p = counts.data() + (b << kFirstLevelShift);
        const auto [lo, hi] = std::minmax({p[0], p[1], p[2], p[3]});
        level[b] = {lo, hi};
    }
    levels_.push_back(std::move(level));
    // An odd last block gets no parent: 7 blocks give 3 above, and Range() takes the seventh at
    // its own level.
    while (levels_.back().size() >= 2) {
        const std::vector<TMinMax>& below = levels_.back();
        std::vector<TMinMax> up(below.size() / 2);
        for (size_t b = 0; b < up.size(); ++b) {
            up[b] = below[2 * b];
            up[b].Add(below[2 * b + 1]);
        }
        // Only after the last use of `below`: growing levels_ may move what it refers to.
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
    // For [5, 7) a = 2 and b = 1: the end loops below would read outside the range.
    if (a >= b) {
        for (size_t i = first; i < last; ++i) r.Add(counts_[i]);
        return r;
    }
    for (size_t i = first; i < a * kBlock; ++i) r.Add(counts_[i]);
    for (size_t i = b * kBlock; i < last; ++i) r.Add(counts_[i]);
    // Climb: at each level take the odd block at either end, then go up with what is left.
    for (size_t k = 0; a < b; ++k) {
        const std::vector<TMinMax>& level = levels_[k];
        // An odd `a` is the right half of a parent that starts before the range. Blocks [1, 3) are
        // both taken here, leaving a = b = 1.
        if (a & 1) r.Add(level[a++]);
        if (b & 1) r.Add(level[--b]);
        a >>= 1;
        b >>= 1;
        if (k + 1 == levels_.size()) break;
    }
    return r;
}

TSumIndex::TSumIndex(std::span<const uint8_t> counts) : counts_(counts) {
    const size_t chunks = counts.size() >> kChunkShift;
    // The extra entry, before_[0], stays zero, so a stretch from chunk 0 needs no special case.
    before_.resize(chunks + 1);
    TSums s;
    for (size_t k = 0; k < chunks; ++k) {
        const uint8_t* p = counts.data() + (k << kChunkShift);
        uint64_t sum = 0, squares = 0;
        for (size_t i = 0; i < (size_t(1) << kChunkShift); ++i) {
            sum += p[i];
            squares += uint64_t(p[i]) * p[i];
        }
        s.Sum += sum;
        s.Squares += squares;
        before_[k + 1] = s;
    }
}

TSumIndex::TSums TSumIndex::Range(size_t first, size_t last) const {
    TSums r;
    last = std::min(last, counts_.size());
    if (first >= last) return r;
    const auto add = [&](size_t a, size_t b) {
        for (size_t i = a; i < b; ++i) {
            r.Sum += counts_[i];
            r.Squares += uint64_t(counts_[i]) * counts_[i];
        }
    };
    constexpr size_t kChunk = size_t(1) << kChunkShift;
    const size_t a = (first + kChunk - 1) / kChunk, b = last / kChunk;  // whole chunks [a, b)
    if (a >= b) {
        add(first, last);
        return r;
    }
    add(first, a * kChunk);
    add(b * kChunk, last);
    // With a = 1 and b = 3 this leaves chunks 1 and 2, counts 4096 to 12287.
    r.Sum += before_[b].Sum - before_[a].Sum;
    r.Squares += before_[b].Squares - before_[a].Squares;
    return r;
}

}  // namespace review
