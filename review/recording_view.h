// A recording read back, as the scope screen shows it: its runs laid end to end, each followed
// by one empty column (a gap, a calibre change, lost blocks: never joined by a line), drawn at a
// zoom of 1 to WholeZoom() samples a column. At 1 sample a column the trace is the live screen's
// (a line from sample to sample); above, each column draws the (min, max) of its samples, taken
// from the runs' pyramids, so that any zoom costs 500 look-ups and hides no sample.
//
// Columns are counted for the whole recording at the zoom of the moment, each run's from its
// first sample: the view is the first column shown. Widget-free; the window owns one while it
// reads a recording and changes it under DisplayLock, which the display thread holds to draw it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/shown_recording.h"
#include "interchange/recorded_run.h"
#include "review/minmax_pyramid.h"

namespace review {

inline constexpr int kColumns = 500;  // the screen's

struct TColumn {
    TMinMax Range;        // Empty(): nothing here (a gap, or past the recording's end)
    bool Joined = false;  // continues the column before it, in the same run
};
using TColumns = std::array<TColumn, kColumns>;

// The trace of `columns` on the screen (client coordinates, the screen from (43, 20)), with the
// live trace's rules: a sample s on row 276 - s, lines that leave their end point out. `envelope`
// false: one sample a column, joined columns by a line as the live screen draws them (the last
// sample of a run before the screen's edge gets its pixel too); true: each column a vertical line
// over its (min, max), reaching the column before it when they do not overlap.
void DrawColumns(platform::Surface& s, const TColumns& columns, bool envelope, const platform::Pen& trace);

class TRecordingView final : public TShownRecording {
public:
    // Runs without samples are left out. Starts with the whole recording on the screen.
    explicit TRecordingView(interchange::TRecording recording);

    const interchange::TRecording& Recording() const { return recording_; }
    bool Empty() const { return recording_.Runs.empty(); }
    uint64_t Samples() const { return samples_; }
    size_t Blocks() const { return blockCount_; }

    // Samples a column: 1 .. WholeZoom().
    uint64_t Zoom() const { return zoom_; }
    // The least zoom that shows the whole recording on the screen (or, with very many runs, each
    // run in one column).
    uint64_t WholeZoom() const { return wholeZoom_; }
    // Columns of the whole recording at this zoom, gaps included; the first one shown.
    uint64_t TotalColumns() const { return total_; }
    uint64_t FirstColumn() const { return first_; }

    // Each keeps the sample under screen column `anchor` where it is, as far as the ends allow.
    void SetZoom(uint64_t zoom, int anchor = kColumns / 2);
    void ZoomIn(int anchor = kColumns / 2);   // halves the zoom (from the whole: the power of two below)
    void ZoomOut(int anchor = kColumns / 2);  // doubles it, up to the whole
    // Moves the screen over the recording by whole columns (positive: later), within its ends.
    void Pan(int64_t columns);
    // The block after (direction > 0) or before the one whose start is at the left edge, to the
    // left edge.
    void StepBlock(int direction);

    // One sample a column, with sample `sample` of run `run` at screen column `column` (as far as
    // the ends allow): an event found, drawn aligned as the live screen draws it.
    void ShowAt(size_t run, uint64_t sample, int column);
    // The (min, max) of any stretch of run `run`'s counts.
    const TMinMaxPyramid& Pyramid(size_t run) const { return pyramids_[run]; }

    // Where screen column `column` lies: a run and its first sample there; Gap after a run's end.
    struct TPlace {
        size_t Run = 0;
        uint64_t Sample = 0;
        bool Gap = false;
        bool Past = false;  // beyond the recording's end
    };
    TPlace PlaceOf(int column) const;

    void Columns(TColumns& out) const;
    // The run at the left edge (the one after a gap there): its seconds a column, volts a count.
    double SecondsPerColumn() const;
    double VoltsPerCount() const;
    // "bloc 12 / 4096" (and "partie 2 / 3" with several runs), for the status bar and Mesures.
    std::string Where() const;
    // The time a division lasts at this zoom: "25 ms/div".
    std::string Scale() const;
    // When the shown samples were taken, from the recording's start: "de 1.02 s à 1.39 s". At the
    // fast calibres the board's turnaround lies between blocks and the columns put the blocks end to
    // end, so that a zoomed-out division spans more time than its samples: ", blocs bout à bout".
    std::string Times() const;

    // What the screen shows, as a recording of its own: each run cut to its columns on the screen.
    interchange::TRecording Shown() const;

    // TShownRecording
    void DrawTrace(platform::Surface& s, const platform::Pen& trace) const override;
    void Frame(TShownFrame& out) const override;
    void Span(TShownSpan& out) const override;
    // The samples of run `run` from `from` to `to` as Mesures reads them.
    void SpanOf(size_t run, uint64_t from, uint64_t to, TShownSpan& out) const;

private:
    void Layout();  // offsets_ and total_ for zoom_
    uint64_t ColumnOf(size_t run, uint64_t sample) const;
    void Place(uint64_t column, int anchor);  // first_ = column - anchor, within the ends
    size_t LeftRun() const;
    size_t BlockNumber(size_t run, uint64_t sample) const;  // 1-based, over the recording

    interchange::TRecording recording_;
    std::vector<TMinMaxPyramid> pyramids_;
    std::vector<TSumIndex> sums_;
    std::vector<size_t> blocksBefore_;  // blocks of the runs before each
    uint64_t samples_ = 0;
    size_t blockCount_ = 0;
    uint64_t zoom_ = 1, wholeZoom_ = 1;
    std::vector<uint64_t> offsets_;  // the first column of each run at zoom_
    uint64_t total_ = 0;
    uint64_t first_ = 0;
};

// Columns of the recording's runs (sizes `runSamples`) at `zoom`: each run's, and a gap between two.
uint64_t TotalColumnsAt(const std::vector<uint64_t>& runSamples, uint64_t zoom);

}  // namespace review
