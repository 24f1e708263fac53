/*
 * Keeps a moving mean for each screen column: a new frame overwrites the oldest row of a ring, and
 * the integer sums change by the difference, so no rounding error builds up.
 */
#include "display/frame_average.h"

#include <algorithm>

namespace display {

bool CanAverage(int timeIndex) {
    return timeIndex >= 0 && timeIndex < kTimeCalibreCount &&
           kTimeCalibres[size_t(timeIndex)].BlockLength == kScreenSamples;
}

void FrameAverage::SetFrames(int frames) {
    frames_ = frames > 1 ? frames : 0;
    ring_.assign(size_t(frames_) * kAveragedColumns, 0);
    Restart();
}

void FrameAverage::Restart() {
    sums_.fill(0);
    mean_.fill(0.0);
    count_ = 0;
    next_ = 0;
    timeIndex_ = voltIndex_ = -1;
}

void FrameAverage::Add(std::span<const uint8_t, kAveragedColumns> shown, int timeIndex, int voltIndex) {
    if (!On()) return;
    if (count_ > 0 && (timeIndex != timeIndex_ || voltIndex != voltIndex_)) Restart();
    timeIndex_ = timeIndex;
    voltIndex_ = voltIndex;
    uint8_t* slot = ring_.data() + size_t(next_) * kAveragedColumns;
    // Once the ring is full, next_ is the oldest row, whose counts must leave the sums before they
    // are overwritten: with 4 frames, the fifth replaces row 0.
    const bool full = count_ == frames_;
    for (int x = 0; x < kAveragedColumns; ++x) {
        if (full) sums_[size_t(x)] -= slot[x];
        slot[x] = shown[size_t(x)];
        sums_[size_t(x)] += slot[x];
    }
    if (!full) ++count_;
    next_ = (next_ + 1) % frames_;
    for (int x = 0; x < kAveragedColumns; ++x) mean_[size_t(x)] = double(sums_[size_t(x)]) / count_;
}

}  // namespace display
