// A recording read back into memory: its unbroken runs of samples, one calibre pair and no gap
// inside each. A count is one byte, as the board sent it; volts = (count - 128) × VoltsPerCount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace interchange {

struct TRecordedRun {
    int TimeIndex = -1;           // the time calibre it was taken at; -1 when the file does not say
    int VoltIndex = -1;           // likewise the volt calibre
    double SecondsPerSample = 0;  // the spacing of its samples (measured at the rolling calibres)
    double VoltsPerCount = 0;
    double StartSeconds = 0;      // time of its first sample, from the recording's start
    std::vector<uint8_t> Counts;
    std::vector<size_t> BlockStarts;  // where each recorded block starts in Counts (ascending)
    // The time of each block's first sample, from the recording's start, beside BlockStarts.
    // At the fast calibres blocks follow one another with time between them (the board's
    // turnaround), which these keep; empty: the samples follow each other without a break,
    // at SecondsPerSample from StartSeconds (a sigrok session's, a WAV's).
    std::vector<double> BlockSeconds;
};

// The most samples a recording read back may hold, whatever its file says: 100 M (2.8 hours at
// "0.5 ms"). Reading a sigrok session takes five bytes a sample at most (its volts, then their
// counts), 500 MB; a recording's counts one byte each.
inline constexpr size_t kMostSamples = 100'000'000;

struct TRecording {
    std::string Path;
    std::vector<TRecordedRun> Runs;  // in time order; between two runs lies a gap or a change
};

}  // namespace interchange
