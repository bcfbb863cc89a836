#!/usr/bin/python3
"""Side-by-side: amisim's time-domain link against a numpy/scipy host.

In this one process run, on the same channel, stimulus and model:
  - amisim (the built executable): 10^6 bits of PRBS15 through the model's
    AMI_GetWave in blocks, the channel (FFT overlap-add) and the eye diagram;
    its own figure for the time-domain flow is taken;
  - the same link as a short Python host writes it: AMI_GetWave through ctypes
    on the whole waveform at once, scipy.signal.oaconvolve with the channel,
    and the eye (rails and a density histogram of 2-UI windows with linear
    interpolation between samples) with numpy.
Each side is timed at its best of --repeat runs; the script prints both and
the ratio, and checks that the two received waveforms agree (to amisim's
printed excerpt, six significant digits).

    bench/compare_link_numpy.py     (from the top folder, after a build)
"""

import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_numpy import Model  # noqa: E402  the model through its entry points


def prbs15(bits):
    """x^15 + x^14 + 1 from all ones, as amisim's stimulus (0/1 per bit)."""
    state = 0x7FFF
    period = []
    for _ in range(32767):
        bit = ((state >> 14) ^ (state >> 13)) & 1
        state = ((state << 1) | bit) & 0x7FFF
        period.append(bit)
    reps = bits // len(period) + 1
    return np.tile(np.array(period, dtype=np.uint8), reps)[:bits]


def read_summary(path):
    rows = {}
    with open(path, newline="") as f:
        for fields in list(csv.reader(f))[1:]:
            rows.setdefault(fields[0], fields[1:])
    return rows


def numpy_eye(rx, bits, spb, centre, first_bit, rows=256, sub=4, v_max=1.0, chunk=8192):
    """Rails (opening per column) and histogram of the 2-UI windows from first_bit on,
    in chunks of windows so that the arrays stay small."""
    width = 2 * spb + 1
    columns = 2 * spb * sub
    starts = np.arange(first_bit, len(bits)) * spb + centre - spb
    starts = starts[(starts >= 0) & (starts + 2 * spb < len(rx))]
    view = np.lib.stride_tricks.sliding_window_view(rx, width)
    scale = rows / (2.0 * v_max)
    cols = np.broadcast_to(np.arange(columns).reshape(2 * spb, sub), (chunk, 2 * spb, sub))
    low_of_ones = np.full(width, np.inf)
    high_of_zeros = np.full(width, -np.inf)
    counts = np.zeros(rows * columns, dtype=np.int64)
    for at in range(0, len(starts), chunk):
        part = starts[at:at + chunk]
        windows = view[part]
        sent = bits[(part - centre + spb) // spb] != 0
        if sent.any():
            low_of_ones = np.minimum(low_of_ones, windows[sent].min(axis=0))
        if (~sent).any():
            high_of_zeros = np.maximum(high_of_zeros, windows[~sent].max(axis=0))
        r0 = (windows[:, :-1] + v_max) * scale
        step = ((windows[:, 1:] + v_max) * scale - r0) / sub
        points = r0[:, :, None] + step[:, :, None] * np.arange(sub)
        inside = (points >= 0) & (points < rows)
        cells = points[inside].astype(np.int64) * columns + cols[:len(part)][inside]
        counts += np.bincount(cells, minlength=rows * columns)
    opening = low_of_ones - high_of_zeros
    best = spb // 2 + int(np.argmax(opening[spb // 2: spb + spb // 2]))
    return opening[best], counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--amisim", default="build/amisim")
    parser.add_argument("--model", default="build/corvane_q4_vtr_ami_tx.so")
    parser.add_argument("--ibs", default="build/corvane_q4_vtr_ami_tx.ibs")
    parser.add_argument("--bits", type=int, default=1000000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--set", default="TXPOSTCURSOR=10")
    args = parser.parse_args()
    spb, bit_time = 32, 100e-12
    dt = bit_time / spb
    name, value = args.set.split("=")
    params = f"(corvane_q4_vtr_ami_tx ({name} {value}))"

    with tempfile.TemporaryDirectory() as tmp:
        # The built-in channel, written at full precision, so that both hosts
        # run on the very same samples.
        first = os.path.join(tmp, "first")
        subprocess.run([args.amisim, "--no-time-domain", "--no-progress", "-o", first, args.ibs],
                       check=True, capture_output=True)
        channel = np.loadtxt(os.path.join(first, "impulse.csv"), delimiter=",", skiprows=1)[:, 1]
        impulse_file = os.path.join(tmp, "channel.txt")
        np.savetxt(impulse_file, channel, fmt="%.17g")

        amisim_best = float("inf")
        for _ in range(args.repeat):
            out = os.path.join(tmp, "run")
            run = subprocess.run([args.amisim, "--impulse", impulse_file, "--samples-per-bit", str(spb),
                                  "--set", args.set, "--bits", str(args.bits), "--no-progress", "-o", out,
                                  args.ibs], check=True, capture_output=True, text=True)
            seconds = float(re.search(r"time domain .*; ([0-9.]+) s", run.stdout).group(1))
            amisim_best = min(amisim_best, seconds)
        first_bit = int(re.search(r"from bit (\d+)", run.stdout).group(1))
        link = np.loadtxt(os.path.join(out, "impulse.csv"), delimiter=",", skiprows=1)[:, 2]
        excerpt = np.loadtxt(os.path.join(out, "waveform.csv"), delimiter=",", skiprows=1)[:, 2] * 1e-3
        summary = read_summary(os.path.join(out, "summary.csv"))
        amisim_height = float(summary["eye height, time domain"][1]) * 1e-3

    # The Python host samples at the peak of its link pulse response.
    pulse = np.convolve(link * dt, np.ones(spb))[:len(link)]
    centre = int(np.argmax(np.abs(pulse)))
    reach = float(np.sum(np.abs(pulse[centre % spb::spb]))) * 0.5 * 1.15
    bits = prbs15(args.bits)
    model = Model(args.model)
    kernel = channel * dt
    python_best = float("inf")
    without_eye = float("inf")
    for _ in range(args.repeat):
        handle = model.init(channel, dt, bit_time, params)
        wave = np.repeat(np.where(bits != 0, 0.5, -0.5), spb)
        start = time.perf_counter()
        model.get_wave(handle, wave, len(wave))
        rx = scipy.signal.oaconvolve(wave, kernel)[:len(wave)]
        convolved = time.perf_counter()
        height, _ = numpy_eye(rx, bits, spb, centre, first_bit, v_max=reach)
        python_best = min(python_best, time.perf_counter() - start)
        without_eye = min(without_eye, convolved - start)
        model.close(handle)

    # The same link: the received waveform agrees with amisim's excerpt (as
    # printed, six significant digits).
    at = first_bit * spb
    difference = float(np.max(np.abs(rx[at:at + len(excerpt)] - excerpt)))
    peak = float(np.max(np.abs(excerpt)))
    agree = difference <= 1e-5 * peak
    print(f"time-domain link, {args.bits} bits x {spb} samples per bit, best of {args.repeat}")
    print(f"  amisim (time-domain flow)     {amisim_best:8.3f} s")
    print(f"  numpy/scipy host              {python_best:8.3f} s "
          f"(GetWave and oaconvolve {without_eye:.3f} s, the eye {python_best - without_eye:.3f} s)")
    print(f"  numpy/scipy over amisim: {python_best / amisim_best:.1f}x "
          f"({without_eye / amisim_best:.1f}x for GetWave and the convolution alone)")
    print(f"  eye height: amisim {amisim_height * 1e3:.3f} mV at its best phase, "
          f"numpy {height * 1e3:.3f} mV at the pulse peak")
    print(f"  received waveform: largest difference {difference:.3g} V against peak {peak:.3g} V: "
          f"{'agree' if agree else 'DISAGREE'}")
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
