// The pyramid against a plain scan of the counts: every stretch, at the ends of the levels and
// across them, gives the same (min, max); the levels take no more bytes than the counts.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "review/minmax_pyramid.h"

using review::TMinMax;
using review::TMinMaxPyramid;

namespace {

TMinMax Scan(const std::vector<uint8_t>& v, size_t first, size_t last) {
    TMinMax r;
    for (size_t i = first; i < std::min(last, v.size()); ++i) r.Add(v[i]);
    return r;
}

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // A slow swing with some noise: stretches have a min and max of their own.
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(100 + (i / 37) % 50 + rng() % 20);
    return v;
}

}  // namespace

TEST(MinMaxPyramid, EveryStretchOfShortRunsMatchesAScan) {
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 64u, 100u}) {
        const auto v = Noise(n, unsigned(n));
        const TMinMaxPyramid p(v);
        for (size_t a = 0; a <= n; ++a)
            for (size_t b = a; b <= n + 2; ++b) {
                const TMinMax want = Scan(v, a, b), got = p.Range(a, b);
                ASSERT_EQ(got.Empty(), want.Empty()) << n << " [" << a << ", " << b << ")";
                if (!want.Empty()) {
                    ASSERT_EQ(got.Min, want.Min) << n << " [" << a << ", " << b << ")";
                    ASSERT_EQ(got.Max, want.Max) << n << " [" << a << ", " << b << ")";
                }
            }
    }
}

TEST(MinMaxPyramid, ZoomsAndOffsetsOfALongRunMatchAScan) {
    const size_t n = 1'000'003;
    auto v = Noise(n, 7);
    // One-sample glitches, up and down, at odd places.
    v[123'457] = 255;
    v[999'999] = 0;
    v[4] = 3;
    const TMinMaxPyramid p(v);
    // The columns a screen of 500 would ask at each zoom, from a few starting points.
    const struct {
        size_t Zoom, First;
    } cases[] = {{1, 0}, {2, 1}, {3, 5}, {4, 123'400}, {7, 999'000}, {64, 3}, {1000, 999},
                 {2000, 0}, {2001, 17}, {4096, 123'456}, {65536, 1}, {1'000'003, 0}};
    for (const auto& c : cases)
        for (size_t col = 0; col < 500; ++col) {
            const size_t a = c.First + col * c.Zoom, b = a + c.Zoom;
            if (a >= n) break;
            const TMinMax want = Scan(v, a, b), got = p.Range(a, b);
            ASSERT_EQ(got.Min, want.Min) << "zoom " << c.Zoom << " from " << c.First << " column " << col;
            ASSERT_EQ(got.Max, want.Max) << "zoom " << c.Zoom << " from " << c.First << " column " << col;
        }
    EXPECT_EQ(p.Range(0, n).Max, 255);
    EXPECT_EQ(p.Range(0, n).Min, 0);
}

TEST(MinMaxPyramid, TakesNoMoreBytesThanTheCounts) {
    for (size_t n : {4u, 5u, 1000u, 4096u, 6'700'000u}) {
        const std::vector<uint8_t> v(n, 128);
        EXPECT_LE(TMinMaxPyramid(v).Bytes(), n) << n;
    }
}

TEST(SumIndex, EveryStretchsSumsAsAPlainScan) {
    std::vector<uint8_t> counts(3 * 4096 + 777);
    uint32_t x = 12345;
    for (auto& c : counts) c = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const review::TSumIndex index{std::span<const uint8_t>(counts)};
    const size_t cuts[] = {0, 1, 4095, 4096, 4097, 8191, 8192, 10'000, 12'288, counts.size() - 1, counts.size()};
    for (size_t a : cuts)
        for (size_t b : cuts) {
            uint64_t sum = 0, squares = 0;
            for (size_t i = a; i < b; ++i) {
                sum += counts[i];
                squares += uint64_t(counts[i]) * counts[i];
            }
            const auto r = index.Range(a, b);
            EXPECT_EQ(r.Sum, sum) << a << ".." << b;
            EXPECT_EQ(r.Squares, squares) << a << ".." << b;
        }
}
