/*
 * Maps a recording's samples onto the 500 columns of the scope screen and answers questions about
 * what is in view. The constructor drops empty runs and builds per-run indexes; after that the
 * state that moves is zoom_ and first_, with offsets_ and total_ derived from zoom_. A change of
 * zoom sets zoom_, calls Layout, then Place, in that order, since ColumnOf and Place read what
 * Layout computed. Readers go from a screen column to a run and sample through PlaceOf, or walk
 * the columns in Columns, whose result DrawTrace hands to DrawColumns.
 */
#include "review/recording_view.h"

#include <algorithm>
#include <cmath>

#include "platform/number_format.h"
#include "platform/surface.h"

namespace review {

namespace {

constexpr int kLeft = 43;      // the screen's first client column
// Rows grow downwards, so count 0 lies on row 276 and count 255 on row 21.
constexpr int kZeroRow = 276;  // a count s is drawn on client row 276 - s

// Rounds up so that a partly filled last column still counts: 10 samples at zoom 4 give (10 + 3) /
// 4 = 3 columns. `b` must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b) {
    return (a + b - 1) / b;
}

// "25 ms", "1,5 s", "250 µs": three significant digits at most, the user's separator.
std::string Duration(double seconds) {
    static constexpr struct {
        double Scale;
        const char* Unit;
    } kUnits[] = {{1.0, "s"}, {1e-3, "ms"}, {1e-6, "µs"}};
    // The 0.9995 moves to the larger unit just before rounding would reach 1000: 0.9996 s reads "1
    // s", not "1000 ms", while 0.9994 s reads "999 ms". Zero ends at the last unit, as "0 µs".
    auto u = std::begin(kUnits);
    while (u + 1 != std::end(kUnits) && seconds < u->Scale * 0.9995) ++u;
    const double v = seconds / u->Scale;
    // The limits sit half a last digit below 100 and 10, so a value that rounds up does not gain a
    // fourth digit: 99.96 prints as "100", not "100.0".
    const int decimals = v >= 99.95 ? 0 : v >= 9.995 ? 1 : 2;
    std::string text = platform::FloatToStrF(v, platform::FloatFormat::Fixed, 15, decimals);
    const std::string& sep = platform::DecimalSeparator();
    // Zeros are stripped only behind a separator, or "250" would become "25". "25.0" first loses
    // its zero, then the separator left at its end.
    if (text.find(sep) != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.size() >= sep.size() && text.compare(text.size() - sep.size(), sep.size(), sep) == 0)
            text.resize(text.size() - sep.size());
    }
    return text + " " + u->Unit;
}

}  // namespace

uint64_t TotalColumnsAt(const std::vector<uint64_t>& runSamples, uint64_t zoom) {
    uint64_t total = 0;
    for (uint64_t n : runSamples) total += CeilDiv(n, zoom);
    // Tested for empty because size() - 1 would wrap around. Runs of 1000 and 10 samples at zoom 4
    // take 250 + 3 columns and one gap, 254.
    return runSamples.empty() ? 0 : total + runSamples.size() - 1;
}

void DrawColumns(platform::Surface& s, const TColumns& columns, bool envelope, const platform::Pen& trace) {
    s.SelectPen(trace);
    if (!envelope) {
        for (int x = 0; x < kColumns;) {
            if (columns[size_t(x)].Range.Empty()) {
                ++x;
                continue;
            }
            s.MoveTo(kLeft + x, kZeroRow - columns[size_t(x)].Range.Max);
            // `e` stops at the first column that does not continue this run, or at the screen's
            // edge. A run of one sample skips the loop and gets its single pixel from the LineTo
            // below.
            int e = x + 1;
            for (; e < kColumns && columns[size_t(e)].Joined; ++e) s.LineTo(kLeft + e, kZeroRow - columns[size_t(e)].Range.Max);
            // A run that ends on the screen: its last sample too, which the line leaves out.
            if (e < kColumns) s.LineTo(s.CurrentX() + 1, s.CurrentY());
            x = e;
        }
        return;
    }
    TMinMax before;
    for (int x = 0; x < kColumns; ++x) {
        const TColumn& c = columns[size_t(x)];
        if (c.Range.Empty()) {
            before = {};
            continue;
        }
        int lo = c.Range.Min, hi = c.Range.Max;
        // With (100, 110) before and (120, 130) here, lo drops to 110 and the two strokes meet.
        // Where the ranges already overlap, neither min nor max changes anything.
        if (c.Joined && !before.Empty()) {
            // Down or up to the column before, as the signal went from one to the other.
            lo = std::min<int>(lo, before.Max);
            hi = std::max<int>(hi, before.Min);
        }
        s.MoveTo(kLeft + x, kZeroRow - hi);
        // One row further down, since the line leaves out its end point; a column with lo equal to
        // hi would otherwise draw nothing.
        s.LineTo(kLeft + x, kZeroRow - lo + 1);
        // The column's own range, not the stretched lo and hi, or each extension would carry over
        // into the next column.
        before = c.Range;
    }
}

TRecordingView::TRecordingView(interchange::TRecording recording) : recording_(std::move(recording)) {
    auto& runs = recording_.Runs;
    // Done before the indexes are built, so that pyramids_, sums_ and blocksBefore_ share their
    // positions with recording_.Runs. Later code also counts on Counts.size() - 1 not wrapping.
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const auto& r) { return r.Counts.empty(); }), runs.end());
    std::vector<uint64_t> sizes;
    for (auto& r : runs) {
        // Gives each run a block that starts at sample 0, so BlockStarts is never empty: StepBlock
        // takes its back().
        if (r.BlockStarts.empty() || r.BlockStarts.front() != 0) r.BlockStarts.insert(r.BlockStarts.begin(), 0);
        pyramids_.emplace_back(std::span<const uint8_t>(r.Counts));
        sums_.emplace_back(std::span<const uint8_t>(r.Counts));
        blocksBefore_.push_back(blockCount_);
        blockCount_ += r.BlockStarts.size();
        samples_ += r.Counts.size();
        sizes.push_back(r.Counts.size());
    }
    // The least zoom that fits: the column count falls as the zoom grows.
    uint64_t lo = 1, hi = sizes.empty() ? 1 : *std::max_element(sizes.begin(), sizes.end());
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (TotalColumnsAt(sizes, mid) <= uint64_t(kColumns))
            hi = mid;
        else
            lo = mid + 1;
    }
    wholeZoom_ = lo;
    zoom_ = wholeZoom_;
    Layout();
}

// Runs of 1000 and 10 samples at zoom 4 start at columns 0 and 251, the extra one being the gap;
// the last run's gap is taken off total_, 254. first_ is left as it was, so Place has to follow.
void TRecordingView::Layout() {
    offsets_.clear();
    uint64_t column = 0;
    for (const auto& r : recording_.Runs) {
        offsets_.push_back(column);
        column += CeilDiv(r.Counts.size(), zoom_) + 1;
    }
    total_ = column > 0 ? column - 1 : 0;
}

uint64_t TRecordingView::ColumnOf(size_t run, uint64_t sample) const {
    return offsets_[run] + sample / zoom_;
}

// The comparison comes before the subtraction because both are unsigned. With 2000 columns, column
// 1990 at anchor 250 would give 1740, which is held to 1500 so that the screen stays full; a
// recording that fits always starts at 0.
void TRecordingView::Place(uint64_t column, int anchor) {
    const uint64_t last = total_ > uint64_t(kColumns) ? total_ - kColumns : 0;
    first_ = column > uint64_t(anchor) ? std::min(last, column - uint64_t(anchor)) : 0;
}

TRecordingView::TPlace TRecordingView::PlaceOf(int column) const {
    TPlace p;
    const uint64_t g = first_ + uint64_t(std::max(column, 0));
    if (Empty() || g >= total_) {
        p.Past = true;
        p.Run = recording_.Runs.empty() ? 0 : recording_.Runs.size() - 1;
        p.Sample = recording_.Runs.empty() ? 0 : recording_.Runs.back().Counts.size();
        return p;
    }
    // The last run that starts at or before `g`. offsets_ begins with 0, so stepping back one is
    // always possible.
    const auto it = std::upper_bound(offsets_.begin(), offsets_.end(), g) - 1;
    p.Run = size_t(it - offsets_.begin());
    const uint64_t within = g - *it;
    const uint64_t n = recording_.Runs[p.Run].Counts.size();
    if (within >= CeilDiv(n, zoom_)) {
        p.Gap = true;
        // One past the run's last sample, as for Past above; callers that want a real sample step
        // back or move to the next run.
        p.Sample = n;
    } else {
        p.Sample = within * zoom_;
    }
    return p;
}

void TRecordingView::SetZoom(uint64_t zoom, int anchor) {
    if (Empty()) return;
    zoom = std::clamp<uint64_t>(zoom, 1, wholeZoom_);
    anchor = std::clamp(anchor, 0, kColumns - 1);
    // Read before zoom_ changes, as PlaceOf works with the old zoom and its offsets.
    TPlace p = PlaceOf(anchor);
    if (p.Past || p.Gap) p.Sample = p.Sample > 0 ? p.Sample - 1 : 0;  // the last sample before it
    // The sample under the anchor: the middle of its column, so that zooming in and out again
    // comes back to the same place.
    const uint64_t n = recording_.Runs[p.Run].Counts.size();
    // At zoom 8, column 3 of a run stands for sample 28; at zoom 4 that is column 7, whose middle,
    // 30, falls in column 3 again at zoom 8. The n - 1 matters in a last column that is only
    // partly filled.
    const uint64_t sample = std::min(n - 1, p.Sample + (p.Gap || p.Past ? 0 : zoom_ / 2));
    zoom_ = zoom;
    Layout();
    Place(ColumnOf(p.Run, sample), anchor);
}

void TRecordingView::ShowAt(size_t run, uint64_t sample, int column) {
    if (run >= recording_.Runs.size()) return;
    zoom_ = 1;
    Layout();
    Place(ColumnOf(run, std::min<uint64_t>(sample, recording_.Runs[run].Counts.size() - 1)), std::clamp(column, 0, kColumns - 1));
}

void TRecordingView::ZoomIn(int anchor) {
    // From 200 this gives 128, from 128 it gives 64: the strict comparison makes an exact power of
    // two move too.
    uint64_t z = 1;
    while (z * 2 < zoom_) z *= 2;  // the power of two below
    SetZoom(zoom_ > 1 ? z : 1, anchor);
}

void TRecordingView::ZoomOut(int anchor) {
    uint64_t z = 1;
    while (z <= zoom_) z *= 2;  // the power of two above
    SetZoom(std::min(z, wholeZoom_), anchor);
}

void TRecordingView::Pan(int64_t columns) {
    // Signed, so that a move to the left past the start becomes negative and is held at 0 instead
    // of wrapping; Place limits the other end.
    const int64_t to = int64_t(first_) + columns;
    Place(uint64_t(std::max<int64_t>(to, 0)), 0);
}

void TRecordingView::StepBlock(int direction) {
    if (Empty()) return;
    TPlace p = PlaceOf(0);
    // A gap at the left edge has a run after it, since total_ leaves out the one behind the last
    // run.
    if (p.Gap) p = {p.Run + 1, 0, false, false};
    if (p.Past) p.Sample = recording_.Runs[p.Run].Counts.size();
    const auto& runs = recording_.Runs;
    size_t run = p.Run;
    uint64_t to;
    if (direction > 0) {
        const auto& starts = runs[run].BlockStarts;
        // Searches from the last sample of the left column, not its first. At zoom 4 a block
        // starting at 10 sits in the column of samples 8 to 11; searching from 8 would find 10
        // again and the view would not move.
        const auto next = std::upper_bound(starts.begin(), starts.end(), p.Sample + zoom_ - 1);
        if (next != starts.end()) {
            to = *next;
        } else if (run + 1 < runs.size()) {
            ++run;
            to = 0;
        } else {
            return;
        }
    } else {
        const auto& starts = runs[run].BlockStarts;
        // Blocks that start strictly before the left column, so a block already at the edge is not
        // chosen again.
        const auto before = std::lower_bound(starts.begin(), starts.end(), p.Sample);
        if (before != starts.begin()) {
            to = *(before - 1);
        } else if (run > 0) {
            --run;
            to = runs[run].BlockStarts.back();
        } else {
            return;
        }
    }
    Place(ColumnOf(run, to), 0);
}

void TRecordingView::Columns(TColumns& out) const {
    out.fill(TColumn{});
    if (Empty() || first_ >= total_) return;
    size_t run = size_t(std::upper_bound(offsets_.begin(), offsets_.end(), first_) - offsets_.begin() - 1);
    uint64_t within = first_ - offsets_[run];
    for (int x = 0; x < kColumns; ++x, ++within) {
        const uint64_t n = recording_.Runs[run].Counts.size();
        const uint64_t columns = CeilDiv(n, zoom_);
        if (within == columns) {  // the gap after the run
            if (run + 1 == recording_.Runs.size()) return;
            ++run;
            // Wraps to 0 with the loop's ++within, so the next screen column is the new run's
            // first; this one stays empty as the gap.
            within = uint64_t(-1);
            continue;
        }
        TColumn& c = out[size_t(x)];
        c.Range = pyramids_[run].Range(within * zoom_, within * zoom_ + zoom_);
        // Column 0 is never joined, even in the middle of a run, because no column is drawn to its
        // left.
        c.Joined = x > 0 && within > 0;
    }
}

size_t TRecordingView::LeftRun() const {
    const TPlace p = PlaceOf(0);
    return p.Gap && p.Run + 1 < recording_.Runs.size() ? p.Run + 1 : p.Run;
}

double TRecordingView::SecondsPerColumn() const {
    return Empty() ? 0 : double(zoom_) * recording_.Runs[LeftRun()].SecondsPerSample;
}

double TRecordingView::VoltsPerCount() const {
    return Empty() ? 0 : recording_.Runs[LeftRun()].VoltsPerCount;
}

size_t TRecordingView::BlockNumber(size_t run, uint64_t sample) const {
    const auto& starts = recording_.Runs[run].BlockStarts;
    // Counts the starts at or before `sample`, which is the 1-based number in the run: starts 0
    // and 100 with sample 150 give 2, then the blocks of earlier runs are added.
    const size_t local = size_t(std::upper_bound(starts.begin(), starts.end(), sample) - starts.begin());
    return blocksBefore_[run] + std::max<size_t>(local, 1);
}

std::string TRecordingView::Where() const {
    if (Empty()) return {};
    TPlace p = PlaceOf(0);
    if (p.Gap && p.Run + 1 < recording_.Runs.size()) p = {p.Run + 1, 0, false, false};
    const uint64_t sample = std::min<uint64_t>(p.Sample, recording_.Runs[p.Run].Counts.size() - 1);
    std::string text = "bloc " + std::to_string(BlockNumber(p.Run, sample)) + " / " + std::to_string(blockCount_);
    if (recording_.Runs.size() > 1)
        text += ", partie " + std::to_string(p.Run + 1) + " / " + std::to_string(recording_.Runs.size());
    return text;
}

namespace {

// The time of sample `i` of `run`, from the recording's start: its block's own start where the file
// gives it.
double SecondsAt(const interchange::TRecordedRun& run, uint64_t i) {
    if (run.BlockSeconds.empty() || run.BlockSeconds.size() != run.BlockStarts.size())
        return run.StartSeconds + double(i) * run.SecondsPerSample;
    // k - 1 is the block that holds `i`. With starts 0 and 100, block times 0 and 0.5 s and 1 ms a
    // sample, sample 150 lies at 0.5 + 0.05 = 0.55 s, where spacing alone would say 0.15 s.
    const size_t k = size_t(std::upper_bound(run.BlockStarts.begin(), run.BlockStarts.end(), i) - run.BlockStarts.begin());
    if (k == 0) return run.StartSeconds + double(i) * run.SecondsPerSample;
    return run.BlockSeconds[k - 1] + double(i - run.BlockStarts[k - 1]) * run.SecondsPerSample;
}

}  // namespace

std::string TRecordingView::Times() const {
    TPlace a, b;
    bool found = false;
    for (int c = 0; c < kColumns && !found; ++c) {
        a = PlaceOf(c);
        found = !a.Gap && !a.Past;
    }
    if (!found) return {};
    for (int c = kColumns - 1; c >= 0; --c) {
        b = PlaceOf(c);
        if (!b.Gap && !b.Past) break;
    }
    const auto& last = recording_.Runs[b.Run];
    // PlaceOf gives a column's first sample; the span shown ends with its last, or with the run's.
    b.Sample = std::min<uint64_t>(b.Sample + zoom_ - 1, last.Counts.size() - 1);
    bool endToEnd = false;
    for (size_t r = a.Run; r <= b.Run && !endToEnd; ++r) {
        const auto& run = recording_.Runs[r];
        if (run.BlockSeconds.empty()) continue;
        const uint64_t from = r == a.Run ? a.Sample : 0, to = r == b.Run ? b.Sample : run.Counts.size() - 1;
        // Looks for a block that starts after the first shown sample and no later than the last
        // one, so a view inside a single block does not get the note.
        const auto next = std::upper_bound(run.BlockStarts.begin(), run.BlockStarts.end(), from);
        endToEnd = next != run.BlockStarts.end() && *next <= to;
    }
    // In seconds, to a tenth of the span at least: the two ends of one block at an hour read apart.
    const double from = SecondsAt(recording_.Runs[a.Run], a.Sample), to = SecondsAt(last, b.Sample);
    // A span of 0.37 s gives ceil(1.43) = 2 decimals, one of 20 s gives 0. The 1e-9 keeps the
    // logarithm finite when only one sample is shown.
    const int decimals = std::clamp(int(std::ceil(-std::log10(std::max(to - from, 1e-9) / 10))), 0, 6);
    const auto at = [decimals](double t) {
        return platform::FloatToStrF(std::max(t, 0.0), platform::FloatFormat::Fixed, 15, decimals) + " s";
    };
    return "de " + at(from) + " à " + at(to) +
           (endToEnd ? ", blocs bout à bout" : "");
}

std::string TRecordingView::Scale() const {
    return Duration(50 * SecondsPerColumn()) + "/div";
}

interchange::TRecording TRecordingView::Shown() const {
    interchange::TRecording out;
    out.Path = recording_.Path;
    const uint64_t end = first_ + kColumns;
    for (size_t r = 0; r < recording_.Runs.size(); ++r) {
        const auto& run = recording_.Runs[r];
        const uint64_t columns = CeilDiv(run.Counts.size(), zoom_);
        // The run's columns and the screen's, cut to what they share, both ends exclusive. At zoom
        // 4, a run of 10 samples at column 251 seen from column 252 keeps samples 4 to 9.
        const uint64_t a = std::max(offsets_[r], first_), b = std::min(offsets_[r] + columns, end);
        if (a >= b) continue;
        const uint64_t from = (a - offsets_[r]) * zoom_, to = std::min<uint64_t>(run.Counts.size(), (b - offsets_[r]) * zoom_);
        interchange::TRecordedRun part;
        part.TimeIndex = run.TimeIndex;
        part.VoltIndex = run.VoltIndex;
        part.SecondsPerSample = run.SecondsPerSample;
        part.VoltsPerCount = run.VoltsPerCount;
        part.StartSeconds = run.StartSeconds + double(from) * run.SecondsPerSample;
        part.Counts.assign(run.Counts.begin() + std::ptrdiff_t(from), run.Counts.begin() + std::ptrdiff_t(to));
        part.BlockStarts.push_back(0);  // the block cut at the left edge, or a whole one
        // Starts are counted anew from the cut. One equal to `from` is skipped, as the 0 above
        // already stands for it.
        for (size_t start : run.BlockStarts)
            if (start > from && start < to) part.BlockStarts.push_back(start - from);
        out.Runs.push_back(std::move(part));
    }
    return out;
}

void TRecordingView::Span(TShownSpan& out) const {
    out = {};
    if (Empty() || zoom_ == 1) return;
    // Every sample of the left edge's run within the screen.
    TPlace p = PlaceOf(0);
    if (p.Gap && p.Run + 1 < recording_.Runs.size()) p = {p.Run + 1, 0, false, false};
    if (p.Past || p.Gap) return;
    const auto& run = recording_.Runs[p.Run];
    const uint64_t columns = CeilDiv(run.Counts.size(), zoom_);
    // Exclusive, and held to this run's own columns: samples of a later run on the same screen are
    // not part of the span.
    const uint64_t lastColumn = std::min(offsets_[p.Run] + columns, first_ + kColumns);
    SpanOf(p.Run, p.Sample, std::min<uint64_t>(run.Counts.size(), (lastColumn - offsets_[p.Run]) * zoom_), out);
}

void TRecordingView::SpanOf(size_t run, uint64_t from, uint64_t to, TShownSpan& out) const {
    out = {};
    const auto& r = recording_.Runs[run];
    to = std::min<uint64_t>(to, r.Counts.size());
    if (from >= to) return;
    out.Count = to - from;
    out.SecondsPerSample = r.SecondsPerSample;
    // Extremes and sums come from the run's indexes, so they are filled in however long the
    // stretch is; only the copy of the counts and the breaks depend on kMaxCounts.
    const TMinMax m = pyramids_[run].Range(from, to);
    out.Min = m.Min;
    out.Max = m.Max;
    const TSumIndex::TSums sums = sums_[run].Range(from, to);
    out.Sum = double(sums.Sum);
    out.SumOfSquares = double(sums.Squares);
    if (out.Count > TShownSpan::kMaxCounts) return;
    out.Counts.assign(r.Counts.begin() + std::ptrdiff_t(from), r.Counts.begin() + std::ptrdiff_t(to));
    // A block that starts later than its samples' spacing after the one before it ends: a break.
    const auto& starts = r.BlockStarts;
    const auto& seconds = r.BlockSeconds;
    if (seconds.size() != starts.size()) return;
    for (size_t b = size_t(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()); b < starts.size() && starts[b] < to; ++b) {
        if (b == 0) continue;
        // 100 samples of 1 ms after a block at 0 s put the next at 0.1 s; if it starts at 0.5 s,
        // the 0.4 s left over exceeds one sample and is a break. Its position is relative to
        // out.Counts.
        const double expected = seconds[b - 1] + double(starts[b] - starts[b - 1]) * r.SecondsPerSample;
        if (seconds[b] - expected > r.SecondsPerSample) out.Breaks.push_back(starts[b] - from);
    }
}

void TRecordingView::DrawTrace(platform::Surface& s, const platform::Pen& trace) const {
    TColumns columns;
    Columns(columns);
    DrawColumns(s, columns, zoom_ > 1, trace);
}

void TRecordingView::Frame(TShownFrame& out) const {
    out = {};
    if (Empty()) return;
    TColumns columns;
    Columns(columns);
    TMinMax shown;
    // Min and Max cover all runs on the screen, whereas Counts below comes from the left run alone
    // and may go on past the right edge, up to 1024 values.
    for (const TColumn& c : columns) shown.Add(c.Range);
    out.Min = shown.Empty() ? 128 : shown.Min;
    out.Max = shown.Empty() ? 128 : shown.Max;
    // The run at the left edge, from there: the first sample of each column, up to a block.
    TPlace p = PlaceOf(0);
    if (p.Gap && p.Run + 1 < recording_.Runs.size()) p = {p.Run + 1, 0, false, false};
    const auto& run = recording_.Runs[p.Run];
    for (uint64_t i = p.Sample; i < run.Counts.size() && out.Counts.size() < 1024; i += zoom_)
        out.Counts.push_back(run.Counts[i]);
    // Counts holds one sample in zoom_, so the spacing grows by the same factor.
    out.SecondsPerSample = double(zoom_) * run.SecondsPerSample;
    out.VoltsPerCount = run.VoltsPerCount;
    out.TimeIndex = run.TimeIndex;
    out.VoltIndex = run.VoltIndex;
    const std::string& path = recording_.Path;
    const size_t slash = path.find_last_of('/');
    out.SamplesPerColumn = zoom_;
    out.Where = (slash == std::string::npos ? path : path.substr(slash + 1)) + ", " + Where();
}

}  // namespace review
