// The running average of the last N frames of the fast calibres, each taken as the 500 columns
// the screen shows from its own trigger point, so that the frames line up on the trigger.
// Sums are kept in whole counts: the mean of a column is exact (sum / frames), and adding a frame
// and dropping the oldest cost one pass over 500 columns.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "instrument/instrument.h"

namespace display {

inline constexpr int kAveragedColumns = kScreenWidth;
// The choices of the menu; 0 stands for no averaging.
inline constexpr std::array<int, 3> kAverageChoices{4, 16, 64};

// Whether frames of this time calibre can be averaged: only whole blocks of 1024 samples are
// frames of their own; the slow calibres roll one sample at a time.
bool CanAverage(int timeIndex);

class FrameAverage {
public:
    // Averages over the last `frames` (0 or 1: none) and starts again.
    void SetFrames(int frames);
    int Frames() const { return frames_; }
    bool On() const { return frames_ > 1; }
    // Forgets every frame added.
    void Restart();

    // Adds the 500 shown columns of a frame taken at the calibres (time, volt). Frames of other
    // calibres than the ones held start the average again: they are not in the same units.
    void Add(std::span<const uint8_t, kAveragedColumns> shown, int timeIndex, int voltIndex);

    // Frames in the average now: up to Frames(), fewer just after a start.
    int Count() const { return count_; }
    bool Holds(int timeIndex, int voltIndex) const {
        return count_ > 0 && timeIndex == timeIndex_ && voltIndex == voltIndex_;
    }
    // The mean of each column, in counts (fractional); meaningful when Count() > 0.
    std::span<const double, kAveragedColumns> Columns() const { return mean_; }

private:
    int frames_ = 0;
    std::vector<uint8_t> ring_;  // frames_ rows of kAveragedColumns counts, the oldest at next_
    std::array<int32_t, kAveragedColumns> sums_{};
    std::array<double, kAveragedColumns> mean_{};
    int count_ = 0;
    int next_ = 0;
    int timeIndex_ = -1, voltIndex_ = -1;
};

}  // namespace display
