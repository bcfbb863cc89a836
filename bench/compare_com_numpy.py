#!/usr/bin/python3
"""Side-by-side: `amisim com` against the same Channel Operating Margin
written plainly in numpy, in this one process run.

The channel: a 100GBASE-KR4 backplane pair with five aggressors (three FEXT,
two NEXT), coupled pairs of lossy lines written from their closed form
(scripts/touchstone_example.py's RLGC model) as Touchstone files, 10 MHz steps
to 40 GHz. Both sides compute the built-in 100GBASE-KR4 set: package cases
12 and 30 mm, every CTLE gain and every transmitter setting.

  - amisim: the built executable, `amisim com --threads 1` (one core) and on
    every core; wall time of the whole command, files read included;
  - numpy: the differential responses from the closed form (Sdd of a
    symmetric pair is its odd mode), the package and terminations through
    ABCD matrices (another route than amisim's scattering cascade), pulses by
    numpy's irfft, the search over every setting with array operations on
    the whole pulse, the combined distribution by shifted copies of the
    density, one cursor after the other.
The two COM values must agree within 0.01 dB.

    bench/compare_com_numpy.py --amisim build/amisim
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.special

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "scripts"))
import touchstone_example as tx  # noqa: E402

TOLERANCE_DB = 0.01

# 100GBASE-KR4 (the built-in set).
F_B, M, DELTA_F, L = 25.78125e9, 32, 10e6, 2
C_D, C_P, R_0, R_D, Z_C = 2.5e-13, 1.8e-13, 50.0, 55.0, 78.2
Z_TX, Z_NEXT, Z_RX = (12.0, 30.0), (12.0, 12.0), (12.0, 30.0)
LINE = (0.0, 1.734e-3, 1.455e-4, 6.141e-3)
A_V, A_FE, A_NE, F_R = 0.4, 0.4, 0.6, 0.75
C0_MIN, PRE, POST = 0.62, np.arange(-0.18, 1e-9, 0.02), np.arange(-0.38, 1e-9, 0.02)
G_DC, F_Z, F_P1, F_P2 = np.arange(-12.0, 0.5, 1.0), F_B / 4, F_B / 4, F_B
N_B, B_MAX, DER_0 = 14, 1.0, 1e-5
A_DD, SIGMA_RJ, SNR_TX, ETA_0 = 0.05, 0.01, 27.0, 5.2e-8 / 1e9

EVEN = (8.0, 60.0, 380e-9, 6e-12, 110e-12)
ODD = (8.0, 60.0, 320e-9, 9e-12, 150e-12)
PATHS = [("thru", 0.3, 1.0), ("fext", 0.3, 0.03), ("fext", 0.3, 0.02), ("fext", 0.3, 0.015),
         ("next", 0.05, 0.02), ("next", 0.05, 0.01)]


def files(folder, f):
    names = []
    for i, (kind, length, scale) in enumerate(PATHS):
        s = tx.coupled_pair(f, EVEN + (length,), ODD + (length,)) * scale
        names.append((kind, os.path.join(folder, "%s%d.s4p" % (kind, i))))
        tx.write(names[-1][1], f, s, 1, "RI")
    return names


def odd_mode(f, length, scale):
    s11, s21, s22 = tx.s_of_abcd(*tx.line_abcd(f, *(ODD + (length,))))
    return scale * s11, scale * s21, scale * s22


def interp(f_data, h, grid):
    mag, ph = np.abs(h), np.unwrap(np.angle(h))
    out = np.interp(grid, f_data, mag) * np.exp(1j * np.interp(grid, f_data, ph))
    below = grid < f_data[0]
    slope = (ph[1] - ph[0]) / (f_data[1] - f_data[0])
    dc = np.pi * np.round((ph[0] - slope * f_data[0]) / np.pi)
    out[below] = mag[0] * np.exp(1j * (dc + (ph[0] - dc) * grid[below] / f_data[0]))
    out[grid > f_data[-1]] = 0
    return out


def abcd_of_s(s11, s21, s22, z0):
    d = 2 * s21
    a = ((1 + s11) * (1 - s22) + s21 * s21) / d
    b = z0 * ((1 + s11) * (1 + s22) - s21 * s21) / d
    c = ((1 - s11) * (1 - s22) - s21 * s21) / (d * z0)
    dd = ((1 - s11) * (1 + s22) + s21 * s21) / d
    return np.array([[a, b], [c, dd]])


def mul(x, y):
    return np.einsum("ijf,jkf->ikf", x, y)


def package(f, z_mm):
    w = 2j * np.pi * f
    one, zero = np.ones_like(w), np.zeros_like(w)
    shunt = lambda c: np.array([[one, zero], [w * c / 2, one]])  # noqa: E731
    g = f / 1e9
    gamma = LINE[0] + LINE[1] * np.sqrt(g) + LINE[2] * g + 2j * np.pi * g * LINE[3]
    gl = gamma * z_mm
    line = np.array([[np.cosh(gl), Z_C * np.sinh(gl)], [np.sinh(gl) / Z_C, np.cosh(gl)]])
    return mul(mul(shunt(C_D), line), shunt(C_P))


def numpy_com(f_data, paths):
    t = 1 / F_B
    units = int(np.ceil(1 / (DELTA_F * t) - 1e-9))
    while not _smooth(units):
        units += 1
    n = units * M
    dt = t / M
    df = 1 / (n * dt)
    bins = min(n // 2 + 1, int(np.floor(f_data[-1] / df * (1 + 1e-12))) + 1)
    f = np.arange(bins) * df
    w = 2 * np.pi * f
    rect = np.empty(bins, complex)
    rect[0] = t
    rect[1:] = (1 - np.exp(-1j * w[1:] * t)) / (1j * w[1:])
    x = f / (F_R * F_B)
    h_r = 1 / (1 - 3.414214 * x**2 + x**4 + 2.613126j * (x - x**3))
    rs = rl = 2 * R_D
    settings = [(a, b) for a in PRE for b in POST if 1 - abs(a) - abs(b) >= C0_MIN - 1e-12]
    sx2 = (L * L - 1) / (3 * (L - 1) ** 2)
    best_com = None
    for case in range(2):
        spectra = []
        for kind, s in paths:
            ch = abcd_of_s(interp(f_data, s[0], f), interp(f_data, s[1], f), interp(f_data, s[2], f), 2 * R_0)
            z_tx = (Z_NEXT if kind == "next" else Z_TX)[case]
            rx = package(f, Z_RX[case])
            rx = np.array([[rx[1, 1], rx[0, 1]], [rx[1, 0], rx[0, 0]]])  # the mirror image: A and D swap
            a = mul(mul(package(f, z_tx), ch), rx)
            h21 = 2 * rl / (a[0, 0] * rl + a[0, 1] + a[1, 0] * rs * rl + a[1, 1] * rs)
            amp = A_V if kind == "thru" else (A_NE if kind == "next" else A_FE)
            spectra.append(amp * h21 * h_r * rect)
        best = None
        for g_dc in G_DC:
            ctle = (10 ** (g_dc / 20) + 1j * f / F_Z) / ((1 + 1j * f / F_P1) * (1 + 1j * f / F_P2))
            pulses = [np.fft.irfft(np.concatenate([s * ctle, np.zeros(n // 2 + 1 - bins)]), n) * n * df
                      for s in spectra]
            fn = np.linspace(0, 40 * F_R * F_B, 40001)
            xn = fn / (F_R * F_B)
            hn = 1 / (1 - 3.414214 * xn**2 + xn**4 + 2.613126j * (xn - xn**3))
            cn = (10 ** (g_dc / 20) + 1j * fn / F_Z) / ((1 + 1j * fn / F_P1) * (1 + 1j * fn / F_P2))
            sigma_n2 = ETA_0 * np.trapz(np.abs(hn * cn) ** 2, fn)
            peak0 = int(np.argmax(pulses[0]))
            for pre, post in settings:
                c = {-1: pre, 0: 1 - abs(pre) - abs(post), 1: post}
                eq = [sum(v * np.roll(p, k * M) for k, v in c.items()) for p in pulses]
                y = eq[0]
                window = np.arange(peak0 - M, peak0 + M + 1)
                peak = window[np.argmax(y[window % n])]
                g = lambda j: y[(j - M) % n] - y[(j + M) % n]  # noqa: E731
                ts = peak
                for d in range(M):
                    hit = False
                    for j in (peak + d, peak - d):
                        a_, b_ = g(j), g(j + 1)
                        if (a_ < 0) != (b_ < 0):
                            ts = j if abs(a_) <= abs(b_) else j + 1
                            hit = True
                            break
                    if hit:
                        break
                ts %= n
                cur = np.roll(y, -ts)[::M]
                h0 = cur[0]
                b = np.clip(cur[1:N_B + 1] / h0, -B_MAX, B_MAX)
                resid = cur.copy()
                resid[1:N_B + 1] -= b * h0
                isi = sx2 * (np.sum(resid[1:] ** 2))
                hj = (np.roll(y, -(ts + 1))[::M] - np.roll(y, -(ts - 1))[::M]) * M / 2
                jit = sx2 * (A_DD**2 + SIGMA_RJ**2) * np.sum(hj**2)
                xt_phases = [int(np.argmax(np.sum(e.reshape(units, M) ** 2, axis=0))) for e in eq[1:]]
                xt = sx2 * sum(np.sum(e[ph::M] ** 2) for e, ph in zip(eq[1:], xt_phases))
                stx = sx2 * h0 * h0 * 10 ** (-SNR_TX / 10)
                fom = 10 * np.log10(h0 * h0 / (stx + isi + jit + xt + sigma_n2))
                if best is None or fom > best[0]:
                    cursors = list(resid[1:]) + [v for e, ph in zip(eq[1:], xt_phases) for v in e[ph::M]]
                    best = (fom, h0, stx + jit + sigma_n2, cursors)
        com = distribution_com(*best[1:])
        best_com = com if best_com is None else min(best_com, com)
    return best_com


def _smooth(u):
    for p in (2, 3, 5, 7):
        while u % p == 0:
            u //= p
    return u == 1


def distribution_com(a_s, sigma2, cursors):
    dv = a_s / 2000
    sx2 = 1.0
    pmf = np.array([1.0])
    for h in sorted(cursors, key=abs):  # the smallest first: the support grows last
        if abs(h) < 2 * dv:
            sigma2 += sx2 * h * h
            continue
        s = abs(h) / dv
        i = int(np.floor(s))
        frac = s - i
        wgt = (2 * i * frac + frac * frac) / (2 * i + 1)
        # The symbol's two values +-h split over bins +-i and +-(i + 1), as
        # four shifted copies (the same split as amisim's, mean and variance kept).
        grown = np.zeros(len(pmf) + 2 * (i + 1))
        for shift, weight in ((0, 0.5 * wgt), (1, 0.5 * (1 - wgt)), (2 * i + 1, 0.5 * (1 - wgt)),
                              (2 * i + 2, 0.5 * wgt)):
            grown[shift:shift + len(pmf)] += weight * pmf
        pmf = grown
    half = (len(pmf) - 1) // 2
    v = (np.arange(len(pmf)) - half) * dv
    sigma = np.sqrt(sigma2)
    lo, hi = -(half + 2) * dv - 40 * sigma, 0.0
    while hi - lo > 1e-6 * dv:
        mid = 0.5 * (lo + hi)
        if np.sum(pmf * scipy.special.ndtr((mid - v) / sigma)) > DER_0:
            hi = mid
        else:
            lo = mid
    return 20 * np.log10(a_s / (-0.5 * (lo + hi)))


def run_amisim(amisim, names, threads, out):
    args = [amisim, "com", "--config", "100GBASE-KR4", "--no-plot", "-o", out, "--threads", str(threads)]
    for kind, path in names:
        args += ["--" + kind, path]
    start = time.perf_counter()
    text = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return time.perf_counter() - start, float(re.match(r"COM (\S+) dB", text).group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--amisim", default="build/amisim")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    f = np.arange(1, 4001) * 10e6
    with tempfile.TemporaryDirectory() as folder:
        names = files(folder, f)
        one = min(run_amisim(args.amisim, names, 1, folder) for _ in range(args.repeat))
        cores = min(run_amisim(args.amisim, names, os.cpu_count() or 1, folder) for _ in range(args.repeat))
    start = time.perf_counter()
    com_np = numpy_com(f, [(kind, odd_mode(f, length, scale)) for kind, length, scale in PATHS])
    t_np = time.perf_counter() - start
    print("COM of a 100GBASE-KR4 channel with five aggressors, full Tx FFE and CTLE search")
    print("  amisim com, 1 thread     %8.3f s   COM %.3f dB" % one)
    print("  amisim com, %2d threads   %8.3f s   COM %.3f dB" % ((os.cpu_count() or 1,) + cores))
    print("  numpy                    %8.3f s   COM %.3f dB" % (t_np, com_np))
    print("  numpy / amisim (1 thread) = %.0f x; agreement %.4f dB" % (t_np / one[0], abs(com_np - one[1])))
    if abs(com_np - one[1]) > TOLERANCE_DB:
        print("DISAGREEMENT above %.2f dB" % TOLERANCE_DB)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
