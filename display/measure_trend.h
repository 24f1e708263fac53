// The measurements of "Mesures" over time, for their trend plots: for each measure the value of
// every picture counted, with its time and its run. A picture without the value ("---") and a
// new run (a calibre change, the acquisition frozen and started again) break the line: the values
// either side are of another signal, or of other units. Memory stays bounded over a long log:
// past kMaxPoints a measure's points are merged in pairs, each keeping both extremes.
#pragma once

#include <cstdint>
#include <vector>

#include "display/measure_statistics.h"

namespace display {

struct TrendPoint {
    double Seconds = 0.0;  // on the system clock, seconds since its epoch (a clock time)
    // The value, or the extremes of the points merged into this one; NaN both: a break.
    double Low = 0.0, High = 0.0;
    uint64_t Run = 0;
    bool Break() const { return Low != Low; }
};

class MeasureTrends {
public:
    static constexpr size_t kMaxPoints = 1u << 16;

    // The values of one picture of a view (the other view's measures break there).
    void Add(double seconds, uint64_t run, const MeasureValues& values, bool spectrum);
    // Forgets the points before `seconds`.
    void DropBefore(double seconds);
    void Clear();
    const std::vector<TrendPoint>& Of(Measure m) const { return points_[size_t(m)]; }

    // Where a line may be drawn: from point i - 1 to point i, both values, of the same run.
    static bool Joined(const std::vector<TrendPoint>& points, size_t i);

private:
    void Append(std::vector<TrendPoint>& points, const TrendPoint& p);

    std::array<std::vector<TrendPoint>, kMeasureCount> points_;
};

}  // namespace display
