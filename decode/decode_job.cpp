/*
 * Cuts a run's counts into segments that are decoded separately, and turns a sample's index in a
 * segment back into a time.
 */
#include "decode/decode_job.h"

#include <algorithm>

namespace decode {

double TSegment::SecondsAt(uint64_t index) const {
    if (SampleSeconds.empty()) return StartSeconds + double(index) * SecondsPerSample;
    if (index < SampleSeconds.size()) return SampleSeconds[index];
    // Past the last sample: on at the mean spacing.
    return SampleSeconds.back() + double(index - (SampleSeconds.size() - 1)) * SecondsPerSample;
}

std::vector<TSegment> SegmentsOfRun(const std::vector<uint8_t>& counts, const std::vector<size_t>& blockStarts,
                                    const std::vector<double>& blockSeconds, double startSeconds,
                                    double secondsPerSample) {
    std::vector<TSegment> segments;
    if (counts.empty()) return segments;
    // Block times count only when there is one for each block; otherwise the run stays whole,
    // timed from startSeconds.
    const bool timed = !blockStarts.empty() && blockSeconds.size() == blockStarts.size();
    // As many blocks as samples means one sample a block, so the block times are the sample times.
    const bool singles = timed && blockStarts.size() == counts.size();
    if (!timed || singles) {
        TSegment& s = segments.emplace_back();
        s.Counts = counts;
        s.StartSeconds = singles ? blockSeconds.front() : startSeconds;
        s.SecondsPerSample = secondsPerSample;
        if (singles) s.SampleSeconds = blockSeconds;
        return segments;
    }
    for (size_t b = 0; b < blockStarts.size(); ++b) {
        const size_t from = blockStarts[b];
        const size_t to = b + 1 < blockStarts.size() ? blockStarts[b + 1] : counts.size();
        // An empty block makes no segment, so a segment's number can be lower than its block's.
        if (to <= from) continue;
        TSegment& s = segments.emplace_back();
        s.Counts.assign(counts.begin() + std::ptrdiff_t(from), counts.begin() + std::ptrdiff_t(to));
        s.StartSeconds = blockSeconds[b];
        s.SecondsPerSample = secondsPerSample;
    }
    return segments;
}

}  // namespace decode
