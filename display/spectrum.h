// The spectrum view: the bars of the transform of the frame.
#pragma once

class TInstrument;

// Display thread, inside a redraw: the bars of the transform of Samples[0..511].
void DrawSpectrum(TInstrument& f);
