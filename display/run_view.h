// The current run (instrument/sample_run.h) as the screen and what is taken from it read it: the
// calibres the frame on the screen was taken at, and at the rolling calibres the run's newest
// samples in time order — the strip chart the screen draws (newest at the right, from the left
// edge while fewer than 500 have come), the spectrum's input, the snapshot's rows with their
// measured times. Everything here runs with DisplayLock held.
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

// The rolling run's newest samples, at most `most`, oldest first, with their arrival times
// (either destination may be null). Returns how many.
int LatestOfRun(const TInstrument& f, int most, uint8_t* counts, int64_t* arrivalsNs);

// The mean spacing of samples that arrived at these times, in seconds; 0 with fewer than two.
double MeanSpacingS(std::span<const int64_t> arrivalsNs);

// A snapshot's samples from the rolling run: the newest 512 (the spectrum's input; past the
// newest, the newest again), of which the time view's are the newest 500, at their times from
// the first of those.
void RunInto(const TInstrument& f, FrameSnapshot& s);

}  // namespace display
