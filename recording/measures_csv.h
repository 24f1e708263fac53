// The CSV of a measurements log: the '#' lines of a recording (version, start with its offset
// from UTC, port), then time_s (seconds since the log started, monotonic clock) and the
// measurements of each picture or interval. A value that does not exist ("---" on the screen)
// is an empty field. C locale, UTF-8.
#pragma once

#include <optional>
#include <string>

#include "display/frame_measures.h"
#include "recording/block_csv.h"

namespace recording {

struct TMeasuresRow {
    double TimeS = 0.0;
    std::optional<double> FrequencyHz, PeakToPeakV, MeanV, RmsV, Duty, PeriodS, MinV, MaxV;
    // The pulse measurements, after those: a transition shorter than a sample is written as its
    // bound with a '<' before it ("<1e-05").
    std::optional<double> TopV{}, BaseV{}, AmplitudeV{};
    std::optional<display::TransitionTime> RiseS{}, FallS{};
    std::optional<double> PositiveWidthS{}, NegativeWidthS{}, OvershootPct{}, PreshootPct{};
    std::optional<int> Edges{};
};

// The row of a picture's (or a block's) measurements, time_s from the log's start; the period is
// 1 / frequency. Shared by the window's log and the headless one.
TMeasuresRow MeasuresRow(double timeS, const display::TimeMeasures& m);

std::string MeasuresCsvHeader(const TRecordingHeader& h);
void AppendMeasuresLine(std::string& out, const TMeasuresRow& row);

}  // namespace recording
