// What the time view compares the live frame with, kept from one redraw to the next: a reference
// trace and the running average of the last frames. The instrument holds it; DisplayLock guards
// it, so that the display thread uses it for a whole redraw and the window thread changes it
// between two. Without a reference and without averaging the screen is drawn exactly as before.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "display/frame_average.h"
#include "display/frame_snapshot.h"
#include "display/persistence.h"
#include "display/reference_trace.h"

class TInstrument;

namespace display {

class Comparison {
public:
    std::optional<ReferenceTrace> Reference;
    FrameAverage Average;
    // The last frame added to the average: a redraw without a new block (a mouse move, a
    // frozen screen) adds nothing.
    std::array<uint8_t, kScreenSamples> LastAdded{};
    bool HasLast = false;
    TracePersistence Persistence;
    // The trace last added to the persistence, and the frame it was (blocks published, or in
    // Normal and Unique the last crossing's time): a redraw of the same frame adds nothing.
    std::array<double, kScreenWidth> LastPersisted{};
    uint64_t LastPersistedMark = 0;
    bool HasPersisted = false;
};

// ---- display thread, during a redraw of the time view (DisplayLock held)

// With averaging on at a fast calibre: adds the frame in Samples when it is a new one, aligned
// on its trigger point as the screen shows it, and returns the mean of each shown column.
// Empty when the screen shows the frame itself.
std::span<const double> AveragedColumns(TInstrument& f, int sensitivity, int triggerPosition);
// With persistence on, a live frame of a fast calibre about to be drawn from `v` (`count`
// columns): ages what is kept to now, adds this trace when it is a new frame, and paints the
// kept traces behind it. Nothing otherwise.
void DrawPersistenceIfAny(TInstrument& f, const double* v, int count);
// The reference, if there is one, after the grid and before the trace.
void DrawReferenceIfAny(TInstrument& f);
// The same at the scales of a recording read back: seconds a screen column, volts a count.
void DrawReferenceAt(TInstrument& f, double secondsPerColumn, double voltsPerCount);

// ---- under DisplayLock, from whoever holds it
Comparison& ComparisonOf(TInstrument& f);
// The average the screen shows, into a snapshot of the frame at its calibres.
void CopyAverage(TInstrument& f, FrameSnapshot& s);

// ---- window thread: each takes DisplayLock for a moment; the caller signals Redraw after
void SetReference(TInstrument& f, std::optional<ReferenceTrace> reference);
std::optional<std::string> ReferenceName(TInstrument& f);
// 0: none, or one of kAverageChoices. Restarts the average.
void SetAveraging(TInstrument& f, int frames);
int Averaging(TInstrument& f);
// 0: none, kPersistForever or a duration in ns (kPersistenceChoices). Starts it again.
void SetPersistence(TInstrument& f, int64_t ns);
int64_t Persistence(TInstrument& f);

}  // namespace display
