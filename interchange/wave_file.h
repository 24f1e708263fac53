// WAV files for audio tools (sox, Audacity): one channel of IEEE float32 volts at the samples'
// rate, with the "fact" chunk that format asks for.
#pragma once

#include <cstdint>
#include <string>

#include "interchange/recorded_run.h"

namespace interchange {

// The highest rate a WAV header holds: its bytes a second, 4 a sample, fit 32 bits.
inline constexpr uint64_t kMostWaveRate = 0xFFFFFFFFu / 4;

// The bytes of the WAV file of `run` at `samplerate` hertz; false with *reason when it would
// pass the 4 GiB a WAV file can describe, or its rate what the header holds (kMostWaveRate).
bool WaveFileBytes(const TRecordedRun& run, uint64_t samplerate, std::string* bytes, std::string* reason);

}  // namespace interchange
