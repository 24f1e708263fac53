#pragma once

class TInstrument;

// Takes the calibres chosen in the two combo boxes into the state, relabels the voltage axis and
// starts the acquisition unless it was frozen since the pick. Runs on the control thread; never waits for the window thread.
void ApplyCalibres(TInstrument& f);
