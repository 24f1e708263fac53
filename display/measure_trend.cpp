/*
 * Keeps a list of points for each measure, from which its trend line can be drawn. Add offers
 * every list a point a picture, a break where the measure has no value, and Append decides whether
 * it is stored and makes room first.
 */
#include "display/measure_trend.h"

#include <algorithm>
#include <limits>

namespace display {

namespace {

// Put in both Low and High to mark a break; NaN is the only value that differs from itself, which
// is what Break() tests.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void MeasureTrends::Append(std::vector<TrendPoint>& points, const TrendPoint& p) {
    // One break is enough however long the value is missing.
    if (p.Break() && (points.empty() || points.back().Break())) return;
    if (points.size() >= kMaxPoints) {
        // Pairs merged: a break stays a break, two points of different runs stay apart.
        std::vector<TrendPoint> merged;
        merged.reserve(points.size() / 2 + 1);
        for (size_t i = 0; i < points.size(); i += 2) {
            // The test for a last point without a partner comes first, so that points[i + 1] is
            // never read past the end.
            if (i + 1 == points.size() || points[i].Break() || points[i + 1].Break() || points[i].Run != points[i + 1].Run) {
                merged.push_back(points[i]);
                if (i + 1 < points.size()) merged.push_back(points[i + 1]);
                continue;
            }
            // The merged point keeps the time and run of the earlier one: 65536 values of one run
            // become 32768, then the new point follows.
            TrendPoint m = points[i];
            m.Low = std::min(points[i].Low, points[i + 1].Low);
            m.High = std::max(points[i].High, points[i + 1].High);
            merged.push_back(m);
        }
        points = std::move(merged);
    }
    points.push_back(p);
}

void MeasureTrends::Add(double seconds, uint64_t run, const MeasureValues& values, bool spectrum) {
    for (int m = 0; m < kMeasureCount; ++m) {
        TrendPoint p{seconds, kNaN, kNaN, run};
        // The other view's measures are not measured while this one is shown.
        if (InSpectrum(Measure(m)) == spectrum && values[size_t(m)]) p.Low = p.High = *values[size_t(m)];
        Append(points_[size_t(m)], p);
    }
}

void MeasureTrends::DropBefore(double seconds) {
    for (auto& points : points_) {
        // With no point at or after `seconds`, the whole list is erased.
        const auto first = std::find_if(points.begin(), points.end(), [seconds](const TrendPoint& p) { return p.Seconds >= seconds; });
        points.erase(points.begin(), first);
    }
}

void MeasureTrends::Clear() {
    for (auto& points : points_) points.clear();
}

// A new run stores no break of its own, so the runs are compared here.
bool MeasureTrends::Joined(const std::vector<TrendPoint>& points, size_t i) {
    return i > 0 && i < points.size() && !points[i].Break() && !points[i - 1].Break() && points[i].Run == points[i - 1].Run;
}

}  // namespace display
