// One redraw of the scope screen.
#pragma once

class TInstrument;

// Runs on the display thread with DisplayLock owned.
void RefreshDisplay(TInstrument& f);
