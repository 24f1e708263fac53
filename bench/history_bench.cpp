// The history's cost: keeping one block (a 1024-sample block of the fast calibres, a one-sample
// block of the rolling ones), taken from the block stream as the display thread takes it, and
// the memory of a full history (1000 blocks and 20 million samples), as the process's resident
// set grows.
#include <cstdio>
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "history/history.h"

namespace {

long ResidentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

TBlockRecord Block(int length) {
    TBlockRecord b;
    b.TimeIndex = length == 1 ? 9 : 2;
    b.Length = uint16_t(length);
    for (int i = 0; i < kBlockRecordSamples; ++i) b.Samples[i] = uint8_t(i * 7);
    return b;
}

// Published, then taken in by CatchUp: the whole road from the ring, per block.
void BM_HistoryKeepsABlock(benchmark::State& state) {
    const int length = int(state.range(0));
    auto stream = std::make_unique<TBlockStream>(kBlockStreamCapacity);
    auto history = std::make_unique<history::THistory>(*stream);
    TBlockRecord b = Block(length);
    // Past the bounds first, so that every block kept also drops one.
    const int warm = length == 1 ? 0 : int(history::kKeptBlocks) + 10;
    for (int i = 0; i < warm; ++i) history->Keep(b);
    int64_t t = 0;
    for (auto _ : state) {
        b.ArrivalNs = (t += 2'600'000);
        b.Sequence = stream->Published();
        stream->Publish(b, b.UsedBytes());
        history->CatchUp();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistoryKeepsABlock)->Arg(1024)->Arg(1)->Unit(benchmark::kNanosecond);

// A full history: 1000 fast blocks and 20 million rolling samples, the bounds reached.
void BM_FullHistoryMemory(benchmark::State& state) {
    for (auto _ : state) {
        const long before = ResidentBytes();
        TBlockStream stream(64);
        auto history = std::make_unique<history::THistory>(stream);
        TBlockRecord fast = Block(1024), rolling = Block(1);
        for (size_t i = 0; i < history::kKeptBlocks + 5; ++i) history->Keep(fast);
        for (size_t i = 0; i < history::kKeptSamples + 5; ++i) {
            rolling.ArrivalNs = int64_t(i) * 2'600'000;
            rolling.Samples[0] = uint8_t(i);
            history->Keep(rolling);
        }
        const long after = ResidentBytes();
        state.counters["rss_MB"] = double(after - before) / 1e6;
        state.counters["held_MB"] = double(history->Bytes()) / 1e6;
        benchmark::DoNotOptimize(history.get());
    }
}
BENCHMARK(BM_FullHistoryMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
