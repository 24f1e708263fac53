// The trigger search as the control thread runs it for every block (display::GateBlock: the search,
// the counts, the mode's decision), at every mode, slope and position, on the frame that costs it
// most: one whose level lies between its extremes but that never enters the band nor steps over
// it (a square below the band, and one high sample at the very end, past every place a crossing
// may have), so that every place is looked at by both tests. Goal: <= 5 us a block.
#include <benchmark/benchmark.h>

#include "bench/null_link.h"
#include "display/trigger_search.h"
#include "display/trigger_state.h"
#include "instrument/instrument.h"
#include "workers/workers.h"

namespace {

void BM_TriggerGate(benchmark::State& state) {
    NullLink link;
    TInstrument f(link);
    workers::ConstructWithoutWindow(f, false);
    display::SetTriggerMode(f, display::TriggerMode(state.range(0)));
    display::SetTriggerSlope(f, display::TriggerSlope(state.range(1)));
    display::SetTriggerColumn(f, int(state.range(2)));
    f.TriggerPosition = 131;  // level 125, within 40..210 but never within 125 +- 5 nor over it
    f.Running = 1;
    uint8_t block[kScreenSamples];
    for (int i = 0; i < kScreenSamples; ++i) block[i] = (i / 70) % 2 ? 40 : 118;
    block[kScreenSamples - 1] = 210;
    for (auto _ : state) {
        benchmark::DoNotOptimize(display::GateBlock(f, block, kScreenSamples, 1));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TriggerGate)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 50, 250, 450}})
    ->ArgNames({"mode", "slope", "column"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
