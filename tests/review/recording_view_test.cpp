// A recording on the screen: the columns of any zoom and place against a plain scan of the runs,
// zoom, pan and block steps, and the pixels: a one-sample glitch seen from the whole recording,
// gaps never joined, one block at one sample a column drawn exactly as the live screen draws it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "display/frame_snapshot.h"
#include "platform/surface.h"
#include "review/recording_view.h"
#include "tests/display/display_fixture.h"

using review::TColumn;
using review::TColumns;
using review::TMinMax;
using review::TRecordingView;

namespace {

constexpr platform::Pen kPen{0, 0, 200, platform::PenStyle::Solid};

interchange::TRecordedRun MakeRun(std::vector<uint8_t> counts, size_t blockLength = 1024, double secondsPerSample = 1e-5) {
    interchange::TRecordedRun r;
    r.TimeIndex = 2;
    r.VoltIndex = 0;
    r.SecondsPerSample = secondsPerSample;
    r.VoltsPerCount = 0.1562;
    for (size_t b = 0; b < counts.size(); b += blockLength) r.BlockStarts.push_back(b);
    r.Counts = std::move(counts);
    return r;
}

std::vector<uint8_t> Sine(size_t n, double period, double amplitude = 90, double phase = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(128 + amplitude * std::sin(2 * M_PI * double(i) / period + phase));
    return v;
}

interchange::TRecording Recording(std::vector<interchange::TRecordedRun> runs) {
    interchange::TRecording r;
    r.Path = "/tmp/essai.csv";
    r.Runs = std::move(runs);
    return r;
}

// The columns of the whole recording at a zoom, by a plain scan: each run's from its first sample,
// an empty one between two runs.
std::vector<TColumn> SlowColumns(const interchange::TRecording& rec, uint64_t zoom) {
    std::vector<TColumn> all;
    for (size_t r = 0; r < rec.Runs.size(); ++r) {
        if (r > 0) all.push_back({});
        const auto& c = rec.Runs[r].Counts;
        for (size_t a = 0; a < c.size(); a += zoom) {
            TColumn col;
            for (size_t i = a; i < std::min(c.size(), a + zoom); ++i) col.Range.Add(c[i]);
            col.Joined = a > 0;
            all.push_back(col);
        }
    }
    return all;
}

QImage Blank() {
    QImage image(kScreenWidth, kPictureHeight, QImage::Format_RGB32);
    image.fill(platform::kWhite);
    return image;
}

// Rows of client column x holding the pen.
std::vector<int> LitRows(const QImage& image, int x) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x - kScreenLeft, y) == kPen.Rgb()) rows.push_back(y + kScreenTop);
    return rows;
}

QImage Drawn(const TRecordingView& view) {
    QImage image = Blank();
    platform::Surface s(image, kScreenLeft, kScreenTop);
    view.DrawTrace(s, kPen);
    return image;
}

}  // namespace

TEST(RecordingView, ColumnsOfEveryZoomAndPlaceMatchAScan) {
    const auto rec = Recording({MakeRun(Sine(70'001, 333)), MakeRun(Sine(5'000, 50, 40)), MakeRun(Sine(123'456, 1000, 120, 1))});
    TRecordingView view(rec);
    EXPECT_LE(view.TotalColumns(), 500u);
    EXPECT_GT(review::TotalColumnsAt({70'001, 5'000, 123'456}, view.WholeZoom() - 1), 500u);
    const struct {
        uint64_t Zoom;
        int64_t Pan;
    } cases[] = {{1, 0}, {1, 69'800}, {1, 70'001}, {2, 35'000}, {3, 12'345}, {16, 4'000},
                 {100, 690}, {333, 0}, {view.WholeZoom(), 0}, {64, 1'000'000}};
    for (const auto& c : cases) {
        view.SetZoom(c.Zoom, 0);
        view.Pan(-int64_t(view.FirstColumn()));
        view.Pan(c.Pan);
        const auto all = SlowColumns(rec, c.Zoom);
        ASSERT_EQ(view.TotalColumns(), all.size()) << "zoom " << c.Zoom;
        const uint64_t first = std::min<uint64_t>(uint64_t(c.Pan), all.size() > 500 ? all.size() - 500 : 0);
        ASSERT_EQ(view.FirstColumn(), first) << "zoom " << c.Zoom << " pan " << c.Pan;
        TColumns got;
        view.Columns(got);
        for (int x = 0; x < 500; ++x) {
            const TColumn want = first + uint64_t(x) < all.size() ? all[first + uint64_t(x)] : TColumn{};
            const TColumn& g = got[size_t(x)];
            ASSERT_EQ(g.Range.Empty(), want.Range.Empty()) << "zoom " << c.Zoom << " column " << x;
            if (want.Range.Empty()) continue;
            ASSERT_EQ(g.Range.Min, want.Range.Min) << "zoom " << c.Zoom << " column " << x;
            ASSERT_EQ(g.Range.Max, want.Range.Max) << "zoom " << c.Zoom << " column " << x;
            ASSERT_EQ(g.Joined, want.Joined && x > 0) << "zoom " << c.Zoom << " column " << x;
        }
    }
}

TEST(RecordingView, ZoomKeepsTheSampleUnderTheAnchor) {
    TRecordingView view(Recording({MakeRun(Sine(1'000'000, 777))}));
    EXPECT_EQ(view.Zoom(), view.WholeZoom());
    EXPECT_EQ(view.WholeZoom(), 2000u);
    // From the whole down to one sample a column and back, around column 100: each step in shows
    // there a part of what the column showed before.
    std::vector<uint64_t> zooms;
    while (view.Zoom() > 1) {
        const uint64_t from = view.PlaceOf(100).Sample, to = from + view.Zoom();
        view.ZoomIn(100);
        zooms.push_back(view.Zoom());
        const auto p = view.PlaceOf(100);
        ASSERT_GE(p.Sample, from) << view.Zoom();
        ASSERT_LE(p.Sample + view.Zoom(), to) << view.Zoom();
    }
    EXPECT_EQ(zooms, (std::vector<uint64_t>{1024, 512, 256, 128, 64, 32, 16, 8, 4, 2, 1}));
    while (view.Zoom() < view.WholeZoom()) view.ZoomOut(100);
    EXPECT_EQ(view.FirstColumn(), 0u);  // the whole recording again
    EXPECT_EQ(view.Zoom(), 2000u);
    // Never past the ends: nothing left of the first sample, the last on the right edge at most.
    view.SetZoom(1, 400);
    view.Pan(-int64_t(view.FirstColumn()) - 5);
    EXPECT_EQ(view.FirstColumn(), 0u);
    view.Pan(10'000'000);
    EXPECT_EQ(view.FirstColumn(), 1'000'000u - 500);
}

TEST(RecordingView, BlockStepsGoFromBlockStartToBlockStartAcrossRuns) {
    TRecordingView view(Recording({MakeRun(Sine(3 * 1024, 100)), MakeRun(Sine(2 * 1024, 100))}));
    view.SetZoom(1, 0);
    view.Pan(-1'000'000);
    const struct {
        int Direction;
        size_t Run;
        uint64_t Sample;
        const char* Where;
    } steps[] = {{+1, 0, 1024, "bloc 2 / 5, partie 1 / 2"}, {+1, 0, 2048, "bloc 3 / 5, partie 1 / 2"},
                 {+1, 1, 0, "bloc 4 / 5, partie 2 / 2"},    {+1, 1, 1024, "bloc 5 / 5, partie 2 / 2"},
                 {-1, 1, 0, "bloc 4 / 5, partie 2 / 2"},    {-1, 0, 2048, "bloc 3 / 5, partie 1 / 2"},
                 {-1, 0, 1024, "bloc 2 / 5, partie 1 / 2"}, {-1, 0, 0, "bloc 1 / 5, partie 1 / 2"},
                 {-1, 0, 0, "bloc 1 / 5, partie 1 / 2"}};
    for (const auto& s : steps) {
        view.StepBlock(s.Direction);
        const auto p = view.PlaceOf(0);
        EXPECT_EQ(p.Run, s.Run) << s.Where;
        EXPECT_EQ(p.Sample, s.Sample) << s.Where;
        EXPECT_EQ(view.Where(), s.Where);
    }
}

TEST(RecordingView, TheTimesShownAreWhenTheSamplesWereTakenWithTheTurnaroundSaid) {
    // Four blocks of 1024 samples at 10 µs, one every 100 ms (the board's turnaround between them),
    // the recording starting 90 ms before the first.
    interchange::TRecordedRun run = MakeRun(Sine(4 * 1024, 100));
    run.StartSeconds = 0.09;
    run.BlockSeconds = {0.09, 0.19, 0.29, 0.39};
    TRecordingView view(Recording({run}));
    const struct {
        uint64_t Zoom;
        int64_t FirstSample;
        const char* Times;
    } cases[] = {
        {1, 1024, "de 0.1900 s à 0.1950 s"},                         // one block: its own 500 samples
        {1, 1024 + 800, "de 0.198 s à 0.293 s, blocs bout à bout"},  // across a turnaround
        {view.WholeZoom(), 0, "de 0.09 s à 0.40 s, blocs bout à bout"},  // all: 41 ms of samples
    };
    for (const auto& c : cases) {
        view.SetZoom(c.Zoom, 0);
        view.Pan(-int64_t(view.FirstColumn()) + c.FirstSample / int64_t(c.Zoom));
        EXPECT_EQ(view.Times(), c.Times) << c.Zoom << " " << c.FirstSample;
    }
}

TEST(RecordingView, AOneSampleGlitchInAnHourShowsFromTheWholeRecording) {
    // An hour at the rolling "100 ms" calibre's pace would be short: 6.7 million samples of a quiet
    // signal, one of them far off.
    std::vector<uint8_t> counts(6'700'000, 130);
    const size_t at = 4'321'987;
    counts[at] = 250;
    TRecordingView view(Recording({MakeRun(std::move(counts))}));
    ASSERT_EQ(view.FirstColumn(), 0u);
    const int column = int(at / view.Zoom());
    const QImage image = Drawn(view);
    const std::vector<int> rows = LitRows(image, kScreenLeft + column);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), 276 - 250);
    EXPECT_EQ(rows.back(), 276 - 130);
    // Its own column holds the way up and down; the others are a dot.
    EXPECT_EQ(LitRows(image, kScreenLeft + column - 1), std::vector<int>{276 - 130});
    EXPECT_EQ(LitRows(image, kScreenLeft + column + 1), std::vector<int>{276 - 130});
}

TEST(RecordingView, GapsAreNeverJoined) {
    // A run at 50, a gap, a run at 200: at the whole recording and at one sample a column.
    TRecordingView view(Recording({MakeRun(std::vector<uint8_t>(20'000, 50)), MakeRun(std::vector<uint8_t>(20'000, 200))}));
    for (uint64_t zoom : {view.WholeZoom(), uint64_t(1)}) {
        view.SetZoom(zoom, 0);
        view.Pan(-int64_t(view.FirstColumn()));
        const int64_t gapColumn = int64_t((20'000 + zoom - 1) / zoom);
        view.Pan(gapColumn - 250);  // the gap in the middle of the screen, when there is room
        const QImage image = Drawn(view);
        const int gap = kScreenLeft + int(gapColumn - int64_t(view.FirstColumn()));
        EXPECT_TRUE(LitRows(image, gap).empty()) << "zoom " << zoom;
        EXPECT_EQ(LitRows(image, gap - 1), std::vector<int>{276 - 50}) << "zoom " << zoom;
        EXPECT_EQ(LitRows(image, gap + 1), std::vector<int>{276 - 200}) << "zoom " << zoom;
    }
}

class ReadingScreenTest : public DisplayTest {};

TEST_F(ReadingScreenTest, OneBlockAtOneSampleAColumnIsDrawnAsTheLiveScreenDrawsIt) {
    std::vector<uint8_t> blocks;
    for (int b = 0; b < 3; ++b) {
        const auto block = Sine(1024, 90 + 13 * b, 60 + 10 * b, b);
        blocks.insert(blocks.end(), block.begin(), block.end());
    }
    f.TriggerPosition = 0;  // a level above every sample: the live screen draws from the first
    // The live picture of block 2.
    SetFrame(std::vector<int>(blocks.begin() + 1024, blocks.begin() + 2048));
    Refresh();
    const QImage live = Picture().copy();
    const std::string liveMin = Last(TControl::EditMin), liveMax = Last(TControl::EditMax);

    auto view = std::make_shared<TRecordingView>(Recording({MakeRun(blocks)}));
    view->SetZoom(1, 0);
    view->Pan(-10'000);
    view->StepBlock(+1);
    f.Reading = view;
    SetFlatFrame(127);  // not what the screen shows now
    Refresh();
    EXPECT_EQ(Picture(), live);
    // Several periods in the 500 shown: the same extremes as the whole block.
    EXPECT_EQ(Last(TControl::EditMin), liveMin);
    EXPECT_EQ(Last(TControl::EditMax), liveMax);

    // Its frame, for Mesures, the CSV and the reference: the block from the left edge, at its scales.
    const auto s = display::TakeSnapshot(f);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Reading);
    EXPECT_EQ(s->First, 0);
    EXPECT_EQ(s->Samples[0], blocks[1024]);
    EXPECT_EQ(s->Samples[1023], blocks[2047]);
    EXPECT_DOUBLE_EQ(s->SecondsPerSample, 1e-5);
    EXPECT_EQ(s->Where, "essai.csv, bloc 2 / 3");
}
