#!/usr/bin/env python3
"""Picture of an `amisim check` report: the pulse responses of the two flows
that flows_agree compared, and their difference.

    plot_check.py CHECK_DIR [OUT.png]

reads CHECK_DIR/flows_agree.csv (time_ps, statistical_mV, getwave_mV) and the
flows_agree row of CHECK_DIR/check.csv (its verdict and reason, for the title)
and writes OUT.png (default CHECK_DIR/flows_agree.png). A folder without
flows_agree.csv (a check of a non-linear model, where flows_agree does not
apply) is named on one line, exit status 2.
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

PROGRAM = "plot_check.py"


class UserError(Exception):
    """A mistake in the command line or the folder: one line, exit 2."""


def flows_agree_row(folder):
    """The flows_agree row of check.csv (verdict, reason), or None."""
    path = os.path.join(folder, "check.csv")
    if not os.path.isfile(path):
        return None
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            if row.get("id") == "flows_agree":
                return row.get("verdict", ""), row.get("reason", "")
    return None


def wrapped(text, width=100):
    words, lines, line = text.split(" "), [], ""
    for w in words:
        if line and len(line) + 1 + len(w) > width:
            lines.append(line)
            line = w
        else:
            line = f"{line} {w}" if line else w
    lines.append(line)
    return "\n".join(lines)


def draw(folder, out):
    if not os.path.isdir(folder):
        raise UserError(f"{folder}: {'not a folder' if os.path.exists(folder) else 'no such folder'}")
    if not os.path.isdir(os.path.dirname(out) or "."):
        raise UserError(f"{os.path.dirname(out)}: no such folder for the picture")
    path = os.path.join(folder, "flows_agree.csv")
    row = flows_agree_row(folder)
    if not os.path.isfile(path):
        why = f" (flows_agree: {row[0]}, {row[1]})" if row else ""
        raise UserError(f"{folder}: no flows_agree.csv, nothing to draw{why}")
    try:
        data = np.loadtxt(path, delimiter=",", skiprows=1, ndmin=2)
    except ValueError as e:
        raise UserError(f"{path}: not the table amisim check writes ({e})") from None
    if data.shape[0] < 2 or data.shape[1] != 3:
        raise UserError(f"{path}: not the table amisim check writes (time_ps, statistical_mV, getwave_mV)")
    t, stat, wave = data[:, 0], data[:, 1], data[:, 2]
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(8, 6), height_ratios=[3, 1])
    top.plot(t, stat, label="statistical flow (AMI_Init's impulse response, as a pulse)")
    top.plot(t, wave, "--", label="time-domain flow (AMI_GetWave of a step, as a pulse)")
    top.set_ylabel("pulse response [mV]")
    top.legend(fontsize=8)
    top.grid(True, alpha=0.3)
    bottom.plot(t, wave - stat, color="tab:red", label="time domain - statistical")
    bottom.set_xlabel("time [ps]")
    bottom.set_ylabel("difference [mV]")
    bottom.legend(fontsize=8)
    bottom.grid(True, alpha=0.3)
    title = "amisim check: flows_agree"
    if row:
        title += f" {row[0]}\n" + wrapped(row[1])
    fig.suptitle(title, fontsize=9)
    fig.tight_layout()
    folder_out = os.path.dirname(out) or "."
    temp = os.path.join(folder_out, f".{os.path.basename(out)}.plot-{os.getpid()}.tmp")
    try:
        fig.savefig(temp, format="png", dpi=110)
        os.replace(temp, out)
    finally:
        plt.close(fig)
        if os.path.exists(temp):
            os.remove(temp)
    print(out)


def main(argv):
    if len(argv) not in (2, 3) or argv[1] in ("-h", "--help"):
        sys.stderr.write(f"usage: {PROGRAM} CHECK_DIR [OUT.png]\n")
        return 2
    folder = argv[1]
    out = argv[2] if len(argv) == 3 else os.path.join(folder, "flows_agree.png")
    try:
        draw(folder, out)
    except UserError as e:
        sys.stderr.write(f"{PROGRAM}: {e}\n")
        return 2
    except OSError as e:
        sys.stderr.write(f"{PROGRAM}: {e.filename or out}: {e.strerror}\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
