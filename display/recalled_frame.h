// What the display and the snapshot take from the history (through TInstrument::Recall) in
// place of ScreenBuffer: the kept block the user stepped back to while frozen, and at the rolling
// calibres the measured samples in time order with their true times. Both run with DisplayLock
// held.
#pragma once

class TInstrument;

namespace display {

struct FrameSnapshot;

// Fills Samples from the recalled frame when the screen shows one (the user looks back); false
// when Samples are ScreenBuffer's to fill. firstShown: the sample the time view starts at, -1
// for the trigger search's pick. At the rolling calibres `rolling` tells how many of them the
// screen shows and their measured mean spacing (both 0 otherwise).
struct TRecalledRolling {
    int Shown = 0;
    double SpacingS = 0.0;
};
bool SamplesFromRecall(TInstrument& f, int& firstShown, TRecalledRolling& rolling);

// Puts the frame looked back at into a snapshot whose samples are ScreenBuffer's, with its
// calibres, view and trigger already read: a kept block, or kept rolling samples in time order.
// False when the user is not looking back (the live frame is ScreenBuffer's or the run's).
bool RecallInto(TInstrument& f, FrameSnapshot& s);

}  // namespace display
