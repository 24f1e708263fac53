#include "display/fft.h"

#include <immintrin.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

// Every product and sum of the transform is rounded on its own: no fused multiply-add.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Tables are kept for transforms up to this size; larger ones build theirs per call.
constexpr int kLogTableMax = 10;
constexpr int kTableMax = 1 << kLogTableMax;

void BitReverseInto(int* values, int count, int* scratch) {
    if (count <= 1) return;
    const int half = count / 2;
    for (int i = 0; i < half; ++i) {
        scratch[i] = values[2 * i];
        scratch[half + i] = values[2 * i + 1];
    }
    for (int i = 0; i < count; ++i) values[i] = scratch[i];
    BitReverseInto(values, half, scratch);
    BitReverseInto(values + half, half, scratch);
}

void FillBitReversed(int* index, int n) {
    for (int i = 0; i < n; ++i) index[i] = i;
    BitReverseOrder(index, n);
}

// Twiddles of the span c: w0 = (1, 0), w(j+1) = w(j) * (cos d, sin d), d = 2 pi / c. Every
// group of a span restarts the same running product, so the sequence is computed once and
// shared. Kept as (re, re) in `wr` and (-im, im) in `wi`, c doubles each, for the vector
// butterflies: re*b + (-im, im)*swap(b) is, double for double, (re*br - im*bi, re*bi + im*br).
void FillTwiddles(double* wr, double* wi, int c) {
    const double d = kTwoPi / c;
    const double rr = std::cos(d), ri = std::sin(d);
    double re = 1.0, im = 0.0;
    for (int j = 0; j < c / 2; ++j) {
        wr[2 * j] = wr[2 * j + 1] = re;
        wi[2 * j] = -im;
        wi[2 * j + 1] = im;
        const double nr = re * rr - im * ri;
        const double ni = re * ri + im * rr;
        re = nr;
        im = ni;
    }
}

// Bit-reversal tables of every size up to kTableMax and the twiddles of every span up to it,
// built once (they depend on nothing but the size).
struct Tables {
    std::vector<int> Reverse;  // size n at offset n - 1
    std::vector<double> Wr, Wi;  // span c at offset c - 2
    Tables() : Reverse(2 * kTableMax - 1), Wr(2 * kTableMax - 2), Wi(2 * kTableMax - 2) {
        for (int n = 1; n <= kTableMax; n *= 2) FillBitReversed(&Reverse[n - 1], n);
        for (int c = 2; c <= kTableMax; c *= 2) FillTwiddles(&Wr[c - 2], &Wi[c - 2], c);
    }
};

const Tables& SharedTables() {
    static const Tables t;
    return t;
}

// Butterflies: t = w * b; (u, b) := (u + t, u - t). Neither target below enables FMA and
// contraction is off, so every product and sum is rounded on its own, as written.
inline __m128d Twiddled(__m128d wr, __m128d wi, __m128d b) {
    return _mm_add_pd(_mm_mul_pd(wr, b), _mm_mul_pd(wi, _mm_shuffle_pd(b, b, 1)));
}

// The reordered input and the first span (whose one twiddle is (1, 0)) in one pass. The
// permutation is its own inverse, so out[k] takes samples[index[k]], with imaginary part 0.
void FirstSpan(const double* samples, const int* index, int n, double* out, const double* wr, const double* wi) {
    const __m128d w1 = _mm_loadu_pd(wr), w2 = _mm_loadu_pd(wi);
    for (int k = 0; k < n; k += 2) {
        const __m128d u = _mm_set_sd(samples[index[k]]);
        const __m128d t = Twiddled(w1, w2, _mm_set_sd(samples[index[k + 1]]));
        _mm_storeu_pd(out + 2 * k, _mm_add_pd(u, t));
        _mm_storeu_pd(out + 2 * k + 2, _mm_sub_pd(u, t));
    }
}

// A butterfly on two registers: (u, b) := (u + w * b, u - w * b).
inline void Butterfly(__m128d& u, __m128d& b, __m128d wr, __m128d wi) {
    const __m128d t = Twiddled(wr, wi, b);
    b = _mm_sub_pd(u, t);
    u = _mm_add_pd(u, t);
}

// The reordered input and the spans 2, 4 and 8 in one pass, eight elements at a time held in
// registers (n >= 8). Element g + k takes samples[index[g + k]], as in FirstSpan.
void FirstThreeSpans(const double* samples, const int* index, int n, double* out, const Tables& t) {
    const double *wr = t.Wr.data(), *wi = t.Wi.data();  // spans 2, 4, 8 at offsets 0, 2, 6
    const __m128d r2 = _mm_loadu_pd(wr), i2 = _mm_loadu_pd(wi);
    const __m128d r40 = _mm_loadu_pd(wr + 2), i40 = _mm_loadu_pd(wi + 2);
    const __m128d r41 = _mm_loadu_pd(wr + 4), i41 = _mm_loadu_pd(wi + 4);
    for (int g = 0; g < n; g += 8) {
        __m128d a0 = _mm_set_sd(samples[index[g]]), a1 = _mm_set_sd(samples[index[g + 1]]);
        __m128d a2 = _mm_set_sd(samples[index[g + 2]]), a3 = _mm_set_sd(samples[index[g + 3]]);
        __m128d a4 = _mm_set_sd(samples[index[g + 4]]), a5 = _mm_set_sd(samples[index[g + 5]]);
        __m128d a6 = _mm_set_sd(samples[index[g + 6]]), a7 = _mm_set_sd(samples[index[g + 7]]);
        Butterfly(a0, a1, r2, i2);
        Butterfly(a2, a3, r2, i2);
        Butterfly(a4, a5, r2, i2);
        Butterfly(a6, a7, r2, i2);
        Butterfly(a0, a2, r40, i40);
        Butterfly(a1, a3, r41, i41);
        Butterfly(a4, a6, r40, i40);
        Butterfly(a5, a7, r41, i41);
        Butterfly(a0, a4, _mm_loadu_pd(wr + 6), _mm_loadu_pd(wi + 6));
        Butterfly(a1, a5, _mm_loadu_pd(wr + 8), _mm_loadu_pd(wi + 8));
        Butterfly(a2, a6, _mm_loadu_pd(wr + 10), _mm_loadu_pd(wi + 10));
        Butterfly(a3, a7, _mm_loadu_pd(wr + 12), _mm_loadu_pd(wi + 12));
        double* o = out + 2 * g;
        _mm_storeu_pd(o, a0);
        _mm_storeu_pd(o + 2, a1);
        _mm_storeu_pd(o + 4, a2);
        _mm_storeu_pd(o + 6, a3);
        _mm_storeu_pd(o + 8, a4);
        _mm_storeu_pd(o + 10, a5);
        _mm_storeu_pd(o + 12, a6);
        _mm_storeu_pd(o + 14, a7);
    }
}

void SpanSse2(double* out, int n, int c, const double* wr, const double* wi) {
    for (int g = 0; g < n; g += c) {
        double* lo = out + 2 * g;
        double* hi = lo + c;
        for (int j = 0; j < c; j += 2) {
            const __m128d u = _mm_loadu_pd(lo + j);
            const __m128d t = Twiddled(_mm_loadu_pd(wr + j), _mm_loadu_pd(wi + j), _mm_loadu_pd(hi + j));
            _mm_storeu_pd(lo + j, _mm_add_pd(u, t));
            _mm_storeu_pd(hi + j, _mm_sub_pd(u, t));
        }
    }
}

__attribute__((target("avx"))) inline __m256d TwiddledAvx(__m256d wr, __m256d wi, __m256d b) {
    return _mm256_add_pd(_mm256_mul_pd(wr, b), _mm256_mul_pd(wi, _mm256_permute_pd(b, 0x5)));
}

__attribute__((target("avx"))) inline void ButterflyAvx(__m256d& u, __m256d& b, __m256d wr, __m256d wi) {
    const __m256d t = TwiddledAvx(wr, wi, b);
    b = _mm256_sub_pd(u, t);
    u = _mm256_add_pd(u, t);
}

__attribute__((target("avx"))) inline __m256d BothHalves(const double* p) {
    return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p));
}

// Element k of the blocks at ix and ix + 8, imaginary parts 0.
__attribute__((target("avx"))) inline __m256d Pair(const double* samples, const int* ix, int k) {
    return _mm256_setr_pd(samples[ix[k]], 0.0, samples[ix[k + 8]], 0.0);
}

// Stores register x's halves at lo and hi, and y's beside them.
__attribute__((target("avx"))) inline void StoreSplit(double* lo, double* hi, __m256d x, __m256d y) {
    _mm256_storeu_pd(lo, _mm256_permute2f128_pd(x, y, 0x20));
    _mm256_storeu_pd(hi, _mm256_permute2f128_pd(x, y, 0x31));
}

// FirstThreeSpans for two blocks of eight at once (n >= 16): register k holds element k of
// block g in its low half and element k of block g + 8 in its high half.
__attribute__((target("avx"))) void FirstThreeSpansAvx(const double* samples, const int* index, int n, double* out,
                                                       const double* wr, const double* wi) {
    const __m256d r2 = BothHalves(wr), i2 = BothHalves(wi);
    const __m256d r40 = BothHalves(wr + 2), i40 = BothHalves(wi + 2), r41 = BothHalves(wr + 4), i41 = BothHalves(wi + 4);
    const __m256d r80 = BothHalves(wr + 6), i80 = BothHalves(wi + 6), r81 = BothHalves(wr + 8), i81 = BothHalves(wi + 8);
    const __m256d r82 = BothHalves(wr + 10), i82 = BothHalves(wi + 10), r83 = BothHalves(wr + 12),
                  i83 = BothHalves(wi + 12);
    for (int g = 0; g < n; g += 16) {
        const int* ix = index + g;
        // Named registers rather than an array, which the compiler would keep on the stack.
        __m256d a0 = Pair(samples, ix, 0), a1 = Pair(samples, ix, 1), a2 = Pair(samples, ix, 2);
        __m256d a3 = Pair(samples, ix, 3), a4 = Pair(samples, ix, 4), a5 = Pair(samples, ix, 5);
        __m256d a6 = Pair(samples, ix, 6), a7 = Pair(samples, ix, 7);
        ButterflyAvx(a0, a1, r2, i2);
        ButterflyAvx(a2, a3, r2, i2);
        ButterflyAvx(a4, a5, r2, i2);
        ButterflyAvx(a6, a7, r2, i2);
        ButterflyAvx(a0, a2, r40, i40);
        ButterflyAvx(a1, a3, r41, i41);
        ButterflyAvx(a4, a6, r40, i40);
        ButterflyAvx(a5, a7, r41, i41);
        ButterflyAvx(a0, a4, r80, i80);
        ButterflyAvx(a1, a5, r81, i81);
        ButterflyAvx(a2, a6, r82, i82);
        ButterflyAvx(a3, a7, r83, i83);
        double* lo = out + 2 * g;
        StoreSplit(lo, lo + 16, a0, a1);
        StoreSplit(lo + 4, lo + 20, a2, a3);
        StoreSplit(lo + 8, lo + 24, a4, a5);
        StoreSplit(lo + 12, lo + 28, a6, a7);
    }
}

// The final scaling, when the last span is folded in: bin 0 by 1 / n, the others by 2 / n.
// Scaling in the register gives the same doubles as scaling what was stored.
struct Scaling {
    double ByWhole, ByHalf;
};

// The last span (c = n, one group, n >= 4), two butterflies at a time, scaled.
__attribute__((target("avx"))) void LastSpanAvx(double* out, int n, const double* wr, const double* wi, Scaling k) {
    const __m256d first = _mm256_setr_pd(k.ByWhole, k.ByWhole, k.ByHalf, k.ByHalf), rest = _mm256_set1_pd(k.ByHalf);
    double* hi = out + n;
    for (int j = 0; j < n; j += 4) {
        const __m256d u = _mm256_loadu_pd(out + j);
        const __m256d t = TwiddledAvx(_mm256_loadu_pd(wr + j), _mm256_loadu_pd(wi + j), _mm256_loadu_pd(hi + j));
        _mm256_storeu_pd(out + j, _mm256_mul_pd(_mm256_add_pd(u, t), j == 0 ? first : rest));
        _mm256_storeu_pd(hi + j, _mm256_mul_pd(_mm256_sub_pd(u, t), rest));
    }
}

// The spans c and 2c in one pass: the four elements that the two spans combine stay in
// registers between them. Each butterfly is the one the span-by-span order computes.
template <bool Scale>
__attribute__((target("avx"))) void TwoSpansAvx(double* out, int n, int c, const double* wr1, const double* wi1,
                                                const double* wr2, const double* wi2, Scaling k) {
    const __m256d first = _mm256_setr_pd(k.ByWhole, k.ByWhole, k.ByHalf, k.ByHalf), rest = _mm256_set1_pd(k.ByHalf);
    for (int g = 0; g < n; g += 2 * c) {
        for (int j = 0; j < c; j += 4) {  // j counts doubles: elements j / 2 and j / 2 + 1
            double* p0 = out + 2 * g + j;
            double *p1 = p0 + c, *p2 = p0 + 2 * c, *p3 = p0 + 3 * c;
            const __m256d w1r = _mm256_loadu_pd(wr1 + j), w1i = _mm256_loadu_pd(wi1 + j);
            const __m256d a0 = _mm256_loadu_pd(p0), a1 = _mm256_loadu_pd(p1);
            const __m256d a2 = _mm256_loadu_pd(p2), a3 = _mm256_loadu_pd(p3);
            __m256d t = TwiddledAvx(w1r, w1i, a1);
            const __m256d b0 = _mm256_add_pd(a0, t), b1 = _mm256_sub_pd(a0, t);
            t = TwiddledAvx(w1r, w1i, a3);
            const __m256d b2 = _mm256_add_pd(a2, t), b3 = _mm256_sub_pd(a2, t);
            t = TwiddledAvx(_mm256_loadu_pd(wr2 + j), _mm256_loadu_pd(wi2 + j), b2);
            __m256d c0 = _mm256_add_pd(b0, t), c2 = _mm256_sub_pd(b0, t);
            t = TwiddledAvx(_mm256_loadu_pd(wr2 + j + c), _mm256_loadu_pd(wi2 + j + c), b3);
            __m256d c1 = _mm256_add_pd(b1, t), c3 = _mm256_sub_pd(b1, t);
            if constexpr (Scale) {
                c0 = _mm256_mul_pd(c0, g == 0 && j == 0 ? first : rest);
                c1 = _mm256_mul_pd(c1, rest);
                c2 = _mm256_mul_pd(c2, rest);
                c3 = _mm256_mul_pd(c3, rest);
            }
            _mm256_storeu_pd(p0, c0);
            _mm256_storeu_pd(p1, c1);
            _mm256_storeu_pd(p2, c2);
            _mm256_storeu_pd(p3, c3);
        }
    }
}

std::atomic<bool> avxAllowed{true};

bool HaveAvx() {
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    return avx && avxAllowed.load(std::memory_order_relaxed);
}

// Twiddles of a span: from the shared tables, or built for this call when the span is larger.
class TwiddleSource {
public:
    explicit TwiddleSource(const Tables& t) : t_(t) {}
    // `slot` 0 or 1: two spans may be needed at once.
    std::pair<const double*, const double*> Get(int c, int slot) {
        if (c <= kTableMax) return {&t_.Wr[c - 2], &t_.Wi[c - 2]};
        own_[slot][0].resize(c);
        own_[slot][1].resize(c);
        FillTwiddles(own_[slot][0].data(), own_[slot][1].data(), c);
        return {own_[slot][0].data(), own_[slot][1].data()};
    }

private:
    const Tables& t_;
    std::vector<double> own_[2][2];
};

}  // namespace

void display::AllowAvxTransform(bool allow) { avxAllowed = allow; }

void BitReverseOrder(int* values, int count) {
    if (count <= 1) return;
    std::vector<int> scratch(count);
    BitReverseInto(values, count, scratch.data());
}

void ComputeFFT(const double* samples, int n, double* out) {
    if (n == 1) {
        out[0] = samples[0] / 1;
        out[1] = 0.0;
        return;
    }
    const Tables& t = SharedTables();
    std::vector<int> ownIndex;
    const int* index;
    if (n <= kTableMax) {
        index = &t.Reverse[n - 1];
    } else {
        ownIndex.resize(n);
        FillBitReversed(ownIndex.data(), n);
        index = ownIndex.data();
    }
    // n and n / 2 are powers of two, so multiplying by their exact reciprocals gives the very
    // quotients (both are the one rounding of the same exact value), without the divisions.
    const Scaling k{1.0 / n, 2.0 / n};
    int c = 4;  // the first span still to do
    const bool avx = HaveAvx();
    if (avx && n >= 16) {
        FirstThreeSpansAvx(samples, index, n, out, t.Wr.data(), t.Wi.data());
        c = 16;
    } else if (n >= 8) {
        FirstThreeSpans(samples, index, n, out, t);
        c = 16;
    } else {
        FirstSpan(samples, index, n, out, &t.Wr[0], &t.Wi[0]);
    }
    TwiddleSource w(t);
    if (avx) {
        for (; 2 * c < n; c *= 4) {
            const auto [r1, i1] = w.Get(c, 0);
            const auto [r2, i2] = w.Get(2 * c, 1);
            TwoSpansAvx<false>(out, n, c, r1, i1, r2, i2, k);
        }
        if (2 * c == n) {
            const auto [r1, i1] = w.Get(c, 0);
            const auto [r2, i2] = w.Get(2 * c, 1);
            TwoSpansAvx<true>(out, n, c, r1, i1, r2, i2, k);
            return;
        }
        if (c == n) {
            const auto [r, i] = w.Get(c, 0);
            LastSpanAvx(out, n, r, i, k);
            return;
        }
    } else {
        for (; c <= n; c *= 2) {
            const auto [r, i] = w.Get(c, 0);
            SpanSse2(out, n, c, r, i);
        }
    }
    _mm_storeu_pd(out, _mm_mul_pd(_mm_loadu_pd(out), _mm_set1_pd(k.ByWhole)));
    for (int i = 2; i < 2 * n; i += 2) _mm_storeu_pd(out + i, _mm_mul_pd(_mm_loadu_pd(out + i), _mm_set1_pd(k.ByHalf)));
}
