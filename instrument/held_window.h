// At the rolling calibres, in the Normal and Unique trigger modes, the screen holds a window of a
// run rather than following its newest samples: the last one whose crossing of the trigger level
// lies at the chosen column, or, until one has come, the picture the screen showed as the mode
// was chosen. The control thread holds a window as its search of the run finds one
// (display/trigger_state.h), the display thread the picture of the moment. Both, and the search's
// progress, are guarded by DisplayLock.
#pragma once

#include <array>
#include <cstdint>

// Samples held: the window's 500 and the few before them, as many as the spectrum takes (512).
inline constexpr int kHeldSamples = 512;

struct THeldWindow {
    // The choice of a trigger mode it was held under (TInstrument::TriggerModeChoices); a window
    // held under an earlier choice is not shown. 0: none held yet.
    uint64_t ModeChoice = 0;
    uint64_t Run = 0;  // the run it was taken from (TSampleRun::Number), at these calibres
    int TimeIndex = 0, VoltIndex = 0;
    int Count = 0;  // samples held, oldest first; the screen's are the newest 500 of them
    std::array<uint8_t, kHeldSamples> Counts{};
    std::array<int64_t, kHeldSamples> ArrivalsNs{};
};

// How far the search of a rolling run for crossings has come: every sample before Next has been
// looked at once, and none is looked at again.
struct TRunSearch {
    uint64_t Run = 0;   // the run searched; another one starts the search afresh
    uint64_t Next = 0;  // the next sample that may be a crossing, numbered from the run's first (0)
    // False from a crossing until a sample lies outside the trigger's band again: the samples of
    // one edge make one crossing.
    bool Armed = true;
};
