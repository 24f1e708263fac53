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

// Paints the levels of one row's lit words (a bit each in `words`) through `shades` into `out`,
// leaving the picture's pixel where the level is 0: a word wholly lit is written without reading
// the picture, one partly lit without a branch a pixel, one faded out skipped.
void PaintRow(const uint8_t* levels, uint64_t words, uint32_t* out, const uint32_t* shades) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    constexpr int kWidth = TracePersistence::kWidth;
    while (words) {
        const int x = std::countr_zero(words) * 8;
        words &= words - 1;
        if (x + 8 > kWidth) {  // the last, short word
            for (int k = x; k < kWidth; ++k)
                if (levels[k]) out[k] = shades[levels[k]];
            continue;
        }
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
}

}  // namespace

void TracePersistence::SetDuration(int64_t ns) {
    durationNs_ = ns;
    Restart();
}

void TracePersistence::Restart() {
    level_.clear();
    hits_.clear();
    if (durationNs_ == kPersistForever) hits_.assign(kPixels, 0);
    if (durationNs_ != 0) level_.assign(kPixels, 0);
    litWords_.fill(0);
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
        litWords_.fill(0);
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

// Rows y0 .. y0 + sy * (n - 1), lowest first; Lo > Hi: none.
struct Rows {
    int Lo = 1, Hi = 0;
    bool Empty() const { return Lo > Hi; }
};
Rows RunOf(int y0, int sy, int n) {
    const int end = y0 + sy * (n - 1);
    return n > 0 ? Rows{std::min(y0, end), std::max(y0, end)} : Rows{};
}

// The screen's line from column x to column x + 1 (rows y0 to y1, its end point left out) lights
// two vertical runs: the first half of the rows, rounded up, in column x, the rest in column x + 1,
// as the line drawing's minor axis follows the rounded ideal line; a step of at most one row
// lights (x, y0) alone.
Rows FirstRun(int y0, int y1) {
    const int dy = std::abs(y1 - y0);
    return dy <= 1 ? Rows{y0, y0} : RunOf(y0, y1 < y0 ? -1 : 1, (dy + 1) / 2);
}
Rows SecondRun(int y0, int y1) {
    const int dy = std::abs(y1 - y0), sy = y1 < y0 ? -1 : 1;
    return dy <= 1 ? Rows{} : RunOf(y0 + sy * ((dy + 1) / 2), sy, dy - (dy + 1) / 2);
}

template <bool kForever>
void TracePersistence::AddAs(const double* v, int count) {
    const auto light = [this](int x, Rows r) {
        r.Lo = std::max(r.Lo, 0);
        r.Hi = std::min(r.Hi, kHeight - 1);
        for (int y = r.Lo; y <= r.Hi; ++y) {
            litWords_[size_t(y)] |= uint64_t(1) << (x >> 3);
            const size_t i = size_t(y) * kWidth + size_t(x);
            if constexpr (kForever) {
                if (hits_[i] == UINT16_MAX) continue;
                mostHits_ = std::max<uint16_t>(mostHits_, ++hits_[i]);
                level_[i] = uint8_t(std::min(LogHits(hits_[i]), 255));
            } else {
                level_[i] = 255;
            }
        }
    };
    std::array<int, kWidth> rows;
    const int n = std::min(count, kWidth);
    for (int i = 0; i < n; ++i) rows[size_t(i)] = 256 - int(v[i]);
    // A column's pixels come from the line arriving at it and the one leaving it, which share
    // rows either side of a peak: each pixel is lit once a trace, so that a trace counts once.
    for (int x = 0; x < n; ++x) {
        const Rows in = x > 0 ? SecondRun(rows[size_t(x - 1)], rows[size_t(x)]) : Rows{};
        const Rows out = x + 1 < n ? FirstRun(rows[size_t(x)], rows[size_t(x + 1)])
                                   : n == 1 ? Rows{rows[0], rows[0]} : Rows{};  // a lone sample is its own point
        if (in.Empty() || out.Empty()) {
            light(x, in.Empty() ? out : in);
        } else if (in.Lo <= out.Hi + 1 && out.Lo <= in.Hi + 1) {
            light(x, Rows{std::min(in.Lo, out.Lo), std::max(in.Hi, out.Hi)});
        } else {
            light(x, in);
            light(x, out);
        }
    }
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
    // the most lit pixel's. The shades are worked out again only when that changes.
    const int most = durationNs_ > 0 ? 255 : std::min(LogHits(std::max<unsigned>(mostHits_, 1)), 255);
    if (most != shadesFor_) {
        for (int l = 0; l < 256; ++l) shades_[size_t(l)] = Shade(std::min(1.0, double(l) / most));
        shadesFor_ = most;
    }
    for (int y = 0; y < rows; ++y) {
        PaintRow(level_.data() + size_t(y) * kWidth, litWords_[size_t(y)], bits + size_t(y) * stride, shades_.data());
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
