// Redraw costs of the two views and the transform beside FFTW.
#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "bench/null_link.h"
#include "display/comparison.h"
#include "display/fft.h"
#include "display/frame_measures.h"
#include "display/refresh.h"
#include "display/spectrum.h"
#include "instrument/instrument.h"
#include "platform/frame_mailbox.h"
#include "workers/workers.h"

namespace {

// A sine of about 3.3 periods across the screen, 90 counts high, with a trigger point.
std::vector<double> TestSignal(int n) {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) v[i] = std::lround(128 + 90 * std::sin(2 * M_PI * i / 151.0 + 0.3));
    return v;
}

struct Scope {
    NullLink Link;
    TInstrument F{Link};
    display::TDisplayState State;
    explicit Scope(bool spectrum) {
        workers::ConstructWithoutWindow(F, false);
        const auto v = TestSignal(kScreenSamples);
        for (int i = 0; i < kScreenSamples; ++i) F.ScreenSample(i + 1) = uint8_t(v[i]);
        F.SpectrumView = spectrum ? 1 : 0;
        F.PlacingCursor1 = 1;  // one cross-hair follows the pointer
        F.MouseX = 250;
        F.MouseY = 100;
    }
    void Redraw() {
        RefreshDisplay(F, State);
        F.Screen->TakeLatest();  // the window takes every picture, so all three images rotate
    }
};

void BM_TimeViewRefresh(benchmark::State& state) {
    Scope s(false);
    for (auto _ : state) s.Redraw();
}
BENCHMARK(BM_TimeViewRefresh)->Unit(benchmark::kMicrosecond);

// The same with a reference under the trace and an average of 64 frames, a new frame each time
// (the worst case: every redraw adds one).
void BM_TimeViewRefreshWithReferenceAndAverage(benchmark::State& state) {
    Scope s(false);
    s.F.TimeIndex = 3;  // "1 ms"
    display::SetReference(s.F, display::KeepShown(*display::TakeSnapshot(s.F), "référence"));
    display::SetAveraging(s.F, 64);
    uint8_t n = 0;
    for (auto _ : state) {
        s.F.ScreenSample(kScreenSamples) = n++;  // a new block
        s.Redraw();
    }
}
BENCHMARK(BM_TimeViewRefreshWithReferenceAndAverage)->Unit(benchmark::kMicrosecond);

// Persistence behind the trace (first argument: 0 none, 2000 ms, -1 for ever), a new frame each
// redraw: the sine with noise (second argument: counts either way, 1 as this board's own, 4 a
// noisy signal) and a drifting phase, as a real signal jitters, so that the kept traces cover a
// band of the screen. The difference from none is what keeping the traces costs a picture.
void BM_TimeViewRefreshWithPersistence(benchmark::State& state) {
    Scope s(false);
    s.F.TimeIndex = 3;  // "1 ms"
    const int64_t ms = state.range(0);
    const int noise = int(state.range(1));
    display::SetPersistence(s.F, ms < 0 ? display::kPersistForever : ms * 1'000'000);
    constexpr int kFrames = 64;
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(kScreenSamples));
    uint32_t seed = 12345;
    for (int k = 0; k < kFrames; ++k)
        for (int i = 0; i < kScreenSamples; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int jitter = int(seed >> 16) % (2 * noise + 1) - noise;
            frames[size_t(k)][size_t(i)] = uint8_t(
                std::clamp(std::lround(128 + 90 * std::sin(2 * M_PI * (i + k * 0.37) / 151.0)) + jitter, 0L, 255L));
        }
    int k = 0;
    for (auto _ : state) {
        const auto& frame = frames[size_t(k++ % kFrames)];
        for (int i = 0; i < kScreenSamples; ++i) s.F.ScreenSample(i + 1) = frame[size_t(i)];
        s.Redraw();
    }
}
BENCHMARK(BM_TimeViewRefreshWithPersistence)
    ->ArgsProduct({{0, 2000, -1}, {1, 4}})
    ->Unit(benchmark::kMicrosecond);

void BM_SpectrumViewRefresh(benchmark::State& state) {
    Scope s(true);
    for (auto _ : state) s.Redraw();
}
BENCHMARK(BM_SpectrumViewRefresh)->Unit(benchmark::kMicrosecond);

void BM_ComputeFFT512(benchmark::State& state) {
    const auto in = TestSignal(512);
    std::vector<double> out(1024);
    for (auto _ : state) {
        ComputeFFT(in.data(), 512, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComputeFFT512)->Unit(benchmark::kMicrosecond);

// Times one FFTW plan; `load` refills its input first, as ComputeFFT reads its input afresh.
template <typename Load>
void TimePlan(benchmark::State& state, fftw_plan plan, void* out, Load load) {
    for (auto _ : state) {
        load();
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
}

void BM_FftwR2c512(benchmark::State& state) {
    const auto signal = TestSignal(512);
    double* in = fftw_alloc_real(512);
    fftw_complex* out = fftw_alloc_complex(257);
    TimePlan(state, fftw_plan_dft_r2c_1d(512, in, out, FFTW_MEASURE), out,
             [&] { std::copy(signal.begin(), signal.end(), in); });
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_FftwR2c512)->Unit(benchmark::kMicrosecond);

void BM_FftwC2c512(benchmark::State& state) {
    const auto signal = TestSignal(512);
    fftw_complex* in = fftw_alloc_complex(512);
    fftw_complex* out = fftw_alloc_complex(512);
    TimePlan(state, fftw_plan_dft_1d(512, in, out, FFTW_BACKWARD, FFTW_MEASURE), out, [&] {
        for (int i = 0; i < 512; ++i) {
            in[i][0] = signal[i];
            in[i][1] = 0.0;
        }
    });
    fftw_free(in);
    fftw_free(out);
}
BENCHMARK(BM_FftwC2c512)->Unit(benchmark::kMicrosecond);

}  // namespace

// Every measurement of a 1024-sample frame, the pulse ones included, on the frame that costs them
// most: a noisy square with ringing edges, every period a transition each way. Goal: <= 50 us.
void BM_MeasureFrame(benchmark::State& state) {
    std::vector<uint8_t> v(1024);
    uint32_t noise = 1;
    for (int i = 0; i < 1024; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int phase = i % 37;
        const double ring = 20 * std::exp(-(phase % 18) / 3.0) * std::cos(phase % 18);
        v[size_t(i)] = uint8_t(std::clamp(std::lround((phase < 18 ? 200 + ring : 60 - ring) + int(noise >> 30) - 2), 0L, 255L));
    }
    for (auto _ : state) benchmark::DoNotOptimize(display::MeasureCounts(v, 1e-5, 0.039));
}
BENCHMARK(BM_MeasureFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
