#!/usr/bin/env python3
"""The recording's figures: `tarnvale --record` at "100 ms" against the unpaced simulator, one
line each: name, value, unit, goal. The simulator's record (CLOCK_MONOTONIC, as the recording's
own clock) gives what was sent and when; the recording gives what was written and when each
block arrived; /proc gives the program's memory and the "recorder" thread's CPU time.

Figures: samples recorded against samples sent (equal), blocks lost (0), resident memory growth
between the first and the last tenth of the run, CPU time of the writer thread (what recording
adds) against the whole program's, p99 and longest block latency (sent by the simulator to
arrived in the program), and the longest turnaround of the acquisition (a block arrived to the
next request on the line), where a stall on the disk would show.
"""
import argparse
import os
import shutil
import signal
import subprocess
import tempfile
import time


def proc_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(stat_path):
    with open(stat_path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def recorder_cpu(pid):
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() == "recorder":
                    return cpu_seconds(f"/proc/{pid}/task/{tid}/stat")
        except FileNotFoundError:
            pass
    return None


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(len(s) * p / 100))] if s else float("nan")


def read_recording(path):
    start = 0
    arrivals, samples, lost = [], 0, 0
    last_block = -1
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("# horloge monotone au début"):
                start = int(line.split(":")[1].split()[0])
            elif line.startswith("# perdus"):
                lost += int(line.split(":")[1].split()[0])
            elif line[0].isdigit():
                block, _, t, _ = line.split(",", 3)
                samples += 1
                if int(block) != last_block:
                    last_block = int(block)
                    arrivals.append(None)
                arrivals[-1] = start + round(float(t) * 1e9)  # the block's last sample: its arrival
    return arrivals, samples, lost


def read_sim(path):
    sent, rx = [], []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                if parts[1] == "block":
                    sent.append((int(parts[0]), int(parts[3]) - 1))  # time, samples
                elif parts[1] == "rx":
                    rx.append(int(parts[0]))
    return sent, rx


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build-bench")
    p.add_argument("--seconds", type=float, default=600, help="length of the recording (default 600)")
    p.add_argument("--time", default="100 ms")
    a = p.parse_args()

    work = tempfile.mkdtemp(prefix="tarnvale-recbench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    sim_record = os.path.join(work, "sim-record")
    csv = os.path.join(work, "recording.csv")
    sim = subprocess.Popen([os.path.join(a.build, "tarnvale-sim"), "--unpaced", "--record", sim_record],
                           stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    prog = subprocess.Popen([os.path.join(a.build, "tarnvale"), "--port", port, "--record", csv, "--time", a.time,
                             "--duration", str(a.seconds)], stderr=subprocess.PIPE, text=True)
    t0 = time.monotonic()
    rss_first = rss_last = None
    rec_cpu = None
    prog_cpu = None
    while prog.poll() is None:
        elapsed = time.monotonic() - t0
        try:
            rss = proc_rss_kib(prog.pid)
            if rss_first is None and elapsed >= a.seconds * 0.1:
                rss_first = rss
            if elapsed <= a.seconds:
                rss_last = rss
            c = recorder_cpu(prog.pid)
            if c is not None:
                rec_cpu = c
                prog_cpu = cpu_seconds(f"/proc/{prog.pid}/stat")
        except (FileNotFoundError, ProcessLookupError):
            break
        time.sleep(min(1.0, a.seconds / 20))
    err = prog.communicate()[1]
    sim.send_signal(signal.SIGTERM)
    sim.wait(timeout=10)
    if prog.returncode != 0:
        raise SystemExit(f"tarnvale --record ended with {prog.returncode}: {err}")

    arrivals, samples, lost = read_recording(csv)
    sent_blocks, rx = read_sim(sim_record)
    sent = [t for t, _ in sent_blocks]
    samples_sent = sum(s for _, s in sent_blocks)
    # The recording starts with the first block after the board's greeting, as the simulator's
    # record does; a block on the line at the end may have been sent and never taken.
    n = len(arrivals)
    latencies = [(arrivals[k] - sent[k]) / 1e6 for k in range(min(n, len(sent)))]
    turnaround = []
    j = 0
    for k in range(min(n, len(sent)) - 1):
        while j < len(rx) and rx[j] <= sent[k]:
            j += 1
        if j < len(rx) and rx[j] < sent[k + 1]:
            turnaround.append((rx[j] - sent[k]) / 1e6)

    def row(name, value, unit, goal):
        print(f"{name:<46} {value:>12} {unit:<8} {goal}")

    row(f"recording at \"{a.time}\", unpaced simulator", f"{a.seconds:.0f}", "s", "")
    row("samples recorded", samples, "", "")
    row("samples sent by the simulator", samples_sent, "", "")
    row("samples recorded - sent", samples - samples_sent, "", "0, less the block on the line at the end")
    row("blocks lost", lost, "", "0")
    row("block rate", f"{n / a.seconds:.0f}", "/s", "")
    row("resident memory growth (10 % .. end)", (rss_last or 0) - (rss_first or 0), "KiB", "about 0")
    if rec_cpu is not None and prog_cpu:
        row("CPU of the recorder thread", f"{100 * rec_cpu / a.seconds:.1f}", "% core", "")
        row("CPU of the whole program", f"{100 * prog_cpu / a.seconds:.1f}", "% core", "")
    row("block latency p50", f"{percentile(latencies, 50):.3f}", "ms", "")
    row("block latency p99", f"{percentile(latencies, 99):.3f}", "ms", "")
    row("block latency max", f"{max(latencies):.3f}" if latencies else "nan", "ms", "")
    row("acquisition turnaround p99", f"{percentile(turnaround, 99):.3f}", "ms", "")
    row("acquisition turnaround max (longest stall)", f"{max(turnaround):.3f}" if turnaround else "nan", "ms",
        "no wait on the disk")
    row("file size", os.path.getsize(csv) // 1024, "KiB", "")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
