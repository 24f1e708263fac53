// The frame on the screen as CSV text: a header of '#' lines, a line of column names, one row
// per column of the time view (index,time_s,volts,count) or per line of the spectrum view
// (index,frequency_hz,magnitude). Numbers in the C locale ('.' decimals), text in UTF-8.
#pragma once

#include <string>

#include "display/frame_snapshot.h"

namespace display {

// The same count in both views, so that a reader may skip it blindly (numpy: skip_header=9).
inline constexpr int kCsvHeaderLines = 9;

std::string FrameCsv(const FrameSnapshot& s);

}  // namespace display
