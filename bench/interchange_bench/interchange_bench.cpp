// The figures of reading recordings back and converting them (scripts/bench --only interchange,
// driven by bench/interchange_bench.py), and the small driver that makes the long recording.
//
//   --make REAL OUT MINUTES  OUT: REAL's header and calibres, then its blocks over and over at
//                            REAL's own block pace for MINUTES, through the recorder's own line
//                            writer (recording::AppendBlockLines): the format of a real one.
//   --open FILE              opens FILE as the window will: time and memory added.
//   --convert IN OUT         interchange::Convert, timed; exits with its status.
// Each figure: name, value, unit, goal, met or missed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <sys/resource.h>
#include <sstream>
#include <string>

#include "instrument/block_record.h"
#include "interchange/convert.h"
#include "interchange/recording_csv.h"
#include "platform/whole_file.h"
#include "recording/block_csv.h"

namespace {

long StatusKiB(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k) {
        if (k == key) {
            f >> v;
            return v;
        }
        f.ignore(1 << 12, '\n');
    }
    return 0;
}

int Row(const char* name, double value, const char* unit, const char* goalText, bool met) {
    std::printf("%-60s %12.4g %-10s %-18s %s\n", name, value, unit, goalText, met ? "met" : "missed");
    return met ? 0 : 1;
}

// The process's CPU time so far: beside the wall time, what a loaded machine does not change.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void Hint(const char* name, double value, const char* unit) {
    std::printf("%-60s %12.4g %-10s %-18s\n", name, value, unit, "(load of the machine aside)");
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

int Make(const std::string& real, const std::string& out, double minutes) {
    interchange::TRecording r;
    std::string reason;
    if (!interchange::ReadRecordingCsv(real, &r, &reason) || r.Runs.size() != 1 || r.Runs[0].BlockStarts.size() < 3) {
        std::fprintf(stderr, "%s: %s (one run of three blocks at least wanted)\n", real.c_str(), reason.c_str());
        return 1;
    }
    const interchange::TRecordedRun& run = r.Runs[0];
    // The real file's lines before its first sample: its header and calibres line, verbatim.
    std::ifstream in(real);
    std::string text, line;
    while (std::getline(in, line) && (line.starts_with("#") || line.starts_with("block,"))) text += line + "\n";
    // Its block pace: first to last block.
    const size_t blocks = run.BlockStarts.size();
    const double pace = (run.BlockSeconds.back() - run.BlockSeconds.front()) / double(blocks - 1);
    const size_t length = run.BlockStarts[1];
    const double firstEnd = run.BlockSeconds.front() + double(length - 1) * run.SecondsPerSample;
    TBlockRecord b;
    b.TimeIndex = run.TimeIndex;
    b.VoltIndex = run.VoltIndex;
    b.Length = uint16_t(length);
    const uint64_t total = uint64_t(minutes * 60 / pace);
    text.reserve(size_t(total * length * 34));
    for (uint64_t k = 0; k < total; ++k) {
        const size_t from = run.BlockStarts[k % (blocks - 1)];
        std::memcpy(b.Samples, run.Counts.data() + from, length);
        b.ArrivalNs = int64_t((firstEnd + double(k) * pace) * 1e9);
        recording::AppendBlockLines(text, b, k, 0);
    }
    if (!platform::WriteWholeFile(out, text, &reason)) {
        std::fprintf(stderr, "%s: %s\n", out.c_str(), reason.c_str());
        return 1;
    }
    std::printf("%-60s %12.4g %-10s\n", "long recording made: samples", double(total * length), "");
    std::printf("%-60s %12.4g %-10s\n", "long recording made: size", double(text.size()) / 1e6, "MB");
    return 0;
}

int Open(const std::string& path) {
    const long before = StatusKiB("VmRSS:");
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    interchange::TRecording r;
    std::string reason;
    const bool ok = interchange::ReadRecordingCsv(path, &r, &reason);
    const double s = Seconds(t0);
    const double cpu = CpuSeconds() - cpu0;
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), reason.c_str());
        return 1;
    }
    size_t samples = 0;
    for (const auto& run : r.Runs) samples += run.Counts.size();
    std::printf("%-60s %12.4g %-10s\n", "samples opened", double(samples), "");
    const double added = double(StatusKiB("VmHWM:") - before) / 1024;
    Hint("CPU time of the open", cpu, "s");
    return Row("open the recording (.csv)", s, "s", "<= 3", s <= 3) |
           Row("memory added by opening it (peak)", added, "MB", "<= 100", added <= 100);
}

int Convert(const std::string& in, const std::string& out) {
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::string messages;
    const int status = interchange::Convert(in, out, &messages);
    const double s = Seconds(t0);
    std::fputs(messages.c_str(), stderr);
    if (status != interchange::kConverted) return status;
    Hint("CPU time of the conversion", CpuSeconds() - cpu0, "s");
    return Row("convert it to a sigrok session (.sr)", s, "s", "<= 5", s <= 5);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--make" && argc == 5) return Make(argv[2], argv[3], std::stod(argv[4]));
    if (mode == "--open" && argc == 3) return Open(argv[2]);
    if (mode == "--convert" && argc == 4) return Convert(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s --make REAL OUT MINUTES | --open FILE | --convert IN OUT\n", argv[0]);
    return 2;
}
