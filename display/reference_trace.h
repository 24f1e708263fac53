// A reference trace: a frame kept from the screen or read back from a frame CSV of ours, drawn
// under the live trace in a grey of its own. Kept in counts at its own calibres; drawn at the
// calibres of the moment, its time and voltage scales converted, so that a reference taken at
// "1 ms" still shows the same waveform at "2.5 ms" (narrower) and a reference at "5 V" the same
// volts at "1.25 V" (taller). Where the screen reaches past its end it is simply not drawn.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/frame_snapshot.h"
#include "platform/pen.h"

namespace platform {
class Surface;
}

namespace display {

// Darker than the grid, far from the trace's blue, the cursors and the trigger line.
inline constexpr platform::Pen kReferencePen = platform::CreatePen(platform::PenStyle::Solid, 150, 150, 150);

struct ReferenceTrace {
    std::string Name;            // what "Mesures" shows
    std::vector<double> Counts;  // one a column from the screen's left edge (1 to 500); an average's may be fractional
    int TimeIndex = kInitialTimeIndex;
    int VoltIndex = kInitialVoltIndex;
    // Its own scales when no calibre gives them (a frame of a recording read back, whose spacing
    // may be a measured one or a sigrok session's rate); 0: the calibres' above.
    double SecondsPerSample = 0.0;
    double VoltsPerCount = 0.0;
};

// What the time view shows of a frame (its average when the screen shows one).
ReferenceTrace KeepShown(const FrameSnapshot& s, std::string name);

// A frame CSV written by Tarnvale in the time view. Anything else is refused, with the reason
// in French words.
struct ReferenceRead {
    std::optional<ReferenceTrace> Trace;
    std::string Reason;
};
ReferenceRead ReadReferenceCsv(std::string_view text, std::string name);
// Larger files are no frame CSV of ours (500 rows take about 20 kB).
inline constexpr size_t kMaxReferenceFileBytes = 1 << 20;

// The reference's count at each screen column at the calibres (time, volt), kept to 0..255 as
// the board's samples are; it ends where the reference ends. The same calibres give its counts
// back exactly.
std::vector<double> ReferenceColumns(const ReferenceTrace& r, int timeIndex, int voltIndex);
// The same at any scale: seconds a screen column and volts a count (a recording read back).
std::vector<double> ReferenceColumnsAt(const ReferenceTrace& r, double secondsPerColumn, double voltsPerCount);

// Draws it as the trace is drawn (a line through the columns, rows truncated toward zero).
void DrawReference(platform::Surface& s, const ReferenceTrace& r, int timeIndex, int voltIndex);
void DrawReferenceAt(platform::Surface& s, const ReferenceTrace& r, double secondsPerColumn, double voltsPerCount);

}  // namespace display
