// What is asked of the decoding and what comes back: plain data, so that the command line, the
// window and a live acquisition can all hand their samples over the same way.
//
// A job is one decoder stack over runs of contiguous samples (segments): at the fast calibres each
// block (the board takes nothing between two blocks), at the rolling ones a whole run, whose
// samples each carry their measured time. A decoder never joins two segments: each is decoded on
// its own, so a frame cut by a segment's end is not decoded, and the caller knows where those
// ends are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/threshold.h"

namespace decode {

struct TSegment {
    std::vector<uint8_t> Counts;
    double StartSeconds = 0;       // the first sample's time
    double SecondsPerSample = 0;   // the spacing (the mean one when SampleSeconds is given)
    std::vector<double> SampleSeconds;  // empty, or each sample's own time (rolling calibres)

    // The time of sample `index`; `index` may be Counts.size(), the end of the last sample.
    double SecondsAt(uint64_t index) const;
};

struct TDecodeJob {
    uint64_t Tag = 0;          // the caller's, handed back with the result
    std::string Chain;  // "uart:baudrate=9600", "ir_nec", "uart:baudrate=31250,midi"
    std::optional<TThreshold> Threshold;  // none: AutoThreshold of each segment
    std::vector<TSegment> Segments;
};

struct TAnnotation {
    size_t Segment = 0;
    uint64_t StartSample = 0;  // in its segment, as the decoder gave them (end: one past), never
                               // past the segment's end
    uint64_t EndSample = 0;
    double StartSeconds = 0;
    double EndSeconds = 0;
    std::string Decoder;  // "uart"
    std::string Class;    // the decoder's annotation class: "rx-data", "address", "command"
    std::string Text;     // its first (longest) text
};

enum class TDecodeStatus {
    Done,
    Refused,  // the chain: an unknown decoder or option (Message lists what exists)
    Failed,   // a decoder failed (Message says why; the annotations before it are kept)
    Stopped,  // the worker was stopped first
};

struct TSegmentSpan {
    double StartSeconds = 0;
    double EndSeconds = 0;  // where a frame running on would have been cut
    TThreshold Threshold;   // what it was cut at
};

struct TDecodeResult {
    uint64_t Tag = 0;
    TDecodeStatus Status = TDecodeStatus::Done;
    std::string Message;  // French, for the user
    std::vector<TAnnotation> Annotations;  // by segment, then as the decoders gave them
    std::vector<TSegmentSpan> Segments;    // one per segment decoded
};

// The segments of a run of a recording: one per block at the fast calibres (blockSeconds gives
// each block's first time), one for the whole run when its blocks are single samples (the
// rolling calibres: each its own time) or when no block times are known.
std::vector<TSegment> SegmentsOfRun(const std::vector<uint8_t>& counts, const std::vector<size_t>& blockStarts,
                                    const std::vector<double>& blockSeconds, double startSeconds,
                                    double secondsPerSample);

}  // namespace decode
