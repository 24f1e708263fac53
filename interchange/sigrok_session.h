// sigrok sessions (.sr), the files of PulseView and sigrok-cli: a zip (libzip, as libsigrok
// itself uses) holding `version` ("2"), a `metadata` INI and the samples in chunks.
// Only what Tarnvale's samples are is read or written: one analog channel of float32 volts.
#pragma once

#include <cstdint>
#include <string>

#include "interchange/recorded_run.h"

namespace interchange {

// The bytes of a session holding `run` at `samplerate` (whole hertz, as sigrok stores it):
// one channel "CH1" of (count - 128) × VoltsPerCount volts. False with *reason on a failure
// of the library.
bool SigrokSessionBytes(const TRecordedRun& run, uint64_t samplerate, std::string* bytes, std::string* reason);

// Reads a session as libsigrok's own reader does (version 2, the metadata's [device 1], the
// analog chunks in their order) into one run. A session with logic channels, more than one
// analog channel or none is refused with the reason. *message tells how volts became counts.
bool ReadSigrokSession(const std::string& path, TRecording* out, std::string* message, std::string* reason);

}  // namespace interchange
