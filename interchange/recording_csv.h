// A Tarnvale recording (.csv, as recording/block_csv.cpp writes it) read back into its unbroken
// runs, and written from them.
//
// A new run starts at every "# calibres" line (the recorder writes one at the start and at each
// change), at "# perdus", "# pause" and "# reprise" lines, and where the block numbers jump. At
// the rolling calibres (one sample a block) a run's SecondsPerSample is the mean spacing of its
// samples' measured times; at the others it is the interval the calibres line states.
#pragma once

#include <string>

#include "interchange/recorded_run.h"

namespace interchange {

// False with *reason a French sentence for the user: not a recording, cut short, a version
// this program does not know, or the number of the line that does not parse and why.
// Reads in large pieces, without a string per line: a 200 MB file adds about its samples
// (one byte each) to memory.
bool ReadRecordingCsv(const std::string& path, TRecording* out, std::string* reason);

// The text of a recording holding `r`, in the format ReadRecordingCsv reads: one calibres line
// at the start of each run, times from each run's start at its spacing. `source` goes into a
// header line (the file it was made from).
std::string RecordingCsvText(const TRecording& r, const std::string& source);

// "# Tarnvale <version> : enregistrement continu": the first line of every recording.
inline constexpr const char* kRecordingTitle = " : enregistrement continu";
inline constexpr const char* kRecordingColumns = "block,index,time_s,volts,count";

}  // namespace interchange
