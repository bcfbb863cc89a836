#!/usr/bin/python3
"""Side-by-side: amisim's statistical eye against the same density
convolution written straightforwardly in numpy, in this one process.

On the benchmark's link (bench/host/stat_eye_bench_link.h: a 64-UI pulse at 32
samples per bit, four crosstalk aggressors, 1 mV noise, 1 ps Rj, 10 ps Dj,
2 ps DCD), times
  - the C++ analysis, called through ctypes (libamisim_stat_eye_capi.so): every
    output of it (densities at every fine phase, jitter mix, contour grid,
    eye at BER, bathtub, COM), and
  - numpy computing one of those outputs, the bathtub, the way an engineer
    writes it: at every fine phase the cursors (linear interpolation), the
    interference density by shift-and-add of array slices (the same
    variance-keeping split), the main cursor's shift, the Gaussian tail at the
    threshold through scipy.special.ndtr, then the jitter mix along phase.
The two bathtubs must agree to 1e-9 relatively wherever they exceed 1e-40
(amisim's Gaussian kernel ends at 14 sigma, Q = 8e-45; numpy's does not).

    bench/compare_stat_eye_numpy.py   (from the top folder, after a build
                                       with the benchmarks)
"""

import argparse
import ctypes
import math
import sys
import time

import numpy as np
import scipy.special

TOLERANCE = 1e-9


class Engine:
    def __init__(self, path):
        lib = ctypes.CDLL(path)
        dptr = ctypes.POINTER(ctypes.c_double)
        lib.corvane_bench_link.argtypes = [dptr, dptr, ctypes.c_long, ctypes.POINTER(ctypes.c_long), dptr]
        lib.corvane_bench_link.restype = ctypes.c_long
        lib.corvane_stat_eye.argtypes = [dptr, ctypes.c_long, dptr, ctypes.c_long, dptr, dptr, ctypes.c_long, dptr]
        lib.corvane_stat_eye.restype = ctypes.c_long
        self.lib = lib
        self.dptr = dptr

    def link(self):
        cap = 1 << 16
        victim = np.zeros(cap)
        aggressors = np.zeros(cap * 8)
        count = ctypes.c_long()
        params = np.zeros(7)
        n = self.lib.corvane_bench_link(victim.ctypes.data_as(self.dptr), aggressors.ctypes.data_as(self.dptr), cap,
                                        ctypes.byref(count), params.ctypes.data_as(self.dptr))
        victim = victim[:n].copy()
        aggressors = aggressors[:n * count.value].reshape(count.value, n).copy()
        return victim, aggressors, params

    def analyse(self, victim, aggressors, params):
        cap = 1 << 16
        bathtub = np.zeros(cap)
        info = np.zeros(6)
        flat = np.ascontiguousarray(aggressors.ravel())
        n = self.lib.corvane_stat_eye(victim.ctypes.data_as(self.dptr), len(victim), flat.ctypes.data_as(self.dptr),
                                      aggressors.shape[0], params.ctypes.data_as(self.dptr),
                                      bathtub.ctypes.data_as(self.dptr), cap, info.ctypes.data_as(self.dptr))
        if n < 0:
            raise RuntimeError("the analysis refused its input")
        return bathtub[:n].copy(), info


def jitter_kernel(h, rj, dj, dcd):
    """{offset in fine steps: weight}: four deltas of 1/4 in a sampled Gaussian."""
    weights = {}
    for a in (-0.5, 0.5):
        for b in (-0.5, 0.5):
            d = a * dj + b * dcd
            n = np.arange(math.floor((d - 10 * rj) / h), math.ceil((d + 10 * rj) / h) + 1)
            g = np.exp(-0.5 * ((n * h - d) / rj) ** 2)
            for k, w in zip(n, 0.25 * g / g.sum()):
                weights[int(k)] = weights.get(int(k), 0.0) + w
    return weights


def interference_density(cursors, dv):
    """Density of sum a_k c_k, a = +-1/2, on bins -w .. w (index w is 0 V)."""
    d = np.array([1.0])
    for c in sorted(cursors, key=abs):
        s = 0.5 * abs(c) / dv
        if s < 1e-10:
            continue
        i = math.floor(s)
        f = s - i
        w = (2 * i * f + f * f) / (2 * i + 1)
        out = np.zeros(len(d) + 2 * (i + 1))
        n = len(d)
        # Pairs +-i with (1 - w) / 2, +-(i + 1) with w / 2.
        out[0:n] += 0.5 * w * d
        out[1:n + 1] += 0.5 * (1 - w) * d
        out[2 * i + 1:2 * i + 1 + n] += 0.5 * (1 - w) * d
        out[2 * i + 2:2 * i + 2 + n] += 0.5 * w * d
        d = out
    return d


def numpy_bathtub(victim, aggressors, params, dv, h, centre):
    spb = int(params[0])
    sample = params[1] / spb
    sigma, rj, dj, dcd = params[2:6]
    m = int(round(sample / h))
    kernel = jitter_kernel(h, rj, dj, dcd)
    lo, hi = min(kernel), max(kernel)
    half = spb * m // 2
    grid = np.arange(-1, len(victim) + 1)
    padded = np.concatenate(([0.0], victim, [0.0]))
    padded_aggressors = [np.concatenate(([0.0], a, [0.0])) for a in aggressors]
    ks = np.arange(-len(victim) // spb - 2, len(victim) // spb + 3)
    unmixed = {}
    for q in range(-half + lo, half + hi + 1):
        x = centre + q / m
        c0 = np.interp(x, grid, padded)
        points = x + ks * spb
        cursors = list(np.interp(points[ks != 0], grid, padded))
        for a in padded_aggressors:
            cursors += list(np.interp(points, grid, a))
        d = interference_density([c for c in cursors if c != 0.0], dv)
        w = (len(d) - 1) // 2
        s = 0.5 * c0 / dv
        n = math.floor(s)
        f = s - n
        y = (np.arange(len(d)) - w + n) * dv  # the bin of each value after the shift
        unmixed[q] = float(np.sum(d * ((1 - f) * scipy.special.ndtr(-y / sigma) +
                                       f * scipy.special.ndtr(-(y + dv) / sigma))))
    return np.array([sum(wt * unmixed[q + k] for k, wt in kernel.items()) for q in range(-half, half + 1)])


def best_time(run, repeat):
    best = float("inf")
    result = None
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--capi", default="build/bench/libamisim_stat_eye_capi.so")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--numpy-repeat", type=int, default=1)
    args = parser.parse_args()

    engine = Engine(args.capi)
    victim, aggressors, params = engine.link()
    cpp_time, (bathtub, info) = best_time(lambda: engine.analyse(victim, aggressors, params), args.repeat)
    dv, h, centre = info[0], info[1], info[2]
    numpy_time, reference = best_time(lambda: numpy_bathtub(victim, aggressors, params, dv, h, centre),
                                      args.numpy_repeat)

    keep = (bathtub > 1e-40) | (reference > 1e-40)
    error = float(np.max(np.abs(bathtub[keep] - reference[keep]) / np.maximum(reference[keep], 1e-300)))
    agree = len(bathtub) == len(reference) and error <= TOLERANCE
    spb = int(params[0])
    print(f"statistical eye of a {len(victim) // spb}-UI pulse, {aggressors.shape[0]} aggressors, "
          f"{spb} sample phases x {int(round(params[1] / spb / h))} fine phases per UI, "
          f"{dv * 1e3:g} mV bins, jitter mix; best of {args.repeat} / {args.numpy_repeat}")
    print(f"  C++ whole analysis        {cpp_time * 1e3:9.2f} ms  (eye height {info[3] * 1e3:.1f} mV, "
          f"width {info[4] * 1e12:.1f} ps, COM {info[5]:.2f} dB)")
    print(f"  numpy bathtub alone       {numpy_time * 1e3:9.2f} ms")
    print(f"  numpy over C++: {numpy_time / cpp_time:.1f}x")
    print(f"  bathtubs: {len(bathtub)} phases, largest relative difference {error:.3g} "
          f"(tolerance {TOLERANCE:g}): {'agree' if agree else 'DISAGREE'}")
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
