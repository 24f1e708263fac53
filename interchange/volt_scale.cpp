#include "interchange/volt_scale.h"

#include <algorithm>
#include <cmath>

#include "instrument/calibres.h"
#include "platform/csv_text.h"

namespace interchange {

namespace {

// A value counts as a whole number of counts when it is within this part of a count of one:
// a float32 written from (count - 128) × VoltsPerCount, or typed as text, is that close.
constexpr double kWhole = 1e-4;

// Within the counts 0..255, up to half a count beyond (a float32 of the end count may lie
// a hair outside).
bool Holds(double lo, double hi, double perCount) { return lo >= -128.5 * perCount && hi <= 127.5 * perCount; }

uint8_t CountOf(float v, double perCount) {
    return uint8_t(std::clamp(std::lround(double(v) / perCount) + 128, 0L, 255L));
}

}  // namespace

TVoltScale CountsFromVolts(const std::vector<float>& volts, std::vector<uint8_t>* counts) {
    double lo = 0, hi = 0;
    for (float v : volts) {
        lo = std::min(lo, double(v));
        hi = std::max(hi, double(v));
    }
    TVoltScale s;
    for (int k = 0; k < kVoltCalibreCount && !s.Exact; ++k) {
        const double perCount = kVoltCalibres[size_t(k)].VoltsPerCount;
        if (!Holds(lo, hi, perCount)) continue;
        s.Exact = std::all_of(volts.begin(), volts.end(), [&](float v) {
            const double n = double(v) / perCount;
            return std::fabs(n - std::nearbyint(n)) <= kWhole;
        });
        if (s.Exact) {
            s.VoltIndex = k;
            s.VoltsPerCount = perCount;
        }
    }
    if (!s.Exact) {
        for (int k = kVoltCalibreCount - 1; k >= 0; --k)
            if (Holds(lo, hi, kVoltCalibres[size_t(k)].VoltsPerCount)) {
                s.VoltIndex = k;
                s.VoltsPerCount = kVoltCalibres[size_t(k)].VoltsPerCount;
                break;
            }
        if (s.VoltIndex < 0) s.VoltsPerCount = std::max(hi / 127, -lo / 128);
    }
    counts->resize(volts.size());
    for (size_t i = 0; i < volts.size(); ++i) {
        (*counts)[i] = CountOf(volts[i], s.VoltsPerCount);
        if (!s.Exact)
            s.MostError = std::max(s.MostError, std::fabs(((*counts)[i] - 128) * s.VoltsPerCount - double(volts[i])));
    }
    return s;
}

std::string ScaleMessage(const TVoltScale& s) {
    const std::string calibre = s.VoltIndex >= 0 ? std::string("le calibre ") + kVoltCalibreItems[size_t(s.VoltIndex)]
                                                 : std::string("une échelle hors calibre");
    const std::string perCount = platform::CsvNumber(s.VoltsPerCount) + " V par unité";
    if (s.Exact) return "tensions exactes au " + calibre.substr(3) + " (" + perCount + ") : rien n'est perdu";
    return "tensions quantifiées sur " + calibre + " (" + perCount + ") : écart au plus " +
           platform::CsvNumber(s.MostError) + " V";
}

}  // namespace interchange
