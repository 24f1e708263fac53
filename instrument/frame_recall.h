// What the display and the exports take instead of ScreenBuffer: a kept block the user has
// stepped back to while frozen, or, at the rolling calibres, the measured samples in time order
// with their arrival times. The history provides it; the display asks for it through this
// interface, so that it needs nothing of the history's own.
#pragma once

#include <cstdint>
#include <string>

#include "instrument/block_record.h"

struct TRecalledFrame {
    enum class TKind {
        Screen,   // nothing to recall: ScreenBuffer as it is
        Block,    // one kept block of 1024 samples (the fast calibres)
        Rolling,  // kept samples of the rolling calibres, oldest first
    };
    TKind Kind = TKind::Screen;
    // The screen draws it in place of ScreenBuffer (the user looks back); otherwise it is only
    // for what is taken from the screen (the rolling display stays as it is).
    bool OnScreen = false;
    int Count = 0;  // samples in use
    // Rolling: how many of them the screen shows from the first (the rest follow them in time).
    int Shown = 0;
    uint8_t Samples[kBlockRecordSamples];
    // Rolling: each sample's arrival (platform::MonotonicNs()); Block: [0] is the block's.
    int64_t ArrivalNs[kBlockRecordSamples];
    // Where it lies in the history, for the "Mesures" window: empty when it is the latest.
    std::string Where;
};

class TFrameRecall {
public:
    virtual ~TFrameRecall() = default;
    // Called with DisplayLock held, which guards whatever the implementation keeps. The frame for
    // the calibres selected now; `frozen`: the acquisition is not running, so a block stepped
    // back to may be shown; `screenOnly`: only a frame the screen draws is wanted.
    virtual void Recall(TRecalledFrame& out, int timeIndex, int voltIndex, bool frozen, bool screenOnly) = 0;
};
