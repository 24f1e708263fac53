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
// for the trigger search's pick.
bool SamplesFromRecall(TInstrument& f, int& firstShown);

// Puts the recalled frame into a snapshot whose samples are ScreenBuffer's, with its calibres,
// view and trigger already read: the block looked back at, or the rolling calibres' samples in
// time order (the time view's; the spectrum of the rolling display stays the screen's).
void RecallInto(TInstrument& f, FrameSnapshot& s);

}  // namespace display
