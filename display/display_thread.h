// The display thread: redraws the scope screen when asked (Redraw), at most once per refresh
// of the monitor; signals DisplayExited as it ends.
#pragma once

class TInstrument;

namespace display {
class TPictureClock;
}

void DisplayThread(TInstrument& f);
// The same on a clock of the caller's (tests).
void DisplayThread(TInstrument& f, display::TPictureClock& clock);
