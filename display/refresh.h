// One redraw of the scope screen, on the display thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "instrument/instrument.h"

namespace display {

// What the display thread remembers between its redraws (nobody else reads or writes it).
struct TDisplayState {
    // The texts the readouts (period, minimum, maximum) were last given; none before the
    // first. A readout is only written when its text changes.
    std::array<std::optional<std::string>, 3> Readouts;
};

// Clears columns 43..542, rows 20..clearBottom-1, and draws the grid: the 7 horizontal lines
// and the vertical ones every 50 columns from firstColumn to 493.
void ClearWithGrid(TInstrument& f, int clearBottom, int firstColumn);
// The time view of `count` columns `v` from the left edge (counts, drawn truncated toward zero):
// clear, grid, the reference if any, trace, trigger line at screen row triggerPosition (0..255).
// `live`: a frame of the acquisition, with the persistence behind it when that is on.
void DrawTraceOf(TInstrument& f, const double* v, int triggerPosition, int count = kScreenWidth, bool live = false);

}  // namespace display

// Runs on the display thread with DisplayLock owned: converts the samples, draws the time
// view with its readouts or the spectrum view, then the cursors, and hands the picture over.
void RefreshDisplay(TInstrument& f, display::TDisplayState& d);
// Samples[i] = ScreenBuffer position i + 1, for every sample.
void SamplesToReal(TInstrument& f);
// The time view from Samples[index] (0..523): clear, grid, trace, trigger line at screen row
// triggerPosition (0..255).
void DrawTrace(TInstrument& f, int index, int triggerPosition);
