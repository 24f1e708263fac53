// The smallest and largest count of any stretch of a run, at once: a pyramid of (min, max) byte
// pairs over the counts, each level over blocks twice as long as the one below it. The first
// level covers blocks of 4 counts, so that all the levels together take at most as many bytes as
// the counts themselves (n/2 + n/4 + ... <= n); what lies below 4 counts is read from the counts.
// A column of the screen at any zoom is then a few look-ups, never a scan of its samples: a
// one-sample glitch in an hour stays in the (min, max) of its column.
//
// Built once, then read only: any thread may read it at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace review {

struct TMinMax {
    uint8_t Min = 255;
    uint8_t Max = 0;
    bool Empty() const { return Min > Max; }
    void Add(uint8_t v) {
        if (v < Min) Min = v;
        if (v > Max) Max = v;
    }
    void Add(TMinMax o) {
        if (o.Min < Min) Min = o.Min;
        if (o.Max > Max) Max = o.Max;
    }
};

class TMinMaxPyramid {
public:
    TMinMaxPyramid() = default;
    // `counts` must outlive the pyramid and stay as they are.
    explicit TMinMaxPyramid(std::span<const uint8_t> counts);

    // Min and max of counts[first, last); Empty() when the range is.
    TMinMax Range(size_t first, size_t last) const;
    size_t Size() const { return counts_.size(); }
    // Bytes the levels take (the counts are not counted).
    size_t Bytes() const;

    static constexpr int kFirstLevelShift = 2;  // the first level's blocks: 4 counts

private:
    std::span<const uint8_t> counts_;
    // levels_[k]: blocks of 1 << (k + kFirstLevelShift) counts, whole ones only.
    std::vector<std::vector<TMinMax>> levels_;
};

// The sum and the sum of squares of any stretch of a run's counts, exactly, from sums kept every
// 4096 counts (16 bytes each) and at most twice that many counts read at the ends: the mean and
// RMS of an hour shown on one screen without a pass over it.
class TSumIndex {
public:
    TSumIndex() = default;
    // `counts` must outlive the index and stay as they are.
    explicit TSumIndex(std::span<const uint8_t> counts);
    struct TSums {
        uint64_t Sum = 0, Squares = 0;
    };
    TSums Range(size_t first, size_t last) const;  // of counts[first, last)

    static constexpr int kChunkShift = 12;

private:
    std::span<const uint8_t> counts_;
    std::vector<TSums> before_;  // before_[k]: of counts[0, k << kChunkShift)
};

}  // namespace review
