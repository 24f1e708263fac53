#!/usr/bin/env python3
"""One triggered shot from Tarnvale over SCPI with pyvisa, plotted (or printed).

Start the window with the server first:
    tarnvale --port /dev/ttyUSB0 --open --scpi 5025
then:
    python3 examples/scpi_single_shot.py [RESSOURCE] [SECONDES_PAR_DIV] [VOLTS_PAR_DIV]
RESSOURCE defaults to TCPIP0::127.0.0.1::5025::SOCKET.
Needs pyvisa and pyvisa-py (Debian: python3-pyvisa python3-pyvisa-py); matplotlib if present.
"""
import sys

import pyvisa


def main():
    resource = sys.argv[1] if len(sys.argv) > 1 else "TCPIP0::127.0.0.1::5025::SOCKET"
    per_div = sys.argv[2] if len(sys.argv) > 2 else "0.5E-3"
    volts_div = sys.argv[3] if len(sys.argv) > 3 else "2.5"
    scope = pyvisa.ResourceManager("@py").open_resource(resource)
    scope.read_termination = "\n"
    scope.write_termination = "\n"
    scope.timeout = 20000  # ms: a triggered shot waits for the signal to cross the level
    print(scope.query("*IDN?").strip())

    scope.write(":TIMebase:SCALe " + per_div)
    scope.write(":CHANnel1:SCALe " + volts_div)
    scope.write(":SINGle")
    scope.query("*OPC?")  # answers once the frame is in
    error = scope.query(":SYSTem:ERRor?").strip()
    if not error.startswith("0,"):
        sys.exit("erreur de l'oscilloscope : " + error)

    scope.write(":WAVeform:FORMat BYTE")
    counts = scope.query_binary_values(":WAVeform:DATA?", datatype="B", container=list)
    pre = [float(v) for v in scope.query(":WAVeform:PREamble?").split(",")]
    xinc, xorg, xref, yinc, yorg, yref = pre[4:10]
    times = [(i - xref) * xinc + xorg for i in range(len(counts))]
    volts = [(c - yref) * yinc + yorg for c in counts]
    freq = float(scope.query(":MEASure:FREQuency?"))
    vpp = float(scope.query(":MEASure:VPP?"))
    scope.write(":RUN")
    scope.close()

    summary = "%d points, %s s/div, %s V/div, f = %s, Vpp = %.3f V" % (
        len(counts), per_div, volts_div, "%.2f Hz" % freq if freq < 9e37 else "-", vpp)
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        print(summary)
        print("temps_s;volts")
        for t, v in zip(times, volts):
            print("%.9g;%.6g" % (t, v))
        return
    plt.plot(times, volts)
    plt.xlabel("temps (s)")
    plt.ylabel("tension (V)")
    plt.title(summary)
    plt.grid(True)
    plt.show()


if __name__ == "__main__":
    main()
