// The rolling calibres in time order, against a board that samples a 5 Hz sine at the moment
// it answers each request, as a real board does: the frame CSV and the measurements of a frozen
// "100 ms" screen hold the measured samples alone, oldest first, at their arrival times, and
// read 5 Hz; the rolling display on the screen stays as it was.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/control_handlers.h"
#include "display/frame_csv.h"
#include "display/frame_measures.h"
#include "history/history.h"
#include "instrument/instrument.h"
#include "platform/monotonic_clock.h"
#include "tests/support/fake_window.h"
#include "tests/support/scripted_board.h"
#include "tests/support/wait.h"
#include "workers/workers.h"

using namespace std::chrono_literals;

namespace {

constexpr int kRolling = 9;  // "100 ms": 2 ms a column
constexpr double kHz = 5.0;

struct Row {
    double TimeS;
    int Count;
};

std::vector<Row> TimeRows(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    for (int i = 0; i <= display::kCsvHeaderLines; ++i) std::getline(in, line);
    EXPECT_EQ(line, "index,time_s,volts,count");
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        std::istringstream cells(line);
        std::string index, time, volts, count;
        std::getline(cells, index, ',');
        std::getline(cells, time, ',');
        std::getline(cells, volts, ',');
        std::getline(cells, count, ',');
        rows.push_back({std::stod(time), std::stoi(count)});
    }
    return rows;
}

}  // namespace

TEST(RollingOrder, TheFrozenRollingFrameIsTakenInTimeOrderWithTrueTimesAndReadsTheRightFrequency) {
    ScriptedBoard board;
    const int64_t t0 = platform::MonotonicNs();
    board.SetRollingSignal([t0](int64_t now) {
        return uint8_t(std::lround(128 + 60 * std::sin(2 * M_PI * kHz * double(now - t0) * 1e-9)));
    });
    FakeWindowLink ui;
    auto f = std::make_unique<TInstrument>(ui);
    workers::ConstructWithoutWindow(*f, true);
    {
        platform::WaitForSingle(f->DisplayLock, platform::kInfinite);
        f->Recall = std::make_unique<history::THistory>(*f->Blocks);
        f->DisplayLock.Release();
    }
    // Every block the instrument publishes, as the test's own reader of the stream.
    TBlockReader reader = f->Blocks->Attach();
    std::vector<TBlockRecord> blocks;
    const auto take = [&] {
        TBlockRecord b;
        while (reader.TryTake(b).Got)
            if (b.TimeIndex == kRolling) blocks.push_back(b);
    };

    f->SetPortText(board.PortPath());
    f->Signal(OpenRequest);
    ASSERT_TRUE(WaitUntil([&] { return f->Connected.load() && !f->Ev(Start).IsSet(); }, 10s));
    f->TmpDivItem = kRolling;
    TmpDivChange(*f);
    // Past the 512 positions of the rolling display: it has wrapped.
    ASSERT_TRUE(WaitUntil(
        [&] {
            take();
            return blocks.size() >= 700;
        },
        20s));
    FrezBtnClick(*f);
    // Back in the control thread's main wait: a trigger arm at a rolling calibre is taken at once.
    f->Signal(TriggerArm);
    ASSERT_TRUE(WaitUntil([&] { return !f->Ev(TriggerArm).IsSet(); }, 10s));
    take();

    const auto snap = display::TakeSnapshot(*f);
    ASSERT_TRUE(snap);
    const std::vector<Row> rows = TimeRows(display::FrameCsv(*snap));
    ASSERT_EQ(rows.size(), 500u);
    // The frequency, from the file alone and in "Mesures", is the sine's, to within what the
    // times allow: an edge lies between two samples (their widest gap) and each time is the
    // arrival, some delay after the board took the sample (their spread). Both are a few
    // milliseconds on a quiet machine, more on a busy one.
    const auto sent = board.BlocksSent();
    ASSERT_GE(sent.size(), blocks.back().Sequence + 1);
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    for (size_t i = blocks.size() - rows.size(); i < blocks.size(); ++i) {
        const int64_t delay = blocks[i].ArrivalNs - sent[blocks[i].Sequence].SampledNs;
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    double widestGap = 0;
    for (size_t i = 1; i < rows.size(); ++i) widestGap = std::max(widestGap, rows[i].TimeS - rows[i - 1].TimeS);
    const double span = rows.back().TimeS - rows.front().TimeS;
    const double tolerance = kHz * (0.01 + 2 * (double(highest - lowest) * 1e-9 + widestGap) / span);
    std::vector<uint8_t> counts;
    std::vector<double> times;
    for (const Row& r : rows) {
        counts.push_back(uint8_t(r.Count));
        times.push_back(r.TimeS);
    }
    const auto fromFile = display::MeasureCounts(counts, snap->SecondsPerSample, snap->VoltsPerCount, times);
    ASSERT_TRUE(fromFile.FrequencyHz);
    EXPECT_NEAR(*fromFile.FrequencyHz, kHz, tolerance) << "delays spread over " << (highest - lowest) / 1000 << " us, widest gap " << widestGap * 1e3 << " ms";
    const auto measured = display::MeasureShown(*snap);
    ASSERT_TRUE(measured.FrequencyHz);
    EXPECT_NEAR(*measured.FrequencyHz, kHz, tolerance);
    // The rows are the last 500 samples measured, oldest first, each at its arrival from the
    // first: none that was not measured, none out of order.
    ASSERT_GE(blocks.size(), rows.size());
    const size_t from = blocks.size() - rows.size();
    int misplaced = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TBlockRecord& b = blocks[from + i];
        if (rows[i].Count != b.Samples[0] ||
            std::abs(rows[i].TimeS - double(b.ArrivalNs - blocks[from].ArrivalNs) * 1e-9) > 2e-6)
            ++misplaced;
    }
    EXPECT_EQ(misplaced, 0) << "rows that are not the measured sample of their place and time";
    for (size_t i = 1; i < rows.size(); ++i) ASSERT_GT(rows[i].TimeS, rows[i - 1].TimeS) << i;

    // The screen still rolls: ScreenBuffer is as the rolling write left it.
    platform::WaitForSingle(f->DisplayLock, platform::kInfinite);
    const size_t run = blocks.size();
    int position = int((run - 1) % 512) + 1;
    EXPECT_EQ(f->ScreenSample(position), blocks.back().Samples[0]);
    f->DisplayLock.Release();
    reader = {};  // a reader never outlives its ring
    f.reset();
}
