// Volts from another program's file (a sigrok session) made counts again: one byte a sample,
// as the rest of Tarnvale holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace interchange {

struct TVoltScale {
    int VoltIndex = -1;          // the volt calibre taken; -1: a scale of its own
    double VoltsPerCount = 0;
    bool Exact = false;          // every value was a whole number of counts of it
    double MostError = 0;        // otherwise the largest difference made, in volts
};

// The coarsest volt calibre of which every value is an exact multiple, within its range
// (as a Tarnvale recording gives back); else the finest calibre whose range holds them all,
// or, beyond every range, a scale of its own that just does. Fills *counts.
TVoltScale CountsFromVolts(const std::vector<float>& volts, std::vector<uint8_t>* counts);

// What the scale did, for the user: nothing lost, or the quantisation.
std::string ScaleMessage(const TVoltScale& s);

}  // namespace interchange
