// Costs of the request cycles between threads: one signal and the wake-up it causes.
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/sync.h"

namespace {

// A request and its completion between two threads, as every transfer of the program does it.
void BM_RequestCompletionCycle(benchmark::State& state) {
    tv::Event request, done, stop(tv::Event::Reset::Manual);
    std::thread worker([&] {
        for (;;) {
            if (tv::WaitForMultiple({&stop, &request}, false, tv::kInfinite) != 1) return;
            done.Set();
        }
    });
    for (auto _ : state) {
        request.Set();
        tv::WaitForSingle(done, tv::kInfinite);
    }
    stop.Set();
    worker.join();
}
BENCHMARK(BM_RequestCompletionCycle)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same cycle when the worker waits on a descriptor too, as the reader does.
void BM_RequestCompletionCycleWithFd(benchmark::State& state) {
    tv::Event request, done, stop(tv::Event::Reset::Manual);
    int fds[2];
    if (pipe(fds) != 0) return;
    std::thread worker([&] {
        tv::Waitable* objs[] = {&stop, &request};
        for (;;) {
            if (tv::WaitForObjectsOrFd(objs, fds[0], POLLIN, tv::kInfinite) != 1) return;
            done.Set();
        }
    });
    for (auto _ : state) {
        request.Set();
        tv::WaitForSingle(done, tv::kInfinite);
    }
    stop.Set();
    worker.join();
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_RequestCompletionCycleWithFd)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
