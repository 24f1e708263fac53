// Persistence: the traces of the recent frames drawn behind the live one, as a phosphor keeps
// them. With a duration (0.5 s, 2 s) each pixel is as strong as the last frame that lit it is
// recent, and gone once older than the duration; kept for ever, each pixel is as strong as it is
// lit often (on a log scale, against the most lit one), so a rare glitch stays in sight. A
// calibre change starts it again: the old traces are in other units. Off, nothing is kept or drawn.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QImage>

#include "instrument/instrument.h"

namespace display {

inline constexpr int64_t kPersistForever = -1;
// The choices of the menu, in nanoseconds; 0 stands for none.
inline constexpr std::array<int64_t, 4> kPersistenceChoices{0, 500'000'000, 2'000'000'000, kPersistForever};

class TracePersistence {
public:
    // 0: off, kPersistForever, or a duration; starts again.
    void SetDuration(int64_t ns);
    int64_t Duration() const { return durationNs_; }
    bool On() const { return durationNs_ != 0; }
    // Forgets every trace.
    void Restart();

    // Ages what is kept to `nowNs`, then adds the trace of `count` columns drawn as the time view
    // draws it (column i at row 256 - int(v[i]), a line from each to the next) when `add`. A trace
    // of other calibres than the ones held starts again.
    void Update(int64_t nowNs, const double* v, int count, bool add, int timeIndex, int voltIndex);
    // Paints what is kept into the picture (its top-left pixel the screen's), over whatever is
    // there; pixels nothing lit are left alone.
    void Paint(QImage& picture) const;

    // 0 for a pixel nothing lit (or whose light has gone); the larger, the stronger (tests).
    int Strength(int x, int y) const;
    static constexpr int kWidth = kScreenWidth;
    static constexpr int kHeight = kPictureHeight;

private:
    void Age(int64_t nowNs);
    template <bool kForever>
    void AddAs(const double* v, int count);

    int64_t durationNs_ = 0;
    // With a duration: 255 as a pixel is lit, down to 0 over the duration. For ever: the
    // logarithm of its hits (what is painted).
    std::vector<uint8_t> level_;
    // For ever: the frames that lit each pixel (up to 65535).
    std::vector<uint16_t> hits_;
    uint16_t mostHits_ = 0;
    // Each row's eight-column words that may be lit, a bit each (63 of them): none lit elsewhere.
    std::array<uint64_t, kHeight> litWords_{};
    // The colour of each level, for the strongest level there is (Paint's cache).
    mutable std::array<uint32_t, 256> shades_{};
    mutable int shadesFor_ = -1;
    int64_t agedNs_ = 0;     // when the levels were last aged
    int64_t ageCarryNs_ = 0; // the time since then not yet worth a level
    int timeIndex_ = -1, voltIndex_ = -1;
};

}  // namespace display
