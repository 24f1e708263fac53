#!/usr/bin/python3
"""A stock pyvisa client (pyvisa-py's TCPIP SOCKET) drives Tarnvale on the board simulator:
the window, started offscreen with --scpi, or the headless server (--serve): identity, calibres
set and read back, a single shot read as bytes and turned into volts by the preamble, the error
queue, the measurements. The headless server must then end with status 0 on SIGTERM.

Usage: pyvisa_test.py BUILD_DIR [window|serve]  (run by ctest; needs python3-pyvisa and
python3-pyvisa-py)
"""
import math
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

import pyvisa

BOUND = 60.0  # seconds for any one wait; the machine may be loaded


def fail(message):
    print("ÉCHEC : " + message, file=sys.stderr)
    sys.exit(1)


def read_line_matching(stream, pattern, deadline, seen):
    """Lines of `stream` until one matches `pattern` (the match) or the deadline passes (None)."""
    buffer = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            break
        buffer += chunk
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            text = line.decode("utf-8", "replace")
            seen.append(text)
            m = re.search(pattern, text)
            if m:
                return m
    return None


def wait_until(condition, what):
    """Asks `condition` again until it holds; each call is a round trip to the server."""
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)  # between two questions to the scope, not in place of one
    fail("toujours pas : " + what)


def main():
    build = sys.argv[1]
    target = sys.argv[2] if len(sys.argv) > 2 else "window"
    if target not in ("window", "serve"):
        fail("cible inconnue : " + target)
    work = tempfile.mkdtemp(prefix="tarnvale-pyvisa-")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=work,
               XDG_RUNTIME_DIR=os.path.join(build, "xdg-runtime"), TARNVALE_LOCK_DIRS=work)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    # A sine of 2 V peak at 1 kHz, without noise: what the waveform must show.
    sim = subprocess.Popen([os.path.join(build, "tarnvale-sim"), "--signal", "sine", "--freq", "1000",
                            "--amplitude", "2", "--seed", "1"], stdout=subprocess.PIPE, env=env)
    scope = None
    try:
        seen = []
        m = read_line_matching(sim.stdout, r"(/dev/\S+)", time.monotonic() + BOUND, seen)
        if not m:
            fail("le simulateur n'a pas donné son port : %r" % seen)
        port = m.group(1)
        if target == "window":
            args = ["--port", port, "--open", "--scpi", "127.0.0.1:0"]
        else:
            args = ["--port", port, "--serve", "127.0.0.1:0"]
        scope = subprocess.Popen([os.path.join(build, "tarnvale")] + args, stderr=subprocess.PIPE, env=env)
        seen = []
        m = read_line_matching(scope.stderr, r"à l'écoute sur 127\.0\.0\.1:(\d+)", time.monotonic() + BOUND, seen)
        if not m:
            fail("le serveur SCPI n'a pas dit son port : %r" % seen)
        tcp = int(m.group(1))

        rm = pyvisa.ResourceManager("@py")
        inst = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % tcp)
        inst.read_termination = "\n"
        inst.write_termination = "\n"
        inst.timeout = int(BOUND * 1000)

        version = subprocess.run([os.path.join(build, "tarnvale"), "--version"], capture_output=True,
                                 text=True, env=env).stdout.split()[-1]
        idn = inst.query("*IDN?").strip()
        if idn != "Tarnvale,Tarnvale,0," + version:
            fail("*IDN? : %r (version %s)" % (idn, version))

        wait_until(lambda: inst.query(":ACQ:STAT?").strip() == "RUN", "la carte acquiert")

        # 0.5 ms a division (10 us a sample: five periods on the screen), 2.5 V a division.
        inst.write(":TIMebase:SCALe 0.5E-3")
        inst.write(":CHAN1:SCAL 2.4")  # not a calibre: the nearest, 2.5 V
        answer = inst.query(":TIM:SCAL?")
        if float(answer) != 0.0005:
            fail("calibre de temps relu : %r" % answer)
        if abs(float(inst.query(":CHANnel1:SCALe?")) - 2.4992) > 1e-9:
            fail("calibre de tension relu : " + inst.query(":CHAN1:SCAL?"))
        if inst.query("SYST:ERR?").strip() != '0,"No error"':
            fail("une erreur après les calibres")

        inst.write(":SING")
        if inst.query("*OPC?").strip() != "1":
            fail("*OPC? après :SING")
        if inst.query(":TRIG:STAT?").strip() != "STOP" and inst.query(":ACQ:STAT?").strip() == "SING":
            fail("toujours armé après *OPC?")
        inst.write(":WAV:FORM BYTE")
        counts = inst.query_binary_values(":WAV:DATA?", datatype="B", container=list)
        if len(counts) != 1024:
            fail("%d échantillons au lieu de 1024" % len(counts))
        pre = [float(x) for x in inst.query(":WAV:PRE?").split(",")]
        if int(pre[2]) != 1024:
            fail("préambule : %r" % pre)
        xinc, xorg, xref, yinc, yorg, yref = pre[4], pre[5], pre[6], pre[7], pre[8], pre[9]
        volts = [(c - yref) * yinc + yorg for c in counts]
        if abs(xinc - 1e-5) > 1e-12:
            fail("incrément de temps %r" % xinc)
        # The simulator's sine: 2 V peak, within a count and a half of the 8-bit steps.
        if abs(max(volts) - 2.0) > 0.15 or abs(min(volts) + 2.0) > 0.15:
            fail("crêtes %.3f / %.3f V au lieu de ±2 V" % (max(volts), min(volts)))
        # Its frequency, from the rising crossings of 0 V.
        rises = [i for i in range(1, len(volts)) if volts[i - 1] < 0 <= volts[i]]
        period = (rises[-1] - rises[0]) / (len(rises) - 1) * xinc
        if abs(period - 1e-3) > 2e-5:
            fail("période %.6f s au lieu de 1 ms" % period)

        inst.write(":FOO:BAR 1")
        err = inst.query("SYST:ERR?").strip()
        if not err.startswith("-113,"):
            fail("SYST:ERR? après une commande inconnue : %r" % err)
        if inst.query("SYST:ERR?").strip() != '0,"No error"':
            fail("file d'erreurs pas vide")

        freq = float(inst.query(":MEAS:FREQ?"))
        vpp = float(inst.query(":MEASure:VPP?"))
        vmax = float(inst.query(":MEAS:VMAX?"))
        vavg = float(inst.query(":MEAS:VAV?"))
        if abs(freq - 1000) > 20 or abs(vpp - 4.0) > 0.3 or abs(vmax - 2.0) > 0.15 or abs(vavg) > 0.15:
            fail("mesures : f=%r vpp=%r vmax=%r vmoy=%r" % (freq, vpp, vmax, vavg))
        # Several queries in one message, answered in one line.
        both = inst.query(":TIM:SCAL?;:CHAN1:SCAL?").strip().split(";")
        if len(both) != 2:
            fail("deux requêtes, une ligne : %r" % both)
        inst.write(":RUN")
        wait_until(lambda: inst.query(":ACQ:STAT?").strip() == "RUN", "l'acquisition reprend")
        inst.close()
        if target == "serve":
            scope.send_signal(signal.SIGTERM)
            try:
                code = scope.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                fail("--serve ne s'arrête pas sur SIGTERM")
            if code != 0:
                fail("--serve a fini avec le code %d : %r" % (code, scope.stderr.read()))
            if any(n.startswith("LCK..") for n in os.listdir(work)):
                fail("verrou du port laissé : %r" % os.listdir(work))
        print("pyvisa : tout est bon (IDN %s, %d échantillons, f=%.1f Hz, vpp=%.3f V)" % (idn, len(counts), freq, vpp))
    finally:
        if scope:
            scope.send_signal(signal.SIGTERM)
            try:
                scope.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                scope.kill()
                scope.wait()
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
