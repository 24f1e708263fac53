#include "display/measurements.h"

#include <cstdint>
#include <span>

#include "display/trigger_search.h"
#include "instrument/instrument.h"

namespace {

// Index of the first sample from k on that lies strictly above (or below) the band; count if none.
int AdvanceAbove(const double* v, int k, int count, double upper) {
    while (k < count && !(v[k] > upper)) ++k;
    return k;
}
int AdvanceBelow(const double* v, int k, int count, double lower) {
    while (k < count && !(v[k] < lower)) ++k;
    return k;
}

}  // namespace

int MeasurePeriod(const double* values, int count, int start) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += values[i];
    const double mean = sum / count;
    const double lower = mean - 3, upper = mean + 3;

    // Only the sum and number of the differences matter, so no list is kept.
    int64_t total = 0;
    int64_t found = 0;
    int k = start;
    while (k < count) {
        int first, last;
        if (values[k] > mean) {  // falling crossings
            k = first = AdvanceBelow(values, k, count, lower);
            k = AdvanceAbove(values, k, count, upper);
            k = last = AdvanceBelow(values, k, count, lower);
        } else {  // rising crossings
            k = first = AdvanceAbove(values, k, count, upper);
            k = AdvanceBelow(values, k, count, lower);
            k = last = AdvanceAbove(values, k, count, upper);
        }
        if (k >= count) break;
        total += last - first;
        ++found;
        k = last - 2;
    }
    if (found < 2) return -1;
    return int(total / found);
}

void FindMinMax(TInstrument& f) {
    const double* s = f.Samples.get();
    double lo = s[0], hi = s[0];
    for (int i = 0; i < kScreenSamples; ++i) {
        if (s[i] < lo) lo = s[i];
        if (s[i] > hi) hi = s[i];
    }
    f.MinSample = lo;
    f.MaxSample = hi;
}

int FindTriggerIndex(const TInstrument& f, int sensitivity, int triggerPosition) {
    return FindTriggerIndex(f.Samples.get(), f.MinSample, f.MaxSample, sensitivity, triggerPosition);
}

int FindTriggerIndex(const double* s, double minSample, double maxSample, int sensitivity, int triggerPosition) {
    // Rising, the crossing at column 0; the first sample shown is 0 when there is none.
    const display::TriggerSettings rising{256 - triggerPosition, sensitivity, display::TriggerSlope::Rising, 0};
    return display::FindTrigger(std::span<const double>(s, kScreenSamples), minSample, maxSample, rising).First;
}

int FindTriggerIndex(const TInstrument& f, int sensitivity) {
    return FindTriggerIndex(f, sensitivity, f.TriggerPosition.load());
}
