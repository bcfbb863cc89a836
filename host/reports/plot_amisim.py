#!/usr/bin/env python3
"""Pictures of one amisim run: the eye diagram as a density image and the
pulse responses of the channel alone and with the transmitter.

    plot_amisim.py RUN_DIR TITLE OUT_PREFIX

reads RUN_DIR/{eye.csv,pulse.csv,summary.csv} as amisim writes them and writes
OUT_PREFIX_eye.png and OUT_PREFIX_pulse.png (axes in ps and mV); with the
statistical eye's files (ber_contour.csv, bathtub.csv, and
bathtub_time_domain.csv when the time domain ran) also OUT_PREFIX_ber_eye.png
(BER contours over the density of the received value) and
OUT_PREFIX_bathtub.png (BER against sampling phase, log scale). After a run
with a receiver (--rx) it also writes OUT_PREFIX_rx_eye.png (the eye folded on
the receiver's clock times), OUT_PREFIX_rx_adaptation.png (the DFE taps and the
recovered clock's phase over time) and OUT_PREFIX_rx_jitter.png (the recovered
clock's phase after lock, as a histogram).

    plot_amisim.py heatmap SWEEP_CSV X_NAME Y_NAME METRIC BEST_X BEST_Y OUT_PNG

draws METRIC (a column of an amisim sweep.csv) over the columns X_NAME and
Y_NAME, each cell the largest value over the sweep's other axes, with the
point (BEST_X, BEST_Y) marked (amisim optimise calls it).
"""
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def read_summary(path):
    """quantity (with unit) -> (channel, channel_tx); empty cells are None."""
    rows = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            key = f"{row['quantity']} [{row['unit']}]" if row["unit"] else row["quantity"]
            val = lambda s: float(s) if s else None  # noqa: E731
            rows[key] = (val(row["channel"]), val(row["channel_tx"]))
    return rows


def save_whole(fig, out_path):
    """Writes the picture under a temporary name in the same folder and
    renames it when complete, as amisim writes its files: an interrupted run
    never leaves a truncated PNG under the picture's name."""
    folder, name = os.path.split(out_path)
    temp = os.path.join(folder, f".{name}.plot-{os.getpid()}.tmp")
    try:
        fig.savefig(temp, format=os.path.splitext(name)[1][1:] or "png")
        os.replace(temp, out_path)
    finally:
        if os.path.exists(temp):
            os.remove(temp)


def eye_picture(run_dir, title, out_path, summary):
    with open(f"{run_dir}/eye.csv") as f:
        header = f.readline().rstrip("\n").split(",")
    times = np.array([float(t) for t in header[1:]])
    grid = np.loadtxt(f"{run_dir}/eye.csv", delimiter=",", skiprows=1)
    volts, counts = grid[:, 0], grid[:, 1:]
    dt = times[1] - times[0]
    dv = volts[1] - volts[0]
    extent = [times[0] - dt / 2, times[-1] + dt / 2, volts[0] - dv / 2, volts[-1] + dv / 2]

    fig, ax = plt.subplots(figsize=(7.5, 5.0), dpi=110)
    density = np.log1p(counts)
    image = np.ma.masked_where(counts == 0, density)
    ax.imshow(image, origin="lower", extent=extent, aspect="auto", cmap="inferno", interpolation="bilinear")
    ax.set_facecolor("black")
    ax.set_xlabel("time from the sampling instant [ps]")
    ax.set_ylabel("differential voltage [mV]")

    height = summary["eye height, time domain [mV]"][1]
    width = summary["eye width, time domain [ps]"][1]
    stat_height = summary["eye height, statistical [mV]"][1]
    bits = summary.get("bits in the eye", (None, 0))[1]
    centre = summary.get("eye centre, time domain [ps]", (None, 0.0))[1]
    if height > 0:
        ax.plot([centre, centre], [-height / 2, height / 2], color="cyan", lw=1.5)
        ax.plot([centre - width / 2, centre + width / 2], [0, 0], color="cyan", lw=1.5)
        state = f"eye height {height:.0f} mV, width {width:.0f} ps"
    else:
        state = f"eye closed by {-height:.0f} mV"
    ax.set_title(f"{title}\n{state} (statistical {stat_height:.0f} mV), {bits:.0f} bits", fontsize=10)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def pulse_picture(run_dir, title, out_path, summary):
    data = np.loadtxt(f"{run_dir}/pulse.csv", delimiter=",", skiprows=1)
    t, channel, link = data[:, 0], data[:, 1], data[:, 2]
    ui = summary["unit interval [ps]"][1]
    spb = int(summary["samples per bit"][1])
    k0 = int(np.argmax(link))
    # From three bits before the main cursor to fifteen after it.
    lo = max(0, k0 - 3 * spb)
    hi = min(len(t), k0 + 15 * spb)

    fig, ax = plt.subplots(figsize=(7.5, 4.2), dpi=110)
    ax.plot(t[lo:hi], channel[lo:hi], color="0.55", lw=1.2, label="channel alone")
    ax.plot(t[lo:hi], link[lo:hi], color="tab:blue", lw=1.6, label="channel + transmitter")
    cursors = np.arange(k0 % spb, len(t), spb)
    cursors = cursors[(cursors >= lo) & (cursors < hi)]
    ax.plot(t[cursors], link[cursors], "o", color="tab:red", ms=3.5, label="cursors (one per UI)")
    ax.axhline(0.0, color="black", lw=0.6)
    ax.set_xlabel("time [ps]")
    ax.set_ylabel("pulse response [mV]")
    main = summary["main cursor [mV]"][1]
    isi = summary["pre-cursor ISI [mV]"][1] + summary["post-cursor ISI [mV]"][1]
    ax.set_title(f"{title}\nmain cursor {main:.0f} mV, ISI {isi:.0f} mV, UI {ui:.0f} ps", fontsize=10)
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=9)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def read_rx_summary(path):
    """quantity (with unit) -> value."""
    rows = {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            key = f"{row['quantity']} [{row['unit']}]" if row["unit"] else row["quantity"]
            rows[key] = float(row["value"])
    return rows


def rx_eye_picture(run_dir, title, out_path, rx):
    with open(f"{run_dir}/rx_eye.csv") as f:
        header = f.readline().rstrip("\n").split(",")
    times = np.array([float(t) for t in header[1:]])
    grid = np.loadtxt(f"{run_dir}/rx_eye.csv", delimiter=",", skiprows=1)
    volts, counts = grid[:, 0], grid[:, 1:]
    dt = times[1] - times[0]
    dv = volts[1] - volts[0]
    extent = [times[0] - dt / 2, times[-1] + dt / 2, volts[0] - dv / 2, volts[-1] + dv / 2]
    fig, ax = plt.subplots(figsize=(7.5, 5.0), dpi=110)
    image = np.ma.masked_where(counts == 0, np.log1p(counts))
    ax.imshow(image, origin="lower", extent=extent, aspect="auto", cmap="inferno", interpolation="bilinear")
    ax.set_facecolor("black")
    ax.set_xlabel("time from the recovered sampling instant [ps]")
    ax.set_ylabel("equalised voltage [mV]")
    height = rx["eye height at the recovered clock [mV]"]
    width_ui = rx["eye width at the recovered clock [UI]"]
    ui = (times[-1] - times[0] + dt) / 2
    if height > 0:
        ax.plot([0, 0], [-height / 2, height / 2], color="cyan", lw=1.5)
        ax.plot([-width_ui * ui / 2, width_ui * ui / 2], [0, 0], color="cyan", lw=1.5)
        state = f"eye height {height:.0f} mV, width {width_ui:.2f} UI"
    else:
        state = f"eye closed by {-height:.0f} mV"
    ber = rx.get("BER", 0.0)
    high = rx.get("BER 95 % high", 1.0)
    errors = rx.get("bit errors", 0.0)
    compared = rx.get("bits compared", 0.0)
    ax.set_title(f"{title}: after the receiver\n{state}; {errors:.0f} errors in {compared:.0f} bits "
                 f"(BER {ber:.2g}, 95 % upper {high:.2g})", fontsize=10)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def rx_adaptation_picture(run_dir, title, out_path, rx):
    with open(f"{run_dir}/rx_out_params.csv", newline="") as f:
        rows = list(csv.reader(f))
    names, data = rows[0], np.array([[float(v) for v in r] for r in rows[1:]])
    t = data[:, 0]
    fig, (ax_taps, ax_phase) = plt.subplots(2, 1, figsize=(7.5, 6.0), dpi=110, sharex=True,
                                            gridspec_kw={"height_ratios": [3, 1]})
    for i, name in enumerate(names):
        if name.startswith("DFE_TAP"):
            ax_taps.plot(t, data[:, i] * 1e3, lw=1.0, label=name.replace("DFE_TAP", "tap "))
    ax_taps.set_ylabel("DFE tap as applied [mV per V]")
    ax_taps.grid(alpha=0.3)
    ax_taps.legend(loc="lower right", fontsize=8, ncol=4)
    if "CDR_PHASE" in names:
        ax_phase.plot(t, data[:, names.index("CDR_PHASE")], lw=1.0, color="tab:purple")
    ax_phase.set_ylabel("clock phase [UI]")
    ax_phase.set_xlabel("time [ns]")
    ax_phase.grid(alpha=0.3)
    lock = rx.get("lock time [ns]", -1.0)
    if lock >= 0:
        for ax in (ax_taps, ax_phase):
            ax.axvline(lock, color="0.4", lw=0.8, ls="--")
    ax_taps.set_title(f"{title}: receiver adaptation (clock locked at {lock:.1f} ns)", fontsize=10)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def rx_jitter_picture(run_dir, title, out_path, rx):
    data = np.loadtxt(f"{run_dir}/rx_jitter.csv", delimiter=",", skiprows=1, ndmin=2)
    fig, ax = plt.subplots(figsize=(6.5, 4.0), dpi=110)
    if data.size:
        lo, hi, counts = data[:, 0], data[:, 1], data[:, 2]
        ax.bar(lo, counts, width=hi - lo, align="edge", color="tab:blue", edgecolor="none")
    ax.set_xlabel("recovered sampling instant against its mean [UI]")
    ax.set_ylabel("clocks")
    ax.set_title(f"{title}: recovered clock after lock\nRMS {rx.get('recovered clock jitter RMS [UI]', 0):.4f} UI, "
                 f"peak to peak {rx.get('recovered clock jitter peak to peak [UI]', 0):.4f} UI", fontsize=10)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def heat_map(csv_path, x_name, y_name, metric, best_x, best_y, out_path):
    with open(csv_path, newline="") as f:
        rows = list(csv.DictReader(f))
    xs = sorted({float(r[x_name]) for r in rows})
    ys = sorted({float(r[y_name]) for r in rows})
    grid = np.full((len(ys), len(xs)), np.nan)
    for r in rows:
        i, j = ys.index(float(r[y_name])), xs.index(float(r[x_name]))
        v = float(r[metric])
        if np.isnan(grid[i, j]) or v > grid[i, j]:
            grid[i, j] = v
    more_axes = len(rows) > len(xs) * len(ys)

    fig, ax = plt.subplots(figsize=(7.5, 5.5), dpi=110)
    finite = grid[np.isfinite(grid)]
    lo, hi = (finite.min(), finite.max()) if finite.size else (0.0, 1.0)
    image = ax.imshow(np.ma.masked_invalid(grid), origin="lower", aspect="auto", cmap="viridis",
                      vmin=lo, vmax=hi, extent=[-0.5, len(xs) - 0.5, -0.5, len(ys) - 0.5])
    ax.set_xticks(range(len(xs)), [f"{x:g}" for x in xs], fontsize=7)
    ax.set_yticks(range(len(ys)), [f"{y:g}" for y in ys], fontsize=7)
    bx, by = xs.index(float(best_x)), ys.index(float(best_y))
    best = grid[by, bx]
    ax.plot([bx], [by], marker="*", ms=16, color="red", markeredgecolor="white")
    ax.set_xlabel(x_name)
    ax.set_ylabel(y_name)
    fig.colorbar(image, ax=ax, label=metric)
    note = "\neach cell: the best over the sweep's other axes" if more_axes else ""
    ax.set_title(f"{metric} over {x_name} and {y_name}{note}\n"
                 f"best {x_name}={best_x} {y_name}={best_y}: {best:.3f}", fontsize=10)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def ber_eye_picture(run_dir, title, out_path, summary):
    data = np.loadtxt(f"{run_dir}/ber_contour.csv", delimiter=",", skiprows=1, ndmin=2)
    phases = np.unique(data[:, 0])
    volts = np.unique(data[:, 1])
    shape = (len(phases), len(volts))
    log_ber = data[:, 2].reshape(shape).T
    log_density = data[:, 3].reshape(shape).T
    ui = summary["unit interval [ps]"][1]
    t = phases * ui

    fig, ax = plt.subplots(figsize=(7.5, 5.0), dpi=110)
    dt = t[1] - t[0] if len(t) > 1 else 1.0
    dv = volts[1] - volts[0] if len(volts) > 1 else 1.0
    extent = [t[0] - dt / 2, t[-1] + dt / 2, volts[0] - dv / 2, volts[-1] + dv / 2]
    shown = np.maximum(log_density, -16)
    image = ax.imshow(shown, origin="lower", extent=extent, aspect="auto", cmap="Blues",
                      interpolation="bilinear", vmin=-16, vmax=max(-1.0, float(shown.max())))
    fig.colorbar(image, ax=ax, label="log10 probability of the received value per cell")
    levels = [-15, -12, -9, -6, -3]
    colors = ["#4a148c", "#c62828", "#ef6c00", "#2e7d32", "#6d4c41"]
    lines = ax.contour(t, volts, log_ber, levels=levels, colors=colors, linewidths=1.4)
    ax.clabel(lines, fmt=lambda v: f"1e{v:.0f}", fontsize=8, inline_spacing=2)
    ax.set_xlabel("sampling phase from the window centre [ps]")
    ax.set_ylabel("threshold [mV]")
    height = summary["eye height at BER [mV]"][1]
    width = summary["eye width at BER [ps]"][1]
    com = summary["COM [dB]"][1]
    target = summary["BER target"][1]
    best = summary["best phase at BER [UI]"][1] * ui
    if height > 0:
        ax.plot([best, best], [-height / 2, height / 2], color="black", lw=1.0, ls="--")
    ax.set_title(f"{title}\nat BER {target:g}: eye height {height:.1f} mV, width {width:.1f} ps, "
                 f"COM {com:.2f} dB", fontsize=10)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def bathtub_picture(run_dir, title, out_path, summary):
    data = np.loadtxt(f"{run_dir}/bathtub.csv", delimiter=",", skiprows=1, ndmin=2)
    ui = summary["unit interval [ps]"][1]
    target = summary["BER target"][1]
    fig, ax = plt.subplots(figsize=(7.5, 4.5), dpi=110)
    ax.semilogy(data[:, 0] * ui, np.maximum(data[:, 1], 1e-300), color="tab:blue", lw=1.6, label="statistical")
    td_path = f"{run_dir}/bathtub_time_domain.csv"
    if os.path.exists(td_path):
        td = np.loadtxt(td_path, delimiter=",", skiprows=1, ndmin=2)
        inside = (td[:, 0] >= data[0, 0]) & (td[:, 0] <= data[-1, 0])
        hit = (td[:, 1] > 0) & inside
        if hit.any():
            ber = td[hit, 3]
            spread = np.sqrt(td[hit, 1]) / td[hit, 2]
            ax.errorbar(td[hit, 0] * ui, ber, yerr=np.minimum(spread, ber * 0.999), fmt="o", ms=3.5,
                        color="tab:red", label=f"time domain ({td[0, 2]:.0f} bits)")
    ax.axhline(target, color="0.4", lw=0.8, ls="--", label=f"target {target:g}")
    floor = max(1e-30, min(target, np.min(np.maximum(data[:, 1], 1e-300))) / 100)
    ax.set_ylim(floor, 1.0)
    ax.set_xlabel("sampling phase from the window centre [ps]")
    ax.set_ylabel("BER at the eye's threshold")
    ax.grid(alpha=0.3, which="both")
    width = summary["eye width at BER [ps]"][1]
    ax.set_title(f"{title}\nbathtub: eye width {width:.1f} ps at BER {target:g}", fontsize=10)
    ax.legend(loc="lower left", fontsize=9)
    fig.tight_layout()
    save_whole(fig, out_path)
    plt.close(fig)


def main(argv):
    if len(argv) == 9 and argv[1] == "heatmap":
        csv_path, x_name, y_name, metric, best_x, best_y, out_path = argv[2:]
        heat_map(csv_path, x_name, y_name, metric, best_x, best_y, out_path)
        return 0
    if len(argv) != 4:
        sys.stderr.write("usage: plot_amisim.py RUN_DIR TITLE OUT_PREFIX\n")
        return 2
    run_dir, title, prefix = argv[1:]
    summary = read_summary(f"{run_dir}/summary.csv")
    pictures = []
    if os.path.exists(f"{run_dir}/eye.csv"):
        eye_picture(run_dir, title, f"{prefix}_eye.png", summary)
        pictures.append(f"{prefix}_eye.png")
    pulse_picture(run_dir, title, f"{prefix}_pulse.png", summary)
    pictures.append(f"{prefix}_pulse.png")
    if os.path.exists(f"{run_dir}/ber_contour.csv"):
        ber_eye_picture(run_dir, title, f"{prefix}_ber_eye.png", summary)
        pictures.append(f"{prefix}_ber_eye.png")
    if os.path.exists(f"{run_dir}/bathtub.csv"):
        bathtub_picture(run_dir, title, f"{prefix}_bathtub.png", summary)
        pictures.append(f"{prefix}_bathtub.png")
    if os.path.exists(f"{run_dir}/rx_eye.csv"):
        rx = read_rx_summary(f"{run_dir}/rx_summary.csv")
        rx_eye_picture(run_dir, title, f"{prefix}_rx_eye.png", rx)
        rx_adaptation_picture(run_dir, title, f"{prefix}_rx_adaptation.png", rx)
        rx_jitter_picture(run_dir, title, f"{prefix}_rx_jitter.png", rx)
        pictures += [f"{prefix}_rx_eye.png", f"{prefix}_rx_adaptation.png", f"{prefix}_rx_jitter.png"]
    print(" ".join(pictures))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
