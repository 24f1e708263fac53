// The 8-bit trace made one logic channel. A real edge lies between two samples and carries noise
// and ringing: a threshold with hysteresis makes a ringing edge one edge. A sample at or above
// Level + Half goes high, at or below Level - Half goes low, one between keeps the state before.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace decode {

struct TThreshold {
    double Level = 128;  // in counts (0..255)
    double Half = 0;     // the band's half-width, in counts
};

// The middle of the samples' extremes, with a band of a fifth of their swing either side (at
// least half a count), so that what stays inside it keeps its state.
TThreshold AutoThreshold(std::span<const uint8_t> counts);

// One byte a sample, 0 or 1 (bit 0: the logic channel), as libsigrokdecode takes a unit of one
// byte. The state before the first sample is taken from the first sample against the level.
void ToLogic(std::span<const uint8_t> counts, const TThreshold& threshold, std::vector<uint8_t>* out);

}  // namespace decode
