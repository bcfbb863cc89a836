#!/usr/bin/env python3
"""Pictures of `amisim com`'s results: the equalised pulse response of the
worst package case (com_pulse.csv) and its combined noise distribution
(com_noise.csv), written as com_pulse.png and com_noise.png in the same
folder. Each picture is written under a temporary name and renamed, so an
interrupted run leaves no truncated picture.

    plot_com.py DIR
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    head, body = rows[0], rows[1:]
    return {h: [float(r[i]) for r in body] for i, h in enumerate(head)}


def save(fig, path):
    tmp = os.path.join(os.path.dirname(path), "." + os.path.basename(path) + ".tmp.png")
    fig.savefig(tmp, dpi=110)
    plt.close(fig)
    os.replace(tmp, path)


def worst_case(folder):
    """(A_ni [mV], DER_0) of the package case with the smallest COM."""
    with open(os.path.join(folder, "com.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    worst = min(rows, key=lambda r: float(r["com_db"]))
    return float(worst["a_ni_mv"]), float(worst["der_0"])


def main(folder):
    pulse = read(os.path.join(folder, "com_pulse.csv"))
    fig, ax = plt.subplots(figsize=(8, 4))
    ax.plot(pulse["t_ui"], pulse["y_mv"], lw=1.2)
    cursors = [(t, y) for t, y in zip(pulse["t_ui"], pulse["y_mv"]) if abs(t - round(t)) < 1e-9]
    ax.plot([t for t, _ in cursors], [y for _, y in cursors], "o", ms=3)
    ax.axhline(0.0, color="0.6", lw=0.8)
    ax.set_xlabel("time from the sampling instant [UI]")
    ax.set_ylabel("pulse after Tx FFE and CTLE [mV]")
    ax.set_title("Equalised pulse response (worst package case)")
    ax.grid(True, alpha=0.3)
    save(fig, os.path.join(folder, "com_pulse.png"))

    noise = read(os.path.join(folder, "com_noise.csv"))
    fig, ax = plt.subplots(figsize=(8, 4))
    ax.semilogy(noise["y_mv"], [max(c, 1e-30) for c in noise["cdf"]], lw=1.2, label="P(Y < y)")
    a_ni, der_0 = worst_case(folder)
    ax.axhline(der_0, color="tab:red", lw=0.8, ls="--", label="DER_0 %g" % der_0)
    ax.axvline(-a_ni, color="tab:green", lw=0.8, ls="--", label="-A_ni %.3f mV" % a_ni)
    ax.set_xlabel("interference and noise y [mV]")
    ax.set_ylabel("cumulative probability")
    ax.set_ylim(1e-20, 1.0)
    ax.set_title("Combined distribution of ISI, crosstalk, jitter and noise")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    save(fig, os.path.join(folder, "com_noise.png"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: plot_com.py DIR")
    main(sys.argv[1])
