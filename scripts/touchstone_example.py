#!/usr/bin/env python3
"""Writes example Touchstone channels for amisim from closed forms.

    /usr/bin/python3 scripts/touchstone_example.py OUT_DIR

Each network is a symmetric coupled pair of lossy lines, from the even- and
odd-mode lines' RLGC (skin effect R_s sqrt(f / 1 GHz)(1 + j), a Debye
dielectric) and ABCD matrices at 50 ohm references, 10 MHz .. 40 GHz:

  package.s4p    2 cm, odd-mode impedance well off 50 ohm (reflections),
                 Touchstone 2.0, numbering B (lines 1->3, 2->4), RI
  backplane.s4p  60 cm, Touchstone 1.1, numbering B (lines 1->3, 2->4), MA
  fext.s4p       far-end crosstalk from a neighbouring pair into the victim
                 pair: the backplane's through response scaled to -30 dB and
                 delayed 20 ps, numbering B, Touchstone 1.1, DB
"""
import os
import sys

import numpy as np


def line_abcd(f, r, r_skin, l, c_debye, c, length):
    w = 2 * np.pi * f
    skin = r_skin * np.sqrt(f / 1e9)
    z = r + skin + 1j * (skin + w * l)
    y = 1j * w * (c + c_debye / (1 + 1j * f / 10e9))
    g = np.sqrt(z * y) * length
    zc = np.sqrt(z / y)
    return np.cosh(g), zc * np.sinh(g), np.sinh(g) / zc, np.cosh(g)


def s_of_abcd(a, b, c, d, r0=50.0):
    den = a * r0 + b + c * r0 * r0 + d * r0
    return ((a * r0 + b - c * r0 * r0 - d * r0) / den, 2 * r0 / den,
            (-a * r0 + b - c * r0 * r0 + d * r0) / den)  # S11, S21 (= S12), S22


def coupled_pair(f, even, odd):
    """4-port S in numbering A from the modes' line parameters."""
    e11, e21, e22 = s_of_abcd(*line_abcd(f, *even))
    o11, o21, o22 = s_of_abcd(*line_abcd(f, *odd))
    s = np.zeros((len(f), 4, 4), complex)
    mode = {(0, 0): (e11, o11), (1, 0): (e21, o21), (0, 1): (e21, o21), (1, 1): (e22, o22)}
    for (i, j), (e, o) in mode.items():
        same, other = (e + o) / 2, (e - o) / 2
        s[:, i, j] = s[:, 2 + i, 2 + j] = same
        s[:, i, 2 + j] = s[:, 2 + i, j] = other
    return s


def numbering_b(s):
    order = [0, 2, 1, 3]  # B's ports 1 2 3 4 are A's 1 3 2 4
    return s[:, order][:, :, order]


def write(path, f, s, version, fmt):
    def pair(v):
        if fmt == "RI":
            return "%.12g %.12g" % (v.real, v.imag)
        mag = abs(v) if fmt == "MA" else 20 * np.log10(max(abs(v), 1e-300))
        return "%.12g %.12g" % (mag, np.degrees(np.angle(v)))

    with open(path, "w") as out:
        out.write("! amisim example channel, written from a closed form\n")
        if version == 2:
            out.write("[Version] 2.0\n# GHz S %s R 50\n[Number of Ports] 4\n" % fmt)
            out.write("[Number of Frequencies] %d\n[Network Data]\n" % len(f))
        else:
            out.write("# GHz S %s R 50\n" % fmt)
        for k in range(len(f)):
            for i in range(4):
                head = "%.12g " % (f[k] / 1e9) if i == 0 else "  "
                out.write(head + " ".join(pair(s[k, i, j]) for j in range(4)) + "\n")
        if version == 2:
            out.write("[End]\n")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    f = np.arange(1, 4001) * 10e6
    # r, r_skin, l, c_debye, c per metre; length
    package = coupled_pair(f, (2.0, 60.0, 500e-9, 5e-12, 90e-12, 0.02),
                           (2.0, 60.0, 420e-9, 8e-12, 110e-12, 0.02))
    backplane = coupled_pair(f, (6.0, 30.0, 380e-9, 2e-12, 110e-12, 0.6),
                             (6.0, 30.0, 320e-9, 4e-12, 150e-12, 0.6))
    write(os.path.join(out, "package.s4p"), f, numbering_b(package), 2, "RI")
    write(os.path.join(out, "backplane.s4p"), f, numbering_b(backplane), 1, "MA")
    through = (backplane[:, 1, 0] - backplane[:, 1, 2] - backplane[:, 3, 0] + backplane[:, 3, 2]) / 2
    coupling = 10 ** (-30 / 20) * through * np.exp(-2j * np.pi * f * 20e-12)
    fext = np.zeros_like(backplane)
    # Aggressor pair on ports 1, 3 (numbering A), victim pair on 2, 4: a
    # differential coupling of the given response, nothing else.
    fext[:, 1, 0] = fext[:, 3, 2] = coupling / 2
    fext[:, 1, 2] = fext[:, 3, 0] = -coupling / 2
    fext[:, 0, 1], fext[:, 2, 3], fext[:, 2, 1], fext[:, 0, 3] = (
        fext[:, 1, 0], fext[:, 3, 2], fext[:, 1, 2], fext[:, 3, 0])
    write(os.path.join(out, "fext.s4p"), f, numbering_b(fext), 1, "DB")


if __name__ == "__main__":
    main()
