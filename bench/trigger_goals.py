"""The trigger's measured goals: nothing the board sent is missed, and a triggered block reaches
the screen as fast as any other. Both against the simulator's rare pulse (`--signal pulse
--pulse-every-blocks 10`, paced, its default 3 V at "5 V"), whose record lists every block and,
right after the block that carries one, `pulse <seq> <first> <width>`; each figure three times:
for the pulse with step edges (the simulator's default: from the baseline to the top between two
samples), for a one-sample spike (`--signal spike`), and for the ramped pulse of old
(`--pulse-edges ramp`).

- Triggered-only recording: `tarnvale --record F.csv --time "0.5 ms" --trigger-mode normal
  --trigger-level 1.5 --duration S` (headless). The blocks it keeps must be exactly the blocks
  the simulator put a pulse in, each crossing on the pulse's rising edge where the level lies.
- The window in Normal (`--open --trigger-mode normal --trigger-level 1.5 --scpi`) for S
  seconds: its count of crossings (`:TRIGger:COUNt?`, the Mesures line's) must be the number of
  pulses sent, and each pulsed block's last byte (the simulator's record) is followed by a
  picture (the frame log) within the latency goals.

Block numbers. The simulator numbers every block it writes from 0 (its record's <seq>; the
block's leading byte on the line is <seq> modulo 256). The recording numbers the blocks asked for
after its start from 0, kept or not, and skips the blocks the ring lost (a `# perdus : L blocs
avant le bloc K` line). The program opens a fresh simulator's port with the greeting alone and
the recording starts before the first request, so its block N is the simulator's N plus the
blocks written before the recording's start (none) plus those lost before N. Each kept block's
arrival (its last sample's time_s after the header's monotonic start) is checked against the time
the simulator wrote that block, and its samples against the pulse's place.

The level. At "5 V" a count is 0.156 V: the pulse's top is 19.2 counts over the baseline (128).
1.5 V is count 138. A step or a spike goes from 128 (at or below 138 - 5) to 147 (at or above
138 + 5) between two samples: the crossing is the top's first sample, `first`. The ramped edge
is 4 samples at 1/5 .. 4/5 of the height (131.8, 135.7, 139.5, 143.4 counts): a crossing is a
sample strictly within the band that the sample five places on exceeds, the edge's second,
`first` + 1. Never the baseline's noise (0.02 V rms, 0.13 count)."""

import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import time

LEVEL_V = "1.5"
CALIBRE = "0.5 ms"
EVERY_BLOCKS = 10
# The pulse's shapes, each with where its crossing lies after the simulator's <first> and where
# its top is: the step-edged pulse (the simulator's default), a one-sample spike, and the ramped
# pulse of old.
EDGES = {
    "step": dict(args=[], crossing=0, top=0),
    "spike": dict(args=["--signal", "spike"], crossing=0, top=0),
    "ramp": dict(args=["--pulse-edges", "ramp"], crossing=1, top=4),  # the ramp's second sample (see above)
}
FULL_BLOCK = 1025         # a block's length in the simulator's record: the leading byte and 1024 samples
# A kept block's arrival against the simulator's write of it: half the 100 ms between blocks, so
# that a block taken for its neighbour cannot pass.
ARRIVAL_SLACK_NS = 50_000_000
EARLY_NS = 5_000_000           # a picture this far before the simulator noted the block is still its own


def sim_start(build, record, edges):
    sim = subprocess.Popen([os.path.join(build, "tarnvale-sim"), "--record", record, "--signal", "pulse",
                            "--pulse-every-blocks", str(EVERY_BLOCKS), *EDGES[edges]["args"]],
                           stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    if not port:
        raise RuntimeError("the simulator did not start")
    return sim, port


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def read_sim(path):
    """[(seq, ns, length)] of every block written, and {seq: (first, width)} of the pulses."""
    blocks, pulses = [], {}
    with open(path) as f:
        for line in f:
            p = line.split()
            if len(p) >= 4 and p[1] == "block":
                blocks.append((int(p[2]), int(p[0]), int(p[3])))
            elif len(p) >= 5 and p[1] == "pulse":
                pulses[int(p[2])] = (int(p[3]), int(p[4]))
    return blocks, pulses


TRIGGER_LINE = re.compile(r"^# déclenchement : bloc (\d+), échantillon (\d+)$")
LOST_LINE = re.compile(r"^# perdus : (\d+) blocs avant le bloc (\d+)$")


def read_recording(path):
    """The header's monotonic start, the losses [(before block, count)], and the kept blocks
    {N: dict(sample=I, counts=[...], arrival_ns=...)} as the file tells them."""
    start = None
    lost = []
    kept = {}
    current = None
    problems = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("# horloge monotone au début"):
                start = int(line.split(":")[1].split()[0])
            elif m := TRIGGER_LINE.match(line):
                current = int(m.group(1))
                if current in kept:
                    problems.append(f"block {current} kept twice")
                kept[current] = dict(sample=int(m.group(2)), counts=[], arrival_s=None)
            elif m := LOST_LINE.match(line):
                lost.append((int(m.group(2)), int(m.group(1))))
            elif line[:1].isdigit():
                block, index, t, _, count = line.split(",")
                if current is None or int(block) != current:
                    problems.append(f"samples of block {block} without its trigger line")
                    continue
                kept[current]["counts"].append(int(count))
                kept[current]["arrival_s"] = float(t)  # the last sample's: the block's arrival
    for n, k in kept.items():
        if len(k["counts"]) != 1024:
            problems.append(f"block {n} has {len(k['counts'])} samples")
        k["arrival_ns"] = start + round(k["arrival_s"] * 1e9) if k["arrival_s"] is not None and start else None
    return start, lost, kept, problems


def recording_run(build, seconds, edges):
    """One headless triggered-only recording against a fresh simulator: its tally."""
    work = tempfile.mkdtemp(prefix="tarnvale-trigbench-")
    record = os.path.join(work, "sim-record")
    csv = os.path.join(work, "declenchements.csv")
    sim, port = sim_start(build, record, edges)
    try:
        env = dict(os.environ, TARNVALE_LOCK_DIRS=work)
        prog = subprocess.run([os.path.join(build, "tarnvale"), "--port", port, "--record", csv, "--time", CALIBRE,
                               "--trigger-mode", "normal", "--trigger-level", LEVEL_V, "--duration", str(seconds)],
                              env=env, capture_output=True, text=True, timeout=seconds + 120)
        if prog.returncode != 0:
            raise RuntimeError(f"tarnvale --record ended with {prog.returncode}: {prog.stderr}")
        stop(sim)
        blocks, pulses = read_sim(record)
        start, lost, kept, problems = read_recording(csv)
    finally:
        stop(sim)
        shutil.rmtree(work, ignore_errors=True)
    written = {seq: (ns, length) for seq, ns, length in blocks}
    # The simulator's blocks written before the recording's start: not in it, not numbered.
    offset = sum(1 for _, ns, _ in blocks if ns < start)
    last_seq = max(written) if written else -1

    def seq_of(n):
        return n + offset + sum(count for before, count in lost if before <= n)

    kept_seqs = {}
    wrong_place = mismatched = 0
    gaps = []  # ms from the simulator's write of each kept block to its arrival in the recording
    for n, k in kept.items():
        seq = seq_of(n)
        kept_seqs[seq] = n
        w = written.get(seq)
        if w is not None and k["arrival_ns"] is not None:
            gaps.append((k["arrival_ns"] - w[0]) / 1e6)
        if w is None or w[1] != FULL_BLOCK or k["arrival_ns"] is None or abs(k["arrival_ns"] - w[0]) > ARRIVAL_SLACK_NS:
            mismatched += 1
            continue
        if seq in pulses:
            first, _ = pulses[seq]
            # The crossing on the edge where the level lies, and the pulse's top where it was put.
            at = first + EDGES[edges]["top"]
            top = k["counts"][at] if at < len(k["counts"]) else 0
            if k["sample"] != first + EDGES[edges]["crossing"] or top < 140:
                wrong_place += 1
    # Every pulse the simulator wrote from the recording's first block on; the program completes
    # the block in progress when its duration ends, so the last one written is in it too.
    sent = {seq for seq in pulses if offset <= seq <= last_seq}
    return dict(sent=len(sent), kept=len(kept), missed=len(sent - set(kept_seqs)),
                extra=len(set(kept_seqs) - sent), wrong_place=wrong_place, mismatched=mismatched,
                lost=sum(c for _, c in lost), problems=len(problems), offset=offset,
                gap_max=max((abs(g) for g in gaps), default=0.0),
                blocks=sum(1 for seq in written if seq >= offset))


class Window:
    """The window (on the display the bench gives it) in Normal with its SCPI server."""

    def __init__(self, build, port, work, frames):
        env = dict(os.environ, TARNVALE_FRAME_LOG=frames, XDG_CONFIG_HOME=work, TARNVALE_LOCK_DIRS=work)
        # Its standard error to a file, read for the address: a pipe nobody empties could stop it.
        said = os.path.join(work, "stderr")
        with open(said, "wb") as err:
            self.proc = subprocess.Popen([os.path.join(build, "tarnvale"), "--port", port, "--open", "--time", CALIBRE,
                                          "--trigger-mode", "normal", "--trigger-level", LEVEL_V,
                                          "--scpi", "127.0.0.1:0"], stderr=err, env=env)
        tcp = None
        deadline = time.monotonic() + 60
        while tcp is None and time.monotonic() < deadline and self.proc.poll() is None:
            with open(said, "rb") as f:
                m = re.search(rb"coute sur 127\.0\.0\.1:(\d+)", f.read())
            if m:
                tcp = int(m.group(1))
            else:
                time.sleep(0.1)
        if tcp is None:
            stop(self.proc)
            with open(said, "rb") as f:
                raise RuntimeError("no SCPI server: %r" % f.read())
        self.sock = socket.create_connection(("127.0.0.1", tcp))
        self.f = self.sock.makefile("rwb")

    def ask(self, query):
        self.f.write(query.encode() + b"\n")
        self.f.flush()
        line = self.f.readline()
        if not line:
            raise RuntimeError("the SCPI server closed the connection")
        return line.decode().strip()

    def counts(self):
        hits, blocks = self.ask(":TRIG:COUN?").split(",")
        return int(hits), int(blocks)

    def close(self):
        self.sock.close()
        stop(self.proc)


def wait_for(cond, bound, what):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if cond():
            return
        time.sleep(0.1)
    raise RuntimeError("never: " + what)


def window_run(build, seconds, edges):
    """The window in Normal for `seconds`: the pulses sent, what it counted, and each pulsed
    block's latency to the next picture (ms)."""
    work = tempfile.mkdtemp(prefix="tarnvale-trigbench-")
    record = os.path.join(work, "sim-record")
    frames = os.path.join(work, "frames")
    sim, port = sim_start(build, record, edges)
    w = None
    try:
        w = Window(build, port, work, frames)
        wait_for(lambda: w.ask(":ACQ:STAT?;:TIM:SCAL?;:TRIG:SWE?") == "RUN;0.0005;NORM", 60,
                 "the window acquires at \"0.5 ms\" in Normal")
        time.sleep(seconds)
        if w.ask(":STOP;*OPC?") != "1":
            raise RuntimeError("no answer to :STOP")
        # Frozen, the block in progress completes: then neither side moves.
        def settled():
            before = (len(read_sim(record)[0]), w.counts())
            time.sleep(0.5)
            return (len(read_sim(record)[0]), w.counts()) == before
        wait_for(settled, 20, "the acquisition stands still")
        hits, counted = w.counts()
    finally:
        if w:
            w.close()
        stop(sim)
    blocks, pulses = read_sim(record)
    with open(frames) as f:
        pictures = sorted(int(x) for x in f.read().split())
    shutil.rmtree(work, ignore_errors=True)
    # The window counts every block from the moment its mode was set, up to the last one written:
    # the last `counted` blocks of the record, those of one sample at the start's rolling "1s"
    # before "0.5 ms" is picked included (each request is a block there).
    full = [(seq, ns) for seq, ns, _ in blocks]
    counted_blocks = full[max(len(full) - counted, 0):] if counted else []
    pulsed = [(seq, ns) for seq, ns in counted_blocks if seq in pulses]
    # A block's picture is the first one after its last byte. The simulator reads its clock for
    # the record after its write returns: preempted in between on a busy machine, it notes the
    # block a little late, and the picture can come before the note. Blocks come 100 ms apart:
    # a picture within EARLY_NS before the note is this block's, drawn at once; it is counted,
    # not timed.
    latencies = []
    early = 0
    j = 0
    for _, ns in pulsed:
        while j < len(pictures) and pictures[j] <= ns - EARLY_NS:
            j += 1
        if j == len(pictures):
            continue
        if pictures[j] <= ns:
            early += 1
        else:
            latencies.append((pictures[j] - ns) / 1e6)
    return dict(sent=len(pulsed), hits=hits, counted=counted, full=len(full), latencies=latencies, early=early,
                unpictured=len(pulsed) - len(latencies) - early)


def figures(build, row, runs, seconds):
    """The rows of each pulse's shape in turn: the triggered-only recording's, then the window's,
    over `runs` runs of `seconds` each."""
    for edges in EDGES:
        recs, wins = shape_figures(build, row, runs, seconds, edges)
    return recs, wins


def shape_figures(build, row, runs, seconds, edges):
    tag = f"{edges}, {runs} x {seconds:g} s"
    recs = [recording_run(build, seconds, edges) for _ in range(runs)]
    total = {k: sum(r[k] for r in recs) for k in recs[0]}
    total["gap_max"] = max(r["gap_max"] for r in recs)
    row(f"triggered recording ({tag}): pulses sent", total["sent"], "count", "")
    row(f"triggered recording ({edges}): blocks sent", total["blocks"], "count", "")
    row(f"triggered recording ({edges}): blocks kept", total["kept"], "count", "")
    row(f"triggered recording ({edges}): pulses missed", total["missed"], "count", "0")
    row(f"triggered recording ({edges}): blocks kept without a pulse", total["extra"], "count", "0")
    row(f"triggered recording ({edges}): crossings not at the pulse's edge", total["wrong_place"], "count", "0")
    row(f"triggered recording ({edges}): blocks kept not matching the board's", total["mismatched"], "count", "0")
    row(f"triggered recording ({edges}): kept block's arrival - board's write, largest", total["gap_max"], "ms", "")
    row(f"triggered recording ({edges}): blocks kept not whole in the file", total["problems"], "count", "0")
    row(f"triggered recording ({edges}): blocks lost by the ring", total["lost"], "count", "0")

    wins = [window_run(build, seconds, edges) for _ in range(runs)]
    row(f"window in Normal ({tag}): pulses sent", sum(r["sent"] for r in wins), "count", "")
    row(f"window in Normal ({edges}): crossings counted (:TRIG:COUN?)", sum(r["hits"] for r in wins), "count", "")
    row(f"window in Normal ({edges}): crossings counted - pulses sent", sum(abs(r["hits"] - r["sent"]) for r in wins),
        "count", "0")
    # The mode is set from the command line before the board is opened: every whole block counts.
    row(f"window in Normal ({edges}): blocks counted - blocks sent", sum(abs(r["counted"] - r["full"]) for r in wins),
        "count", "0")
    row(f"window in Normal ({edges}): pulsed blocks with no picture after", sum(r["unpictured"] for r in wins), "count", "0")
    row(f"window in Normal ({edges}): pictures before the simulator noted the block", sum(r["early"] for r in wins), "count",
        "")
    lat = sorted(l for r in wins for l in r["latencies"])
    if lat:
        row(f"latency pulsed block -> picture (Normal, {edges}), median", statistics.median(lat), "ms", "<= 1")
        row(f"latency pulsed block -> picture (Normal, {edges}), p99", lat[min(len(lat) - 1, int(0.99 * len(lat)))], "ms",
            "<= 5")
        row(f"latency pulsed block -> picture (Normal, {edges}), max", lat[-1], "ms", "")
    return recs, wins
