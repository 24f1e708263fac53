// A recording read back, shown on the screen in place of the live signal while the window reads
// it (TInstrument::Reading). The display draws its trace through this interface and takes its
// frame for the readouts, Mesures, the frame CSV and the reference, so that it needs nothing of
// the reader's own. Called with DisplayLock held, which guards the implementation's state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Surface;
struct Pen;
}  // namespace platform

// What the screen shows of the recording, as a frame: the samples of the columns from the left
// edge (one a column, the first of each, when a column holds several), and their scales.
// Zoomed out, the samples the screen shows of the run at its left edge, every one of them: what
// Mesures reads in place of one sample a column, which could be an alias of the signal.
struct TShownSpan {
    uint64_t Count = 0;            // samples of the run within the screen
    double SecondsPerSample = 0;   // the run's own spacing
    // The samples themselves when there are no more than kMaxCounts, empty beyond.
    std::vector<uint8_t> Counts;
    // Where in Counts a block starts after a break in time (the board's turnaround between two
    // blocks at the fast calibres): no period is counted across one.
    std::vector<size_t> Breaks;
    double Sum = 0, SumOfSquares = 0;  // of the Count samples' counts, exactly
    uint8_t Min = 0, Max = 0;          // of the Count samples
    static constexpr uint64_t kMaxCounts = uint64_t(1) << 21;
};

struct TShownFrame {
    std::vector<uint8_t> Counts;  // at most 1024; the screen shows the first 500
    double SecondsPerSample = 0;  // from one of Counts to the next
    double VoltsPerCount = 0;
    int TimeIndex = -1;           // the calibres of the run shown, -1 when the file does not say
    int VoltIndex = -1;
    uint8_t Min = 0, Max = 0;     // of every sample the screen shows, not only of Counts
    uint64_t SamplesPerColumn = 1;  // above 1, Counts are one of so many: no period can be read from them
    std::string Where;            // the file and the place in it, for Mesures
};

class TShownRecording {
public:
    virtual ~TShownRecording() = default;
    // The trace of the columns shown, in client coordinates (the screen from (43, 20)).
    virtual void DrawTrace(platform::Surface& s, const platform::Pen& trace) const = 0;
    virtual void Frame(TShownFrame& out) const = 0;
    // Above one sample a column, every sample shown of the run at the screen's left edge, for
    // Mesures (left empty at one sample a column, where the frame holds them).
    virtual void Span(TShownSpan& out) const = 0;
};
