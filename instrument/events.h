// Slots of the instrument's event table. 0-16 are auto-reset, 17-20 manual-reset.
#pragma once

enum TEventSlot : int {
    ReaderExited = 0,
    WriterExited = 1,
    ControlExited = 2,
    WriteRequest = 3,
    ReadRequest = 4,
    UnusedSlot5 = 5,
    ReadDone = 6,
    WriteDone = 7,
    OpenRequest = 8,
    DisplayExited = 9,
    Redraw = 10,
    Start = 11,
    UnusedSlot12 = 12,
    CalibreChange = 13,
    ReadStarted = 14,
    TriggerArm = 15,
    TriggerCancel = 16,
    WriterStop = 17,
    ReaderStop = 18,
    ControlStop = 19,
    DisplayStop = 20,
    NoSlot = -1,  // what a wait returns when no event woke it (its time limit, or a failure)
};

inline constexpr int kEventCount = 21;
inline constexpr int kFirstManualResetSlot = 17;
