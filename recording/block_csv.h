// The CSV of a recording: UTF-8, C locale. '#' lines: the program's version, the start date and
// time with its offset from UTC, the port; then one '#' line giving the calibres before the
// first block and at every change of calibre, one before each triggered frame, and one where
// blocks were lost. Where the acquisition stood still (a freeze, a calibre change, a board
// error), "# pause : <t> s, <gel|calibre|erreur>" at the moment it stopped, and
// "# reprise : <t> s" at the moment it started again, before the next block's rows (after its
// calibre line); t as in time_s. Columns: block (the recording's blocks from 0, without a gap), index (the
// sample's place in its block), time_s (seconds since the recording started, on the monotonic
// clock), volts, count (the board's 8-bit value).
//
// time_s: a block's last sample is placed at the block's arrival (its last byte read), the
// others before it at the calibre's sample interval; at the rolling calibres, one sample a
// block, each sample thus has its own measured time, and gaps between blocks show in time_s.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "instrument/block_record.h"

namespace recording {

struct TRecordingHeader {
    std::string Version;
    std::string Port;
    std::chrono::system_clock::time_point Started;
    int64_t StartNs = 0;  // the same moment on the monotonic clock (set by the recorder)
};

std::string BlockCsvHeader(const TRecordingHeader& h);
// "# calibres : ..." for the calibres of b.
std::string CalibreLine(const TBlockRecord& b);
// "# perdus : ..." for `lost` blocks missing before the recording's block `nextBlock`.
std::string LostLine(uint64_t lost, uint64_t nextBlock);
// "# pause : 12.345678 s, gel" for the acquisition stopped at `pausedNs`.
std::string PauseLine(int64_t pausedNs, TPauseReason why, int64_t startNs);
// "# reprise : 12.345678 s" for the acquisition started again at `resumedNs`.
std::string ResumeLine(int64_t resumedNs, int64_t startNs);
// The lines of one block, numbered `block`, with times from `startNs`.
void AppendBlockLines(std::string& out, const TBlockRecord& b, uint64_t block, int64_t startNs);

}  // namespace recording
