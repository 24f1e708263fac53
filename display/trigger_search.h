// Catching the event: where a frame crosses the trigger level, on the chosen slope, for the
// chosen place of the crossing on the screen. One pure function that the screen, the averaging,
// the exports, the triggered-only recording, the capture and the history's "next event" all call.
// Rising at column 0 is the screen's search of old, crossing for crossing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "instrument/held_window.h"
#include "instrument/sample_run.h"

namespace display {

enum class TriggerSlope : int32_t { Rising = 0, Falling = 1 };
enum class TriggerMode : int32_t { Auto = 0, Normal = 1, Unique = 2 };

// The screen shows 500 of a frame's samples; the crossing lies at one of these columns.
inline constexpr std::array<int, 4> kTriggerColumns = {0, 50, 250, 450};  // Début, 10 %, 50 %, 90 %
inline constexpr int kTriggerLookAhead = 5;  // the slope is read five samples further on
inline constexpr int kTriggerShown = 500;

struct TriggerSettings {
    int Level = 129;       // counts: 256 - the trigger bar's position
    int Sensitivity = 5;   // counts: the crossing sample lies strictly within level +- this
    TriggerSlope Slope = TriggerSlope::Rising;
    int Column = 0;        // 0..450: where on the screen the crossing is drawn
    // The samples drawn from the column-0 sample on: the screen's 500; 1 for a search of the
    // whole block, where nothing is drawn (the counts, the triggered-only recording).
    int Shown = kTriggerShown;
};

// The same level, sensitivity and slope, anywhere in the block: what counts as an event when
// nothing is drawn.
TriggerSettings AnywhereInBlock(TriggerSettings s);

struct TriggerPoint {
    bool Found = false;
    int Sample = 0;  // the crossing's index in the frame
    int First = 0;   // the frame's sample shown at column 0: Sample - Column, or 0 when not found
};

// The first crossing of `s.Level` on `s.Slope` that can be drawn at `s.Column`. The sample i is a
// crossing when either
// - it lies strictly within Level +- Sensitivity and the sample five places on is higher (rising)
//   or lower (falling): a slow edge seen in the band; or
// - the signal stepped over the whole band from the sample before: that one at or below
//   Level - Sensitivity and i at or above Level + Sensitivity (rising; falling mirrored), whatever
//   comes five places on: a logic edge, a step, a one-sample spike.
// i - Column >= 0 and i - Column + Shown <= count - 1, so that the shown samples never reach the
// frame's last (index 523 at most at column 0 of a 1024-sample frame). Nothing when the level does
// not lie strictly between the frame's extremes `lo` and `hi`.
TriggerPoint FindTrigger(std::span<const double> v, double lo, double hi, const TriggerSettings& s);
// A frame cut from a longer stream (a recording, a history) may give the sample before its first,
// so that a step onto its first sample is seen; a block of the board has none (the board took
// nothing between two blocks).
inline constexpr int kNoSampleBefore = -1;
// The same with the extremes taken from the frame itself.
TriggerPoint FindTrigger(std::span<const uint8_t> v, const TriggerSettings& s, int before = kNoSampleBefore);
// The last crossing that fits, by the same test: a search backwards (a recording read back).
TriggerPoint FindLastTrigger(std::span<const uint8_t> v, const TriggerSettings& s);
// Both with the frame's extremes given (read off a recording's min-max pyramid, say).
TriggerPoint FindTrigger(std::span<const uint8_t> v, int lo, int hi, const TriggerSettings& s,
                         int before = kNoSampleBefore);
TriggerPoint FindLastTrigger(std::span<const uint8_t> v, int lo, int hi, const TriggerSettings& s,
                             int before = kNoSampleBefore);
// The same level and sensitivity in volts, counted at another volts per count (a recording read
// back at its own scale): the level's count moved about 128, the band widened or narrowed, whole
// counts to the nearest, the band one count at least. Unchanged at the same scale.
TriggerSettings TriggerAtScale(TriggerSettings s, double fromVoltsPerCount, double toVoltsPerCount);
// Both at once, for the control thread's every block: the crossing for the screen (`s`) and the
// first anywhere in the block (AnywhereInBlock(s)), in one pass where one is enough.
std::pair<TriggerPoint, TriggerPoint> FindTriggerAndEvent(std::span<const uint8_t> v, const TriggerSettings& s);

// At the rolling calibres: the run's samples in time order, searched as they come, with the same
// test. The sample i is a crossing drawn at column c once the window of `s.Shown` samples from
// i - c on has come (i - c >= 0), with the level strictly between the extremes of that window
// and the sample before it (a step onto the window's first sample passes the level). Each
// sample is looked at once, `search` keeping the place; after a crossing none is taken until a
// sample lies at or beyond the band's edge on the slope's starting side again (the sensitivity is
// the hysteresis), so that the samples of one edge, and its ringing, make one crossing. A new run
// starts the search afresh.
struct RunCrossings {
    int Count = 0;        // crossings found by this call
    bool Found = false;   // and the newest of them:
    uint64_t Sample = 0;  //   the crossing, numbered from the run's first sample (0)
    uint64_t First = 0;   //   its window's first sample, Sample - Column
};
RunCrossings FindTriggersInRun(const TSampleRun& run, const TriggerSettings& s, TRunSearch& search);

// A history's samples in time order (the rolling calibres): the first sample of the window of
// `s.Shown` with the nearest event at `s.Column`, the last for `back`. On a slow edge many samples
// in a row pass the crossing's test; one passage through the band about the level is one event,
// taken at its first sample that passes, so that a step goes past the whole passage. Forward, `v`
// starts one sample after the shown window's first: the shown crossing lies at Column - 1.
std::optional<uint64_t> FindEventWindow(std::span<const uint8_t> v, const TriggerSettings& s, bool back);
// Percent of the screen's width (0..90) to a column, and back; the menu offers kTriggerColumns.
int TriggerColumnOfPercent(int percent);
int TriggerPercentOfColumn(int column);

}  // namespace display
