// The current run (instrument/sample_run.h) as the screen and what is taken from it read it: the
// calibres the frame on the screen was taken at, and at the rolling calibres the run's newest
// samples in time order — the strip chart the screen draws (newest at the right, from the left
// edge while fewer than 500 have come), the spectrum's input, the snapshot's rows with their
// measured times — or, in the Normal and Unique trigger modes, the window held in their place.
// Everything here runs with DisplayLock held.
#pragma once

#include <cstdint>
#include <span>

class TInstrument;

namespace display {

struct FrameSnapshot;

// The calibres of the frame the screen shows: the run's; before the first run (ScreenBuffer as
// the program filled it) the ones selected.
int FrameTimeIndex(const TInstrument& f);
int FrameVoltIndex(const TInstrument& f);

// Whether the screen shows the current run as a strip chart: a run of the rolling calibres.
bool ShowsRollingRun(const TInstrument& f);
// Whether it shows a window held (instrument/held_window.h) in its place: at the rolling
// calibres, in the Normal and Unique modes, once one has been held under the mode's choice.
bool ShowsHeldWindow(const TInstrument& f);
// The run the frame on the screen belongs to (TSampleRun::Number).
uint64_t FrameRun(const TInstrument& f);

// The rolling run's newest samples, at most `most`, oldest first, with their arrival times
// (either destination may be null); those of the window held when the screen shows one.
// Returns how many.
int LatestOfRun(const TInstrument& f, int most, uint8_t* counts, int64_t* arrivalsNs);

// Holds the rolling run's samples before its sample `end` (numbered from its first), as many
// as are kept up to kHeldSamples, under the mode's choice `modeChoice`.
void HoldRunSamples(TInstrument& f, uint64_t end, uint64_t modeChoice);

// The mean spacing of samples that arrived at these times, in seconds; 0 with fewer than two.
double MeanSpacingS(std::span<const int64_t> arrivalsNs);

// A snapshot's samples from the rolling run: the newest 512 (the spectrum's input; past the
// newest, the newest again), of which the time view's are the newest 500, at their times from
// the first of those.
void RunInto(const TInstrument& f, FrameSnapshot& s);

}  // namespace display
