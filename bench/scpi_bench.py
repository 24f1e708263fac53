#!/usr/bin/env python3
"""Figures of the SCPI server: the real tarnvale window (offscreen) with --scpi on tarnvale-sim,
asked over a plain loopback socket. One line per figure: name, value, unit, goal, met or missed.

- the round trip of *IDN?, median of many;
- the round trip of :WAV:DATA? on a 1024-point frame (0.5 ms a division), median;
- blocks a second of the acquisition with a client polling :WAV:DATA? at 50 Hz, over the same
  without it (from the simulator's record)."""

import argparse
import os
import re
import select
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def read_line(sock_file):
    line = sock_file.readline()
    if not line:
        raise RuntimeError("the server closed the connection")
    return line


class Session:
    def __init__(self, build, seconds_hint):
        self.dir = tempfile.mkdtemp(prefix="tarnvale-scpi-bench-")
        self.record = os.path.join(self.dir, "record")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=self.dir, TARNVALE_LOCK_DIRS=self.dir,
                   XDG_RUNTIME_DIR=os.path.join(self.dir, "xdg"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.sim = subprocess.Popen([os.path.join(build, "tarnvale-sim"), "--record", self.record,
                                     "--signal", "sine", "--amplitude", "2"], stdout=subprocess.PIPE, text=True)
        port = self.sim.stdout.readline().strip()
        self.scope = subprocess.Popen([os.path.join(build, "tarnvale"), "--port", port, "--open",
                                       "--scpi", "127.0.0.1:0"], stderr=subprocess.PIPE, env=env)
        tcp = None
        deadline = time.monotonic() + 60
        text = b""
        while tcp is None and time.monotonic() < deadline:
            ready, _, _ = select.select([self.scope.stderr], [], [], 1)
            if ready:
                chunk = os.read(self.scope.stderr.fileno(), 4096)
                if not chunk:
                    break
                text += chunk
                m = re.search(rb"coute sur 127\.0\.0\.1:(\d+)", text)
                if m:
                    tcp = int(m.group(1))
        if tcp is None:
            raise RuntimeError("no SCPI server: %r" % text)
        self.sock = socket.create_connection(("127.0.0.1", tcp))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.f = self.sock.makefile("rwb")

    def ask(self, query):
        self.f.write(query.encode() + b"\n")
        self.f.flush()
        return read_line(self.f)

    def data(self):
        self.f.write(b":WAV:DATA?\n")
        self.f.flush()
        head = self.f.read(2)
        n = int(self.f.read(int(head[1:2])))
        body = self.f.read(n + 1)
        return body[:-1]

    def blocks_between(self, t0_ns, t1_ns):
        n = 0
        with open(self.record) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[1] == "block" and t0_ns <= int(parts[0]) < t1_ns:
                    n += 1
        return n

    def stop(self):
        self.sock.close()
        for p in (self.scope, self.sim):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        subprocess.run(["rm", "-rf", self.dir])


def wait_for(cond, bound, what):
    deadline = time.monotonic() + bound
    while time.monotonic() < deadline:
        if cond():
            return
        time.sleep(0.05)
    raise RuntimeError("never: " + what)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build-bench")
    p.add_argument("--seconds", type=float, default=10, help="each half of the side-by-side")
    p.add_argument("--queries", type=int, default=2000)
    a = p.parse_args()

    missed = []

    def row(name, value, unit, goal, met):
        print(f"{name:<60} {value:>12.4g} {unit:<10} {goal:<18} {'met' if met else 'missed'}", flush=True)
        if not met:
            missed.append(name)

    s = Session(a.build, a.seconds)
    try:
        wait_for(lambda: s.ask(":ACQ:STAT?").strip() == b"RUN", 60, "the board acquires")
        s.ask(":TIM:SCAL 0.5E-3;:CHAN1:SCAL 2.5;*OPC?")
        wait_for(lambda: s.ask(":WAV:POIN?").strip() == b"1024", 60, "a 1024-point frame")

        times = []
        for _ in range(a.queries):
            t = time.perf_counter_ns()
            s.ask("*IDN?")
            times.append(time.perf_counter_ns() - t)
        idn = statistics.median(times) / 1e6
        row("SCPI *IDN? round trip on loopback (median)", idn, "ms", "<= 0.5", idn <= 0.5)

        times = []
        for _ in range(a.queries // 2):
            t = time.perf_counter_ns()
            if len(s.data()) != 1024:
                raise RuntimeError("not 1024 points")
            times.append(time.perf_counter_ns() - t)
        data = statistics.median(times) / 1e6
        row("SCPI :WAV:DATA? (1024 points) round trip on loopback (median)", data, "ms", "<= 2", data <= 2)

        # Blocks a second, alone, then with a client polling the waveform at 50 Hz.
        t0 = time.monotonic_ns()
        time.sleep(a.seconds)
        t1 = time.monotonic_ns()
        next_poll = time.monotonic()
        while time.monotonic_ns() < t1 + int(a.seconds * 1e9):
            s.data()
            next_poll += 0.02
            time.sleep(max(0.0, next_poll - time.monotonic()))
        t2 = time.monotonic_ns()
        alone = s.blocks_between(t0, t1) / ((t1 - t0) / 1e9)
        polled = s.blocks_between(t1, t2) / ((t2 - t1) / 1e9)
        ratio = polled / alone if alone else 0.0
        row("blocks/s with a 50 Hz :WAV:DATA? poller over without", ratio, "ratio", ">= 0.99", ratio >= 0.99)
    finally:
        s.stop()
    if missed:
        print(f"{len(missed)} goal(s) missed: " + "; ".join(missed), flush=True)
        return 1
    print("every SCPI goal met", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
