#!/usr/bin/env python3
"""The figures of reading recordings back (interchange/): a short "0.5 ms" recording made by
`tarnvale --record` against the simulator (paced at line rate, as a board), stretched by
tarnvale-interchange-bench --make to a long one at the same block pace through the recorder's
own line writer, then opened (time, memory added) and converted to a sigrok session (time) in
processes of their own. One line each: name, value, unit, goal, met or missed.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build-bench")
    p.add_argument("--minutes", type=float, default=10, help="length of the long recording (default 10)")
    p.add_argument("--keep", help="folder to keep the files in (default: a temporary one, removed)")
    a = p.parse_args()

    work = a.keep or tempfile.mkdtemp(prefix="tarnvale-interchange-bench-")
    os.makedirs(work, exist_ok=True)
    real = os.path.join(work, "reel.csv")
    long_csv = os.path.join(work, "long.csv")
    sr = os.path.join(work, "long.sr")
    bench = os.path.join(a.build, "tarnvale-interchange-bench")
    sim = subprocess.Popen([os.path.join(a.build, "tarnvale-sim"), "--signal", "triangle", "--freq", "30"],
                           stdout=subprocess.PIPE, text=True)
    port = sim.stdout.readline().strip()
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    rec = subprocess.run([os.path.join(a.build, "tarnvale"), "--port", port, "--record", real, "--time", "0.5 ms",
                          "--duration", "5"], env=env, stderr=subprocess.PIPE, text=True)
    sim.send_signal(signal.SIGTERM)
    sim.wait(timeout=10)
    if rec.returncode != 0:
        raise SystemExit(f"tarnvale --record ended with {rec.returncode}: {rec.stderr}")
    status = 0
    try:
        subprocess.run([bench, "--make", real, long_csv, str(a.minutes)], check=True)
        sys.stdout.flush()
        # The cache holds the file as it would after a recording; opening reads it from there.
        status |= subprocess.run([bench, "--open", long_csv]).returncode
        sys.stdout.flush()
        status |= subprocess.run([bench, "--convert", long_csv, sr], stderr=subprocess.DEVNULL).returncode
    finally:
        if not a.keep:
            shutil.rmtree(work)
    return 1 if status else 0


if __name__ == "__main__":
    sys.exit(main())
