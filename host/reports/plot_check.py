#!/usr/bin/env python3
"""Picture of an `amisim check` report: the pulse responses of the two flows
that flows_agree compared, and their difference.

    plot_check.py CHECK_DIR [OUT.png]

reads CHECK_DIR/flows_agree.csv (time_ps, statistical_mV, getwave_mV) and
writes OUT.png (default CHECK_DIR/flows_agree.png).
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    folder = argv[1]
    out = argv[2] if len(argv) == 3 else f"{folder}/flows_agree.png"
    data = np.loadtxt(f"{folder}/flows_agree.csv", delimiter=",", skiprows=1)
    t, stat, wave = data[:, 0], data[:, 1], data[:, 2]
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(8, 6), height_ratios=[3, 1])
    top.plot(t, stat, label="statistical flow (AMI_Init)")
    top.plot(t, wave, "--", label="time-domain flow (AMI_GetWave step)")
    top.set_ylabel("pulse response [mV]")
    top.legend()
    top.grid(True, alpha=0.3)
    bottom.plot(t, wave - stat, color="tab:red")
    bottom.set_xlabel("time [ps]")
    bottom.set_ylabel("GetWave - Init [mV]")
    bottom.grid(True, alpha=0.3)
    fig.suptitle("amisim check: flows_agree")
    fig.tight_layout()
    fig.savefig(out, dpi=110)
    print(out)


if __name__ == "__main__":
    main(sys.argv)
