#include "display/persistence.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/pen.h"

namespace display {

namespace {

constexpr size_t kPixels = size_t(TracePersistence::kWidth) * TracePersistence::kHeight;

// Paler than the trace's blue (0, 128, 255) even at its strongest, so the live trace stands out;
// the faintest is still told from the white background.
constexpr int kStrongest[3] = {90, 160, 255};
constexpr double kFaintest = 0.15;

uint32_t Shade(double strength) {
    const double a = kFaintest + (1.0 - kFaintest) * strength;
    const auto mix = [a](int full) { return int(255.0 + (full - 255.0) * a + 0.5); };
    return 0xFF000000u | uint32_t(mix(kStrongest[0])) << 16 | uint32_t(mix(kStrongest[1])) << 8 | uint32_t(mix(kStrongest[2]));
}

// A logarithm of a count of hits with four bits of mantissa: 1 for one hit, 16 more for each
// doubling.
int LogHits(unsigned hits) {
    const int whole = std::bit_width(hits | 1u) - 1;
    return whole * 16 + int(((hits << 4) >> whole) & 15u) + 1;
}

// Paints the levels of one row's columns [from, to) through `shades` into `out`, leaving the
// picture's pixel where the level is 0. Eight levels are read at once: unlit ones are skipped
// whole (most of the screen is never lit), wholly lit ones written without reading the picture.
void PaintRow(const uint8_t* levels, int from, int to, uint32_t* out, const uint32_t* shades) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    int x = from & ~7;
    for (; x + 8 <= to; x += 8) {
        uint64_t word;
        std::memcpy(&word, levels + x, sizeof word);
        if (word == 0) continue;
        if (((word - kOnes) & ~word & kHighs) == 0) {  // no zero level among the eight
            for (int k = 0; k < 8; ++k) out[x + k] = shades[levels[x + k]];
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            const uint32_t keep = uint32_t(levels[x + k] == 0) - 1u;  // all ones where lit
            out[x + k] = (shades[levels[x + k]] & keep) | (out[x + k] & ~keep);
        }
    }
    for (; x < to; ++x)
        if (levels[x]) out[x] = shades[levels[x]];
}

}  // namespace

void TracePersistence::SetDuration(int64_t ns) {
    durationNs_ = ns;
    Restart();
}

void TracePersistence::Restart() {
    level_.clear();
    hits_.clear();
    stamp_.clear();
    trace_ = 0;
    if (durationNs_ == kPersistForever) {
        hits_.assign(kPixels, 0);
        stamp_.assign(kPixels, 0);
    }
    if (durationNs_ != 0) level_.assign(kPixels, 0);
    spans_.fill(Span{});
    mostHits_ = 0;
    agedNs_ = 0;
    ageCarryNs_ = 0;
    timeIndex_ = voltIndex_ = -1;
}

void TracePersistence::Age(int64_t nowNs) {
    if (durationNs_ <= 0) return;
    if (agedNs_ == 0 || nowNs < agedNs_) {
        agedNs_ = nowNs;
        return;
    }
    const int64_t elapsed = nowNs - agedNs_ + ageCarryNs_;
    agedNs_ = nowNs;
    if (elapsed >= durationNs_) {
        std::fill(level_.begin(), level_.end(), uint8_t(0));
        spans_.fill(Span{});
        ageCarryNs_ = 0;
        return;
    }
    // 255 levels over the duration; what is not yet worth a level waits for the next picture.
    const int64_t steps = elapsed * 255 / durationNs_;
    ageCarryNs_ = elapsed - steps * durationNs_ / 255;
    if (steps == 0) return;
    const auto s = uint8_t(steps);
    for (uint8_t& l : level_) l = l > s ? uint8_t(l - s) : uint8_t(0);
}

// The pixels the screen's line from column x to column x + 1 lights (its end point left out): a
// step of one column is two vertical runs, the first half of the rows (rounded up) in the first
// column and the rest in the second, as the line drawing's minor axis follows the rounded ideal
// line. `run(x, y, step, count)` is given each run.
template <typename Run>
void ColumnStep(int x, int y0, int y1, Run run) {
    const int dy = std::abs(y1 - y0), sy = y1 < y0 ? -1 : 1;
    if (dy <= 1) return run(x, y0, sy, 1);
    const int first = (dy + 1) / 2;
    run(x, y0, sy, first);
    run(x + 1, y0 + sy * first, sy, dy - first);
}

template <bool kForever>
void TracePersistence::AddAs(const double* v, int count) {
    const auto light = [this](int x, int y, int sy, int n) {
        if (unsigned(x) >= unsigned(kWidth)) return;
        // Clipped to the rows kept.
        int from = y, to = y + sy * (n - 1);
        if (from > to) std::swap(from, to);
        from = std::max(from, 0);
        to = std::min(to, kHeight - 1);
        for (int r = from; r <= to; ++r) {
            Span& lit = spans_[size_t(r)];
            lit.From = std::min(lit.From, x);
            lit.To = std::max(lit.To, x + 1);
            const size_t i = size_t(r) * kWidth + size_t(x);
            if constexpr (kForever) {
                // A trace counts once in a pixel, however many of its lines pass there (the two
                // either side of a peak share pixels of its column).
                if (stamp_[i] == trace_) continue;
                stamp_[i] = trace_;
                if (hits_[i] == UINT16_MAX) continue;
                mostHits_ = std::max<uint16_t>(mostHits_, ++hits_[i]);
                level_[i] = uint8_t(std::min(LogHits(hits_[i]), 255));
            } else {
                level_[i] = 255;
            }
        }
    };
    if constexpr (kForever) {
        if (++trace_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0u);
            trace_ = 1;
        }
    }
    std::array<int, kWidth> rows;
    for (int i = 0; i < count; ++i) rows[size_t(i)] = 256 - int(v[i]);
    if (count == 1) light(0, rows[0], 1, 1);
    for (int i = 1; i < count; ++i) ColumnStep(i - 1, rows[size_t(i - 1)], rows[size_t(i)], light);
}

void TracePersistence::Update(int64_t nowNs, const double* v, int count, bool add, int timeIndex, int voltIndex) {
    if (!On()) return;
    if (timeIndex != timeIndex_ || voltIndex != voltIndex_) {
        Restart();
        timeIndex_ = timeIndex;
        voltIndex_ = voltIndex;
    }
    Age(nowNs);
    if (add && count > 0) {
        if (durationNs_ == kPersistForever)
            AddAs<true>(v, count);
        else
            AddAs<false>(v, count);
    }
}

void TracePersistence::Paint(QImage& picture) const {
    if (!On()) return;
    auto* bits = reinterpret_cast<uint32_t*>(picture.bits());
    const size_t stride = size_t(picture.bytesPerLine() / 4);
    const int rows = std::min(kHeight, picture.height());
    if (picture.width() < kWidth) return;
    // With a duration the level is the strength; for ever it is the logarithm of the hits, against
    // the most lit pixel's.
    const int most = durationNs_ > 0 ? 255 : std::min(LogHits(std::max<unsigned>(mostHits_, 1)), 255);
    std::array<uint32_t, 256> shades;
    for (int l = 0; l < 256; ++l) shades[size_t(l)] = Shade(std::min(1.0, double(l) / most));
    for (int y = 0; y < rows; ++y) {
        const Span& lit = spans_[size_t(y)];
        if (lit.From < lit.To) PaintRow(level_.data() + size_t(y) * kWidth, lit.From, lit.To, bits + size_t(y) * stride, shades.data());
    }
}

int TracePersistence::Strength(int x, int y) const {
    if (unsigned(x) >= unsigned(kWidth) || unsigned(y) >= unsigned(kHeight)) return 0;
    const size_t i = size_t(y) * kWidth + size_t(x);
    if (!hits_.empty()) return hits_[i];
    if (!level_.empty()) return level_[i];
    return 0;
}

}  // namespace display
