// Costs of the request cycles between threads: one signal and the wake-up it causes.
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/sync.h"

namespace {

// A request and its completion between two threads, as every transfer of the program does
// it; `wait` is how the worker waits for its next request.
template <class Wait>
void RequestCompletionCycles(benchmark::State& state, Wait wait) {
    platform::Event request, done, stop(platform::Event::Reset::Manual);
    std::thread worker([&] {
        while (wait(stop, request) == 1) done.Set();
    });
    for (auto _ : state) {
        request.Set();
        platform::WaitForSingle(done, platform::kInfinite);
    }
    stop.Set();
    worker.join();
}

void BM_RequestCompletionCycle(benchmark::State& state) {
    RequestCompletionCycles(state, [](platform::Event& stop, platform::Event& request) {
        return platform::WaitForMultiple({&stop, &request}, false, platform::kInfinite);
    });
}
BENCHMARK(BM_RequestCompletionCycle)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same when the worker waits on a descriptor too, as the reader does.
void BM_RequestCompletionCycleWithFd(benchmark::State& state) {
    int fds[2];
    if (pipe(fds) != 0) return;
    RequestCompletionCycles(state, [&](platform::Event& stop, platform::Event& request) {
        platform::Waitable* objs[] = {&stop, &request};
        return platform::WaitForObjectsOrFd(objs, fds[0], POLLIN, platform::kInfinite);
    });
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_RequestCompletionCycleWithFd)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
