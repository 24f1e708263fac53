#!/usr/bin/env python3
"""Figures of the whole program: the real tarnvale binary against tarnvale-sim, on a virtual
display driven by xdotool as a user would drive it. One line per figure: name, value, unit,
goal. The simulator's record gives the board side (blocks and their times); the program's
frame log (TARNVALE_FRAME_LOG) gives the moments pictures are handed to the window."""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import trigger_goals

BYTE_S = 10 / 115200  # one byte on the line

# Item index in "Calibre de Temps", and what one request cycle costs on the line: bytes sent,
# bytes answered, and the board's sampling time.
CALIBRES = {
    "0.15 ms": dict(index=0, sent=2, answered=1 + 1025, sampling=1024 * 3e-6),
    "0.5 ms": dict(index=2, sent=3, answered=2 + 1025, sampling=1024 * 10e-6),
    "100 ms": dict(index=9, sent=3, answered=2 + 2, sampling=1 * 2e-3),
}


def line_limit(calibre):
    c = CALIBRES[calibre]
    return 1.0 / ((c["sent"] + c["answered"]) * BYTE_S + c["sampling"])


class Sim:
    def __init__(self, build, args):
        self.dir = tempfile.mkdtemp(prefix="tarnvale-bench-")
        self.record = os.path.join(self.dir, "record")
        self.proc = subprocess.Popen([os.path.join(build, "tarnvale-sim"), "--record", self.record] + args,
                                     stdout=subprocess.PIPE, text=True)
        self.port = self.proc.stdout.readline().strip()
        if not self.port:
            raise RuntimeError("the simulator did not start")

    def blocks(self):
        times = []
        with open(self.record) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[1] == "block":
                    times.append(int(parts[0]))
        return times

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)


class Scope:
    def __init__(self, build, port, open_board=True):
        self.frames_path = tempfile.mktemp(prefix="tarnvale-frames-")
        env = dict(os.environ, TARNVALE_FRAME_LOG=self.frames_path)
        args = [os.path.join(build, "tarnvale"), "--port", port] + (["--open"] if open_board else [])
        self.proc = subprocess.Popen(args, env=env, stderr=subprocess.DEVNULL)
        self.window = None

    def find_window(self, bound=20):
        deadline = time.time() + bound
        while time.time() < deadline:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tarnvale$"],
                                 capture_output=True, text=True).stdout.split()
            if out:
                self.window = out[0]
                geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window],
                                     capture_output=True, text=True).stdout
                vals = dict(l.split("=") for l in geo.split())
                self.x, self.y = int(vals["X"]), int(vals["Y"])
                return
            time.sleep(0.1)
        raise RuntimeError("the main window did not show")

    def click(self, cx, cy):
        subprocess.run(["xdotool", "mousemove", str(self.x + cx), str(self.y + cy), "click", "1"], check=True)

    def pick_time_calibre(self, name):
        self.click(744 + 16 + 44, 16 + 28 + 10)  # the "Calibre de Temps" box opens its list
        time.sleep(0.3)
        keys = ["Home"] + ["Down"] * CALIBRES[name]["index"] + ["Return"]
        subprocess.run(["xdotool", "key"] + keys, check=True)

    def pick_time_item(self, index):
        self.click(744 + 16 + 44, 16 + 28 + 10)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Home"] + ["Down"] * index + ["Return"], check=True)

    def freeze(self):
        self.click(744 + 16 + 44, 16 + 72 + 12)

    def switches(self):
        total = 0
        for t in os.listdir(f"/proc/{self.proc.pid}/task"):
            with open(f"/proc/{self.proc.pid}/task/{t}/status") as f:
                total += sum(int(l.split()[1]) for l in f if "ctxt_switches" in l)
        return total

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = os.sysconf("SC_CLK_TCK")
        return (int(fields[11]) + int(fields[12])) / ticks

    def status(self, key):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])  # kB
        return 0

    def frames(self):
        try:
            with open(self.frames_path) as f:
                return [int(x) for x in f.read().split()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        finally:
            if os.path.exists(self.frames_path):
                os.unlink(self.frames_path)


class Process:
    """What /proc tells of a running process: CPU time and thread switches, whole and per thread."""

    def __init__(self, pid):
        self.pid = pid

    def threads(self):
        """{tid: (name, CPU seconds, switches)} of the threads alive now."""
        ticks = os.sysconf("SC_CLK_TCK")
        out = {}
        for t in os.listdir(f"/proc/{self.pid}/task"):
            try:
                with open(f"/proc/{self.pid}/task/{t}/stat") as f:
                    head, tail = f.read().rsplit(")", 1)
                name = head.split("(", 1)[1]
                fields = tail.split()
                cpu = (int(fields[11]) + int(fields[12])) / ticks
                try:  # nanoseconds on the CPU, where the kernel keeps them: finer than ticks
                    with open(f"/proc/{self.pid}/task/{t}/schedstat") as f:
                        cpu = int(f.read().split()[0]) / 1e9
                except (FileNotFoundError, ValueError, IndexError):
                    pass
                with open(f"/proc/{self.pid}/task/{t}/status") as f:
                    switches = sum(int(l.split()[1]) for l in f if "ctxt_switches" in l)
            except (FileNotFoundError, ProcessLookupError):
                continue
            out[t] = (name, cpu, switches)
        return out


def wait_for(cond, bound, what):
    deadline = time.time() + bound
    while time.time() < deadline:
        if cond():
            return
        time.sleep(0.05)
    raise RuntimeError("timed out waiting for " + what)


def session(build, sim_args, calibre=None, open_board=True):
    sim = Sim(build, sim_args)
    scope = Scope(build, sim.port, open_board)
    try:
        scope.find_window()
        if open_board:
            wait_for(lambda: len(sim.blocks()) > 0, 10, "the first block")
        if calibre:
            scope.pick_time_calibre(calibre)
            time.sleep(1.0)
    except Exception:
        scope.stop()
        sim.stop()
        raise
    return sim, scope


def rate(times, t0, t1):
    inside = [t for t in times if t0 <= t <= t1]
    if len(inside) < 2:
        return 0.0
    return (len(inside) - 1) / ((inside[-1] - inside[0]) / 1e9)


def measure_rate(build, sim_args, calibre, seconds):
    sim, scope = session(build, sim_args, calibre)
    try:
        t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        time.sleep(seconds)
        t1 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        return rate(sim.blocks(), t0, t1)
    finally:
        scope.stop()
        sim.stop()


def measure_latency_and_cpu(build, seconds):
    sim, scope = session(build, [], "0.5 ms")
    try:
        t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        c0, s0 = scope.cpu_seconds(), scope.switches()
        time.sleep(seconds)
        c1, s1 = scope.cpu_seconds(), scope.switches()
        t1 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        blocks = [b for b in sim.blocks() if t0 <= b <= t1 - 200_000_000]
        frames = scope.frames()
        latencies = []
        j = 0
        for b in blocks:
            while j < len(frames) and frames[j] <= b:
                j += 1
            if j < len(frames):
                latencies.append((frames[j] - b) / 1e6)
        in_window = [f for f in frames if t0 <= f <= t1]
        blocks_in_window = [b for b in sim.blocks() if t0 <= b <= t1]
        cpu = 100.0 * (c1 - c0) / ((t1 - t0) / 1e9)
        return latencies, cpu, len(in_window), len(blocks_in_window), (s1 - s0) / max(len(blocks_in_window), 1)
    finally:
        scope.stop()
        sim.stop()


def measure_idle(build, seconds, connected):
    sim, scope = session(build, [], None, open_board=connected)
    try:
        if connected:
            scope.freeze()
            time.sleep(1.0)
        else:
            time.sleep(1.0)
        f0 = len(scope.frames())
        c0 = scope.cpu_seconds()
        t0 = time.time()
        time.sleep(seconds)
        c1 = scope.cpu_seconds()
        return 100.0 * (c1 - c0) / (time.time() - t0), len(scope.frames()) - f0
    finally:
        scope.stop()
        sim.stop()


def measure_memory(build, minutes):
    sim, scope = session(build, ["--unpaced"], None)
    items = [0, 2, 5, 9, 12, 3]  # 0.15 ms, 0.5 ms, 5 ms, 100 ms, 1s, 1 ms
    rss = []  # (seconds since start, kB)
    try:
        start = time.time()
        k = 0
        next_change = start
        while time.time() - start < minutes * 60:
            now = time.time()
            if now >= next_change:
                scope.pick_time_item(items[k % len(items)])
                k += 1
                next_change = now + 5
            rss.append((now - start, scope.status("VmRSS")))
            time.sleep(1.0)
        peak = scope.status("VmHWM")
    finally:
        scope.stop()
        sim.stop()
    first = [kb for t, kb in rss if 60 <= t < 120] or [rss[0][1]]
    last = [kb for t, kb in rss if t >= minutes * 60 - 60]
    return peak / 1024, (statistics.median(last) - statistics.median(first)) / 1024


def measure_exit(build, sim_args, open_board, before_stop=None):
    """Seconds from SIGTERM (the same way out as FERMER) to the end of the process, and its code."""
    sim, scope = session(build, sim_args, None, open_board=open_board)
    try:
        if before_stop:
            before_stop(sim, scope)
        t0 = time.monotonic()
        scope.proc.send_signal(signal.SIGTERM)
        code = scope.proc.wait(timeout=30)
        return time.monotonic() - t0, code
    finally:
        scope.stop()
        sim.stop()


MINIMAL_CLIENT = "tarnvale-minimal-client"


def measure_side_by_side(build, program, sim_args, calibre, seconds):
    """One program against a fresh simulator: requests/s, CPU and switches per request, CPU per
    thread (by name), and the block -> picture latencies (Tarnvale only)."""
    sim = Sim(build, sim_args)
    scope = None
    client = None
    try:
        if program == "tarnvale":
            scope = Scope(build, sim.port)
            scope.find_window()
            wait_for(lambda: len(sim.blocks()) > 0, 10, "the first block")
            scope.pick_time_calibre(calibre)
            pid = scope.proc.pid
        else:
            client = subprocess.Popen([os.path.join(build, MINIMAL_CLIENT), sim.port, calibre],
                                      stderr=subprocess.DEVNULL)
            wait_for(lambda: len(sim.blocks()) > 0, 10, "the first block")
            pid = client.pid
        time.sleep(1.5)  # the calibre settles, caches warm
        proc = Process(pid)
        before = proc.threads()
        t0 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        time.sleep(seconds)
        t1 = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        after = proc.threads()
        blocks = [b for b in sim.blocks() if t0 <= b <= t1]
        elapsed = (t1 - t0) / 1e9
        per_thread = {}
        switches_of = {}
        cpu = switches = 0.0
        for tid, (name, c, sw) in after.items():
            _, c0, sw0 = before.get(tid, (name, 0.0, 0))
            cpu += c - c0
            switches += sw - sw0
            per_thread[name] = per_thread.get(name, 0.0) + (c - c0)
            switches_of[name] = switches_of.get(name, 0) + (sw - sw0)
        n = max(len(blocks), 1)
        result = dict(rate=len(blocks) / elapsed, cpu_ms=1e3 * cpu / n, switches=switches / n,
                      core=100.0 * cpu / elapsed,
                      threads={k: 100.0 * v / elapsed for k, v in per_thread.items()},
                      thread_switches={k: v / n for k, v in switches_of.items()}, latencies=[])
        if scope:
            frames = scope.frames()
            j = 0
            for b in blocks[:-1]:
                while j < len(frames) and frames[j] <= b:
                    j += 1
                if j < len(frames):
                    result["latencies"].append((frames[j] - b) / 1e6)
        return result
    finally:
        if scope:
            scope.stop()
        if client:
            client.send_signal(signal.SIGTERM)
            client.wait(timeout=10)
        sim.stop()


def side_by_side(build, runs, seconds, row):
    """The minimal client and Tarnvale in turn against the same simulator: "100 ms" unpaced (the
    program's own cost per request), "0.5 ms" paced (what a real line allows)."""
    period_ms = 1000.0 / 60
    for calibre, sim_args, label in (("100 ms", ["--unpaced"], "unpaced"), ("0.5 ms", [], "paced")):
        res = {"minimal": [], "tarnvale": []}
        for _ in range(runs):
            for program in ("minimal", "tarnvale"):
                res[program].append(measure_side_by_side(build, program, sim_args, calibre, seconds))
        med = {p: {k: statistics.median(r[k] for r in res[p]) for k in ("rate", "cpu_ms", "switches", "core")}
               for p in res}
        unit = "requests" if calibre == "100 ms" else "blocks"
        tag = f"\"{calibre}\" {label}"
        for p, name in (("minimal", "minimal client"), ("tarnvale", "Tarnvale")):
            m = med[p]
            fast = calibre == "100 ms"
            tv = p == "tarnvale"
            row(f"{tag}, {name}: {unit}/s", m["rate"], f"{unit}/s",
                f">= {0.90 * med['minimal']['rate']:.1f}" if tv and fast else
                (f">= {0.99 * line_limit(calibre):.3f}" if tv else ""))
            row(f"{tag}, {name}: CPU per {unit[:-1]}", m["cpu_ms"], "ms", ("<= 0.25" if fast else "<= 0.5") if tv else "")
            row(f"{tag}, {name}: switches per {unit[:-1]}", m["switches"], "count", "<= 20" if tv else "")
            row(f"{tag}, {name}: CPU", m["core"], "% core", "<= 0.5" if tv and not fast else "")
            threads = {}
            for r in res[p]:
                for k, v in r["threads"].items():
                    threads.setdefault(k, []).append(v)
            for k in sorted(threads, key=lambda k: -statistics.median(threads[k])):
                row(f"{tag}, {name}: CPU of thread {k}", statistics.median(threads[k]), "% core", "")
            # Where the switches go: each thread's, per request or block.
            per = {}
            for r in res[p]:
                for k, v in r["thread_switches"].items():
                    per.setdefault(k, []).append(v)
            for k in sorted(per, key=lambda k: -statistics.median(per[k])):
                if statistics.median(per[k]) > 0:
                    row(f"{tag}, {name}: switches of thread {k} per {unit[:-1]}", statistics.median(per[k]),
                        "count", "")
        tv = res["tarnvale"]
        row(f"{tag}, Tarnvale / minimal client, {unit}/s", med["tarnvale"]["rate"] / med["minimal"]["rate"],
            "ratio", ">= 0.90" if calibre == "100 ms" else "")
        lat = sorted(l for r in tv for l in r["latencies"])
        if lat:
            bound = period_ms + 1 if calibre == "100 ms" else None
            row(f"{tag}, latency block -> picture, median", statistics.median(lat), "ms",
                f"<= {bound:.1f}" if bound else "<= 1")
            row(f"{tag}, latency block -> picture, p99", lat[min(len(lat) - 1, int(0.99 * len(lat)))], "ms",
                f"<= {bound:.1f}" if bound else "<= 5")


def display_figures(build):
    out = subprocess.run([os.path.join(build, "tarnvale_bench"), "--benchmark_format=json",
                          "--benchmark_filter=-BM_BlockLatencyWhileSavingCsv|BM_Reading",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b["real_time"] * {"us": 1, "ns": 1e-3, "ms": 1e3}[b["time_unit"]]
    return medians


def reading_figures(build, row):
    """A recording read back (bench/reading_bench.cpp): a whole redraw at every zoom of a 10-minute
    "0.5 ms" recording, and the steps of a drag, each pan and picture."""
    out = subprocess.run([os.path.join(build, "tarnvale_bench"), "--benchmark_format=json",
                          "--benchmark_filter=BM_Reading", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = (b["real_time"] * {"us": 1e-3, "ns": 1e-6, "ms": 1}[b["time_unit"]], b)
    for zoom, label in (("0", "the whole recording"), ("8192", "8192 samples a column"),
                        ("1024", "1024 samples a column"), ("16", "16 samples a column"),
                        ("1", "1 sample a column")):
        row(f"reading 6.7 M samples, redraw, {label}", medians[f"BM_ReadingRedraw/{zoom}"][0], "ms", "<= 16")
    for zoom in ("1", "64", "4096"):
        ms = medians[f"BM_ReadingDragStep/{zoom}"][0]
        label = f"{zoom} sample{'' if zoom == '1' else 's'} a column"
        row(f"reading, drag at {label}, pan + picture", ms, "ms", "")
        row(f"reading, drag at {label}, pictures/s", 1000 / ms, "pictures/s", ">= 30")
    ms, b = medians["BM_ReadingPyramid"]
    row("reading, min-max pyramid of 6.7 M samples, build", ms, "ms", "")
    row("reading, min-max pyramid / counts", b["pyramid_MB"] / b["counts_MB"], "ratio", "<= 1")


def latency_while_saving(build):
    """Block latencies (ms) without and with CSVs saved back to back (bench/export_bench.cpp)."""
    out = subprocess.run([os.path.join(build, "tarnvale_bench"), "--benchmark_format=json",
                          "--benchmark_filter=BM_BlockLatencyWhileSavingCsv"],
                         capture_output=True, text=True, check=True).stdout
    return {b["name"].split("/")[1]: b for b in json.loads(out)["benchmarks"]}


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--build", default="build-release")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--memory-minutes", type=float, default=10)
    p.add_argument("--trigger-seconds", type=float, default=60,
                   help="each run of the trigger's figures (default 60)")
    p.add_argument("--only", choices=["latency-timer", "side-by-side", "reading", "trigger"],
                   help="just this group of figures")
    a = p.parse_args()

    missed = []

    def row(name, value, unit, goal):
        v = verdict(value, goal)
        if v == "missed":
            missed.append(name)
        print(f"{name:<60} {value:>12.4g} {unit:<10} {goal:<18} {v}".rstrip(), flush=True)

    if a.only == "reading":
        reading_figures(a.build, row)
        return finish(missed)
    # The trigger's figures (bench/trigger_goals.py): --runs runs alone, two in the full bench.
    if a.only == "trigger":
        trigger_goals.figures(a.build, row, a.runs, a.trigger_seconds)
        return finish(missed)

    # A first run pays for caches (fonts, the linker) that later runs find ready.
    measure_rate(a.build, ["--unpaced"], "0.5 ms", 2)

    if a.only in (None, "side-by-side"):
        side_by_side(a.build, a.runs if a.only else min(a.runs, 3), a.seconds, row)
    if a.only == "side-by-side":
        return finish(missed)

    # A USB adapter with a latency timer holds each short answer until the timer runs out: 16 ms
    # by default, about 1 ms in the low-latency mode the program asks for. Every request of the
    # rolling calibres waits for three short answers.
    timers = {}
    for ms in (16, 1):
        rates = [measure_rate(a.build, ["--latency-timer", str(ms)], "100 ms", a.seconds) for _ in range(a.runs)]
        timers[ms] = statistics.median(rates)
        row(f"blocks/s at \"100 ms\", latency timer {ms} ms", timers[ms], "blocks/s",
            f"line limit {line_limit('100 ms'):.3f}")
    row("throughput, latency timer 1 ms / 16 ms", timers[1] / timers[16], "ratio", "")
    if a.only == "latency-timer":
        return finish(missed)

    d = display_figures(a.build)
    row("refresh, time view", d["BM_TimeViewRefresh"], "us", "< 50")
    gates = [v for k, v in d.items() if k.startswith("BM_TriggerGate/")]
    if gates:
        row("trigger search a 1024-sample block, worst mode/slope/position", max(gates), "us", "<= 5")
    # Persistence: a sine with this board's own noise (1 count) is the goal; a noisy one (4 counts,
    # about 30 000 pixels kept lit) is told beside it.
    for noise, hint in (("1", False), ("4", True)):
        plain = d[f"BM_TimeViewRefreshWithPersistence/0/{noise}"]
        for arg, name in (("2000", "2 s"), ("-1", "infinie")):
            kept = d[f"BM_TimeViewRefreshWithPersistence/{arg}/{noise}"]
            goal = lambda g: f"({g})" if hint else g
            row(f"refresh, time view, persistence {name}, noise {noise} count(s)", kept, "us", goal("<= 70"))
            row(f"persistence {name}, noise {noise} count(s): cost a picture", kept - plain, "us", goal("<= 20"))
    row("refresh, spectrum view", d["BM_SpectrumViewRefresh"], "us", "< 100")
    row("all measurements of a 1024-sample frame (pulse ones included)", d["BM_MeasureFrame"], "us", "<= 50")
    row("ComputeFFT 512", d["BM_ComputeFFT512"], "us", "")
    row("FFTW r2c 512", d["BM_FftwR2c512"], "us", "")
    row("ComputeFFT / FFTW r2c", d["BM_ComputeFFT512"] / d["BM_FftwR2c512"], "ratio", "<= 3")
    reading_figures(a.build, row)

    for calibre, goal in (("0.5 ms", ">= 0.98"), ("0.15 ms", "(>= 0.98)"), ("100 ms", "(>= 0.98)")):
        rates = [measure_rate(a.build, [], calibre, a.seconds) for _ in range(a.runs)]
        r = statistics.median(rates)
        row(f"paced blocks/s at \"{calibre}\"", r, "blocks/s", f"line limit {line_limit(calibre):.3f}")
        row(f"paced throughput / line limit \"{calibre}\"", r / line_limit(calibre), "ratio", goal)

    ceilings = [measure_rate(a.build, ["--unpaced"], "0.5 ms", a.seconds) for _ in range(a.runs)]
    row("unpaced blocks/s at \"0.5 ms\" (ceiling)", statistics.median(ceilings), "blocks/s", ">= 1000")

    lat, cpus, frames, blocks, switches = [], [], 0, 0, []
    for _ in range(a.runs):
        l, c, fr, bl, sw = measure_latency_and_cpu(a.build, max(a.seconds, 30))
        lat += l
        cpus.append(c)
        frames += fr
        blocks += bl
        switches.append(sw)
    lat.sort()
    row("latency block -> picture, median", statistics.median(lat), "ms", "<= 1")
    row("latency block -> picture, p99", lat[min(len(lat) - 1, int(0.99 * len(lat)))], "ms", "<= 5")
    row("pictures per block while acquiring", frames / max(blocks, 1), "ratio", "1")
    row("CPU while acquiring (paced \"0.5 ms\"), median", statistics.median(cpus), "% core", "<= 2")
    row("CPU while acquiring (paced \"0.5 ms\"), best run", min(cpus), "% core", "<= 2")
    row("thread switches per block while acquiring", statistics.median(switches), "count", "")

    saving = latency_while_saving(a.build)
    for arg, label in (("0", "not saving"), ("1", "saving CSVs back to back")):
        row(f"latency block -> picture, {label}, median", saving[arg]["median_ms"], "ms", "<= 1")
        row(f"latency block -> picture, {label}, p99", saving[arg]["p99_ms"], "ms", "<= 5")
    row("CSV saves per second meanwhile", saving["1"]["saves_per_s"], "saves/s", "")

    trigger_goals.figures(a.build, row, min(a.runs, 2), a.trigger_seconds)

    idle = [measure_idle(a.build, a.seconds, False) for _ in range(a.runs)]
    row("CPU idle, not connected", statistics.median(c for c, _ in idle), "% core", "< 0.1")
    frozen = [measure_idle(a.build, a.seconds, True) for _ in range(a.runs)]
    row("CPU idle, connected and frozen", statistics.median(c for c, _ in frozen), "% core", "< 0.1")
    row("pictures while frozen", max(n for _, n in frozen), "count", "0")

    for label, sim_args, open_board, before in (
            ("no board", [], False, None),
            ("acquiring", [], True, None),
            ("board silent in a block", ["--hang-after", "3"], True,
             lambda sim, scope: wait_for(lambda: len(sim.blocks()) >= 3, 30, "three blocks"))):
        exits = [measure_exit(a.build, sim_args, open_board, before) for _ in range(a.runs)]
        row(f"SIGTERM to exit, {label}", statistics.median(t for t, _ in exits), "s",
            "<= 0.5" if label != "board silent in a block" else "<= 3.5")
        row(f"exit code, {label}", max(abs(c) for _, c in exits), "code", "0")

    if a.memory_minutes > 0:
        peak, growth = measure_memory(a.build, a.memory_minutes)
        row(f"peak RSS, {a.memory_minutes:g} min unpaced with calibre changes", peak, "MB", "")
        row("RSS growth, minute 1 to the last", growth, "MB", "< 1")
    return finish(missed)


def verdict(value, goal):
    """"met" or "missed" against a goal such as "<= 0.25", ">= 0.98", "< 50" or "0" (equal);
    a goal in brackets is only a hint, marked "(met)" or "(missed)" and never fails the bench;
    no verdict for a figure without a goal or with a goal in words."""
    g = goal.strip()
    hint = g.startswith("(") and g.endswith(")")
    if hint:
        g = g[1:-1].strip()
    ops = (("<=", lambda v, x: v <= x), (">=", lambda v, x: v >= x),
           ("<", lambda v, x: v < x), (">", lambda v, x: v > x))
    test = None
    for op, f in ops:
        if g.startswith(op):
            test, g = f, g[len(op):].strip()
            break
    try:
        bound = float(g)
    except ValueError:
        return ""
    if test is None:  # a bare number: that value, within 2 %
        test = lambda v, x: abs(v - x) <= 0.02 * abs(x)
    met = test(value, bound)
    word = "met" if met else "missed"
    return f"({word})" if hint else word


def finish(missed):
    if missed:
        print(f"{len(missed)} goal(s) missed: " + "; ".join(missed), flush=True)
        return 1
    print("every goal met", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
