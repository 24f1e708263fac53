// A recording read back on the screen: a 10-minute "0.5 ms" recording (6.7 million samples, as
// the board sends them: 1024-sample blocks) drawn whole and at every zoom down to one sample a
// column, a whole redraw each (grid, trace, readouts, cursors), and a drag: a pan of a few columns
// and the picture after it. The pyramid's build time and bytes beside the counts'.
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/null_link.h"
#include "display/refresh.h"
#include "instrument/instrument.h"
#include "platform/frame_mailbox.h"
#include "review/recording_view.h"
#include "workers/workers.h"

namespace {

constexpr size_t kTenMinutes = 6'700'000;  // 600 s of "0.5 ms" blocks as the line lets them through

interchange::TRecording TenMinutes() {
    interchange::TRecording r;
    r.Path = "dix-minutes.csv";
    interchange::TRecordedRun run;
    run.TimeIndex = 2;
    run.VoltIndex = 0;
    run.SecondsPerSample = 1e-5;
    run.VoltsPerCount = 0.1562;
    run.Counts.resize(kTenMinutes);
    for (size_t i = 0; i < kTenMinutes; ++i) {
        if (i % 1024 == 0) run.BlockStarts.push_back(i);
        run.Counts[i] = uint8_t(128 + 90 * std::sin(2 * M_PI * double(i) / 100.0) + (i * 2654435761u >> 29));
    }
    r.Runs.push_back(std::move(run));
    return r;
}

const interchange::TRecording& Recording() {
    static const interchange::TRecording r = TenMinutes();
    return r;
}

struct ReadingScope {
    NullLink Link;
    TInstrument F{Link};
    display::TDisplayState State;
    std::shared_ptr<review::TRecordingView> View = std::make_shared<review::TRecordingView>(Recording());
    ReadingScope() {
        workers::ConstructWithoutWindow(F, false);
        F.Reading = View;
        F.PlacingCursor1 = 1;  // one cross-hair follows the pointer, as on a screen in use
        F.MouseX = 250;
        F.MouseY = 100;
    }
    void Redraw() {
        RefreshDisplay(F, State);
        F.Screen->TakeLatest();
    }
};

// Arg: samples a column; 0 for the whole recording.
void BM_ReadingRedraw(benchmark::State& state) {
    ReadingScope s;
    s.View->SetZoom(state.range(0) ? uint64_t(state.range(0)) : s.View->WholeZoom());
    s.View->Pan(int64_t(s.View->TotalColumns() / 2));  // somewhere in the middle
    for (auto _ : state) s.Redraw();
    state.counters["zoom"] = double(s.View->Zoom());
}
BENCHMARK(BM_ReadingRedraw)->Arg(0)->Arg(1)->Arg(16)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

// One step of a drag: the screen moves by 7 columns, and the picture is drawn again.
void BM_ReadingDragStep(benchmark::State& state) {
    ReadingScope s;
    s.View->SetZoom(uint64_t(state.range(0)));
    int direction = 7;
    for (auto _ : state) {
        const uint64_t before = s.View->FirstColumn();
        s.View->Pan(direction);
        if (s.View->FirstColumn() == before) direction = -direction;  // at an end: back the other way
        s.Redraw();
    }
}
BENCHMARK(BM_ReadingDragStep)->Arg(1)->Arg(64)->Arg(4096)->Unit(benchmark::kMicrosecond);

void BM_ReadingPyramid(benchmark::State& state) {
    const interchange::TRecording& r = Recording();
    size_t bytes = 0;
    for (auto _ : state) {
        review::TMinMaxPyramid p(r.Runs[0].Counts);
        bytes = p.Bytes();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["pyramid_MB"] = double(bytes) / 1e6;
    state.counters["counts_MB"] = double(kTenMinutes) / 1e6;
}
BENCHMARK(BM_ReadingPyramid)->Unit(benchmark::kMillisecond);

}  // namespace
