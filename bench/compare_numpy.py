#!/usr/bin/python3
"""Side-by-side: the model's AMI_GetWave against the same chain in numpy/scipy.

On one pseudo-random NRZ waveform, in this one process, times
  - the model: AMI_GetWave of the built shared library, called through ctypes
    on an instance made by AMI_Init, and
  - the chain as a signal-integrity engineer writes it: the 3-tap bit-spaced
    FIR as shifted vector sums, then the output filter's six-coefficient
    recursion through scipy.signal.lfilter, with the taps and coefficients the
    model computed (printed by corvane_model_dump, which runs the same
    AMI_Init from the static library).
The recursion does not start at rest: AMI_Init's step pass leaves the output
filter's internal values behind, and they are handed to lfilter as its
initial conditions. The two outputs must agree to within 1e-9 of the peak.

    bench/compare_numpy.py        (from the top folder, after scripts/bench.sh
                                   or a build with the benchmarks)
"""

import argparse
import ctypes
import subprocess
import sys
import time

import numpy as np
import scipy.signal

TOLERANCE = 1e-9  # of the peak output


def channel_impulse(rows, dt, bit_time):
    """(t / tau^2) exp(-t / tau) with tau = 2 bit times [V/s]."""
    tau = 2.0 * bit_time
    t = np.arange(rows) * dt
    return t / (tau * tau) * np.exp(-t / tau)


def nrz_wave(bits, samples_per_bit, seed):
    """Random bits held for samples_per_bit samples at +0.5 / -0.5 [V]."""
    rng = np.random.default_rng(seed)
    levels = np.where(rng.integers(0, 2, bits) != 0, 0.5, -0.5)
    return np.repeat(levels, samples_per_bit)


def model_dump(dump, impulse, dt, bit_time, params):
    """What AMI_Init computed: samples per bit, taps, num, den, state, pos."""
    run = subprocess.run(
        [dump, str(len(impulse)), dt.hex(), bit_time.hex(), params],
        input=np.ascontiguousarray(impulse, dtype="<f8").tobytes(),
        capture_output=True, check=True)
    fields = {}
    for line in run.stdout.decode().splitlines():
        key, *values = line.split()
        fields[key] = values
    as_reals = lambda key: np.array([float.fromhex(v) for v in fields[key]])
    return (int(fields["samples_per_bit"][0]), as_reals("taps"), as_reals("num"),
            as_reals("den"), as_reals("state"), int(fields["pos"][0]))


def lfilter_initial_conditions(num, den, state, pos):
    """Direct form II internal values -> lfilter's (transposed form) zi.

    state[(pos + 1 + i) mod n] is the internal value of i + 1 samples ago.
    Both forms must give the same zero-input response; its first n - 1
    outputs y fix zi through zi[m] = sum_{j=0..m} a[j] y[m - j].
    """
    n = len(state)
    past = [state[(pos + 1 + i) % n] for i in range(n)]  # w[-1], w[-2], ...
    w = []
    y = []
    for m in range(n - 1):
        value = lambda k: w[k] if k >= 0 else past[-1 - k]
        w_m = -sum(den[i] * value(m - i) for i in range(1, n)) / den[0]
        w.append(w_m)
        y.append(sum(num[i] * value(m - i) for i in range(n)))
    a = den / den[0]
    return np.array([sum(a[j] * y[m - j] for j in range(m + 1)) for m in range(n - 1)])


class Model:
    """The shared library through its three entry points."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        dptr = ctypes.POINTER(ctypes.c_double)
        cpp = ctypes.POINTER(ctypes.c_char_p)
        lib.AMI_Init.argtypes = [dptr, ctypes.c_long, ctypes.c_long, ctypes.c_double, ctypes.c_double,
                                 ctypes.c_char_p, cpp, ctypes.POINTER(ctypes.c_void_p), cpp]
        lib.AMI_Init.restype = ctypes.c_long
        lib.AMI_GetWave.argtypes = [dptr, ctypes.c_long, dptr, cpp, ctypes.c_void_p]
        lib.AMI_GetWave.restype = ctypes.c_long
        lib.AMI_Close.argtypes = [ctypes.c_void_p]
        lib.AMI_Close.restype = ctypes.c_long
        self.lib = lib
        self.dptr = dptr

    def init(self, impulse, dt, bit_time, params):
        matrix = np.array(impulse, dtype=np.float64)
        out = ctypes.c_char_p()
        msg = ctypes.c_char_p()
        handle = ctypes.c_void_p()
        text = ctypes.create_string_buffer(params.encode())
        self.lib.AMI_Init(matrix.ctypes.data_as(self.dptr), len(matrix), 0, dt, bit_time,
                          ctypes.cast(text, ctypes.c_char_p), ctypes.byref(out), ctypes.byref(handle),
                          ctypes.byref(msg))
        return handle

    def get_wave(self, handle, wave, block):
        clock_times = np.zeros(2)
        clocks = clock_times.ctypes.data_as(self.dptr)
        base = wave.ctypes.data
        for offset in range(0, len(wave), block):
            count = min(block, len(wave) - offset)
            self.lib.AMI_GetWave(ctypes.cast(base + 8 * offset, self.dptr), count, clocks, None, handle)

    def close(self, handle):
        self.lib.AMI_Close(handle)


def numpy_chain(x, samples_per_bit, taps, num, den, zi):
    """3-tap bit-spaced FIR as shifted vector sums, then the recursion."""
    s = samples_per_bit
    y = taps[0] * x
    y[s:] += taps[1] * x[:-s]
    y[2 * s:] += taps[2] * x[:-2 * s]
    return scipy.signal.lfilter(num, den, y, zi=zi)[0]


def best_time(run, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--model", default="build/corvane_q4_vtr_ami_tx.so", help="the model's shared library")
    parser.add_argument("--dump", default="build/bench/corvane_model_dump", help="the corvane_model_dump executable")
    parser.add_argument("--bits", type=int, default=131072)
    parser.add_argument("--samples-per-bit", type=int, default=32)
    parser.add_argument("--bit-time", type=float, default=100e-12, help="[s]")
    parser.add_argument("--rows", type=int, default=4096, help="impulse response length")
    parser.add_argument("--block", type=int, default=0, help="AMI_GetWave block, 0 = whole waveform")
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--params", default="(corvane_q4_vtr_ami_tx (TXPRECURSOR 4) (TXPOSTCURSOR 10) "
                                            "(TXDIFFCTRL 15) (PVT 1))")
    args = parser.parse_args()

    dt = args.bit_time / args.samples_per_bit
    impulse = channel_impulse(args.rows, dt, args.bit_time)
    wave = nrz_wave(args.bits, args.samples_per_bit, seed=7)
    block = args.block if args.block > 0 else len(wave)

    samples_per_bit, taps, num, den, state, pos = model_dump(args.dump, impulse, dt, args.bit_time, args.params)
    zi = lfilter_initial_conditions(num, den, state, pos)

    model = Model(args.model)
    handles = [model.init(impulse, dt, args.bit_time, args.params) for _ in range(args.repeat)]
    buffers = [wave.copy() for _ in range(args.repeat)]
    runs = iter(zip(handles, buffers))
    model_time = best_time(lambda: model.get_wave(*next(runs), block), args.repeat)
    for handle in handles:
        model.close(handle)
    model_out = buffers[0]

    numpy_out = numpy_chain(wave, samples_per_bit, taps, num, den, zi)
    numpy_time = best_time(lambda: numpy_chain(wave, samples_per_bit, taps, num, den, zi), args.repeat)

    peak = float(np.max(np.abs(model_out)))
    error = float(np.max(np.abs(model_out - numpy_out)))
    agree = error <= TOLERANCE * peak
    n = len(wave)
    print(f"side-by-side on {n} samples ({args.bits} bits x {samples_per_bit} samples, "
          f"AMI_GetWave blocks of {block}), best of {args.repeat}")
    print(f"  model AMI_GetWave        {model_time * 1e3:8.2f} ms  {model_time / n * 1e9:6.2f} ns/sample")
    print(f"  numpy FIR + scipy lfilter{numpy_time * 1e3:8.2f} ms  {numpy_time / n * 1e9:6.2f} ns/sample")
    print(f"  numpy/scipy over model: {numpy_time / model_time:.2f}x")
    print(f"  largest difference {error:.3g} against peak {peak:.3g} "
          f"({error / peak:.3g} of peak, tolerance {TOLERANCE:g}): {'agree' if agree else 'DISAGREE'}")
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
