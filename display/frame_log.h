// Times at which pictures are handed to the window, for measuring the program from outside:
// one line "<CLOCK_MONOTONIC ns>" per picture, appended to the file named by the environment
// variable TARNVALE_FRAME_LOG. Without it nothing is written.
#pragma once

namespace display {

void NoteFrameHandedOver();

}  // namespace display
