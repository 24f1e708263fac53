// The headless modes that come with the program; modes.cpp lists them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "headless/runner.h"

namespace headless {

std::unique_ptr<TMode> MakeCaptureMode();   // --capture
std::unique_ptr<TMode> MakeRecordMode();    // --record
std::unique_ptr<TMode> MakeMeasuresMode();  // --record-measures
std::unique_ptr<TMode> MakeServeMode();     // --serve

// How a stream's writer ended, told: 0 for none, a reader gone (EPIPE) or a stuck output given
// up at the stop (said, the rest whole); 6, said, for a failed write.
int ToldOutputEnd(int error, const TOutput& out);

// --every: the interval due at `nowNs` once the one at `nextNs` has come, and the next one
// after it. One line for the latest interval passed, never a burst for those missed.
std::pair<int64_t, int64_t> DueInterval(int64_t nextNs, int64_t nowNs, int64_t everyNs);

}  // namespace headless
