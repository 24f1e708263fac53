// A block's latency while the frame on the screen is saved as CSV: the whole program less its
// window (all four workers, the control thread included) against tarnvale-sim at "0.5 ms", paced
// as the real line. From the simulator's record (the moment a block's last byte was written) to
// the picture of it handed to the window, with and without a thread that saves CSVs back to back
// the way "Enregistrer la trame (CSV)…" does: snapshot under DisplayLock, text, whole-file write
// with fsync, in the build folder (a disk, not a tmpfs). The simulator's record lives in memory.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/null_link.h"
#include "display/frame_csv.h"
#include "instrument/instrument.h"
#include "platform/frame_mailbox.h"
#include "platform/whole_file.h"
#include "workers/workers.h"

extern char** environ;

namespace {

int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string HereDir() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir(self, n > 0 ? size_t(n) : 0);
    return dir.substr(0, dir.rfind('/'));
}

// tarnvale-sim beside this program, with a record of its own.
class Sim {
public:
    explicit Sim(const std::string& record) {
        const std::string bin = HereDir() + "/tarnvale-sim";
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {bin.c_str(), "--record", record.c_str(), nullptr};
        if (posix_spawn(&pid_, bin.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        pollfd p{out[0], POLLIN, 0};
        char buf[256];
        ssize_t got = 0;
        if (pid_ > 0 && poll(&p, 1, 5000) == 1) got = read(out[0], buf, sizeof buf);
        close(out[0]);
        const std::string text(buf, got > 0 ? size_t(got) : 0);
        port_ = text.substr(0, text.find('\n'));
    }
    ~Sim() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& Port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::string port_;
};

// The window's part: takes every picture at once, noting when it was handed over.
class TimingLink : public NullLink {
public:
    TInstrument* F = nullptr;
    platform::Event Connected{platform::Event::Reset::Manual};
    void SetText(TControl control, std::string text) override {
        if (control == TControl::StatusBar && text.find("initialisée") != std::string::npos) Connected.Set();
    }
    void FrameReady() override {
        const int64_t now = NowNs();
        F->Screen->TakeLatest();
        std::lock_guard g(m_);
        frames_.push_back(now);
    }
    std::vector<int64_t> Frames() {
        std::lock_guard g(m_);
        return frames_;
    }

private:
    std::mutex m_;
    std::vector<int64_t> frames_;
};

std::vector<int64_t> BlockTimes(const std::string& record) {
    std::vector<int64_t> times;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        int64_t ns;
        std::string kind;
        if (fields >> ns >> kind && kind == "block") times.push_back(ns);
    }
    return times;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void BM_BlockLatencyWhileSavingCsv(benchmark::State& state) {
    const bool saving = state.range(0) != 0;
    const double seconds = 30;
    const std::string work = HereDir() + "/bench-export-" + std::to_string(getpid());
    std::filesystem::create_directories(work);
    // The board's record stays off the disk the CSVs go to: a board does not share our disk.
    const std::string record =
        (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm") : work) + "/tarnvale-bench-record-" +
        std::to_string(getpid());
    Sim sim(record);
    if (sim.Port().empty()) {
        state.SkipWithError("tarnvale-sim did not start");
        return;
    }
    TimingLink link;
    TInstrument f(link);
    link.F = &f;
    workers::ConstructWithoutWindow(f, true, workers::Set::All);
    f.TmpDivItem = 2;  // "0.5 ms": a whole block about every 100 ms
    f.TimeIndex = 2;
    f.SetPortText(sim.Port());
    f.Signal(OpenRequest);
    if (platform::WaitForSingle(link.Connected, 10000) != 0) {
        state.SkipWithError("the board did not answer");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::thread saver;
    if (saving) {
        saver = std::thread([&] {
            while (!stop) {
                const auto frame = display::TakeSnapshot(f);
                if (!frame) break;
                if (platform::WriteWholeFile(work + "/trame.csv", display::FrameCsv(*frame))) ++saves;
            }
        });
    }
    const int64_t t0 = NowNs();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const int64_t t1 = NowNs();
    stop = true;
    if (saver.joinable()) saver.join();
    workers::StopThreads(f);

    const std::vector<int64_t> frames = link.Frames();
    std::vector<double> latencies;
    for (int64_t b : BlockTimes(record)) {
        if (b < t0 || b > t1) continue;
        const auto next = std::upper_bound(frames.begin(), frames.end(), b);
        if (next != frames.end()) latencies.push_back(double(*next - b) / 1e6);
    }
    std::filesystem::remove_all(work);
    std::filesystem::remove(record);
    state.counters["blocks"] = double(latencies.size());
    state.counters["median_ms"] = Percentile(latencies, 0.5);
    state.counters["p99_ms"] = Percentile(latencies, 0.99);
    state.counters["max_ms"] = Percentile(latencies, 1.0);
    state.counters["saves_per_s"] = saves / (double(t1 - t0) / 1e9);
}
BENCHMARK(BM_BlockLatencyWhileSavingCsv)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
