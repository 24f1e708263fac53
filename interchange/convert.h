// Opening any recording Tarnvale reads, and converting one into the field's formats; the
// format comes from the file names. Callable from the command line (`tarnvale --convert`) and
// the window alike: no Qt, no widget.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "interchange/recorded_run.h"

namespace interchange {

// The exit statuses of a conversion, as `tarnvale --convert` ends.
enum TConvertStatus : int {
    kConverted = 0,
    kWrongNames = 2,   // a format not known from a name, or nothing to convert
    kNotWritten = 6,   // an output could not be written (nothing is left of this conversion)
    kUnreadable = 7,   // the input is not a recording that opens (its reason told)
    kCannotHold = 8,   // the output format cannot hold it without a wrong time scale
};

// A Tarnvale recording (.csv) or a one-channel analog sigrok session (.sr), by its name's end.
// *messages gets what opening did that the user should know (volts quantised, say), one line
// each; false with *reason.
bool OpenRecording(const std::string& path, TRecording* out, std::string* messages, std::string* reason);

// in → out: .csv → .sr or .wav; .sr → .csv or .wav. A recording of several unbroken runs
// becomes one .sr or .wav per run, named out's stem + "-1", "-2"…; the rate sigrok and WAV
// store is whole hertz, the nearest to the run's spacing, refused when that is more than 1 %
// off. *messages: one French line for each thing done that the user should know (the files
// written, rates rounded) or the reason of a failure. Every file is written whole or not at all.
// A recording of more runs than kMostParts is refused. The input is never an output. Numbered
// parts never replace a file that was there. When *stop (the number of a signal) is set
// before the files have their names, none is given, and 128 + that number is returned.
int Convert(const std::string& in, const std::string& out, std::string* messages,
            const std::atomic<int>* stop = nullptr);

// Writes a recording already in memory (the window's, or what it shows of one) as Convert writes
// its output, the format from out's name (.csv, .sr or .wav); `source` names where it came from.
int WriteRecording(const TRecording& recording, const std::string& source, const std::string& out,
                   std::string* messages, const std::atomic<int>* stop = nullptr);

// The most files a conversion writes (one per unbroken run).
inline constexpr size_t kMostParts = 1000;

}  // namespace interchange
