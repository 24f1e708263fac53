// "Déclenchement précédent / suivant" on a recording read back: the nearest place before or after
// what the screen shows where the signal crosses the trigger level on the chosen slope, with room
// for the screen's 500 samples around it at the chosen column, inside one unbroken run (never
// across a gap or a calibre change). The crossing is the live screen's (display::FindTrigger),
// tried on 1024-sample frames of the run as a live block would be; stretches whose (min, max)
// keep out of the trigger's band hold none and are stepped over on the runs' pyramids, so that an
// hour of a quiet signal is searched in a few look-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "display/trigger_search.h"

namespace review {

class TRecordingView;

struct TRecordedEvent {
    size_t Run = 0;
    uint64_t Sample = 0;  // the crossing, in the run's counts
};

// `s`: the search as the screen makes it (level and sensitivity in counts at `liveVoltsPerCount`,
// converted to each run's own). An event is a passage of the signal through the band around the
// level, found at its first sample that passes the crossing's test: with a wide band several samples
// in a row pass it, and the next event comes after the signal has left the band (the sensitivity
// as hysteresis). From the view as it is: at one sample a column, the event after (before) the one
// at the chosen column; zoomed out, the first from the screen's left edge on
// (the last before its right edge), so that what is shown is searched too.
std::optional<TRecordedEvent> FindRecordedEvent(const TRecordingView& view, display::TriggerSettings s,
                                                double liveVoltsPerCount, bool back);

}  // namespace review
