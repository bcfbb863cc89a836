#!/usr/bin/env python3
"""Pictures of one amisim run.

    plot_amisim.py RUN_DIR TITLE OUT_PREFIX

reads what the run wrote into RUN_DIR and draws, each as OUT_PREFIX_NAME.png:

  pulse        pulse responses of the channel alone and with the transmitter
  eye          the time-domain eye (eye.csv), a density with its opening
  ber_eye      BER contours over the statistical eye's density (ber_contour.csv)
  bathtub      BER against sampling phase, statistical and time domain
  crosstalk    the aggressors' pulse responses at the victim (crosstalk.csv)
and after a run with a receiver (--rx):
  rx_ber_eye   the receiver's statistical eye and its BER contours
  rx_bathtub   the receiver's bathtub
  rx_eye       the eye folded on the receiver's recovered clock
  rx_adaptation the DFE taps and the clock phase over time (log time axis)
  rx_jitter    the recovered clock's phase after lock, as a histogram

A file the run did not write (a statistical-only run has no eye.csv), or one
left by an earlier run of another kind, is named on one line and its picture
left out. The titles name TITLE and the models with their settings.

    plot_amisim.py heatmap SWEEP_CSV X_NAME Y_NAME METRIC BEST_X BEST_Y OUT_PNG

draws METRIC (a column of an amisim sweep.csv) over the columns X_NAME and
Y_NAME, each cell the largest value over the sweep's other axes, with the
point (BEST_X, BEST_Y) marked (amisim optimise calls it).

Exit status 0 when every picture the files allow was drawn, 2 for a usage
error or a folder that holds no amisim run.
"""
import csv
import os
import sys
import warnings

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from matplotlib.colors import LogNorm  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402

PROGRAM = "plot_amisim.py"
# Seconds by which a file may be older than the run's first file and still
# be of the same run (amisim writes all of a run's files within moments).
SAME_RUN_SECONDS = 5.0
BER_LEVELS = [-15, -12, -9, -6, -3]
BER_COLOURS = ["#4a148c", "#c62828", "#ef6c00", "#2e7d32", "#6d4c41"]


class UserError(Exception):
    """A mistake in the command line or the folder: one line, exit 2."""


class Run:
    """The files of one amisim run in a folder, those of earlier runs set
    apart."""

    def __init__(self, folder):
        if not os.path.exists(folder):
            raise UserError(f"{folder}: no such folder")
        if not os.path.isdir(folder):
            raise UserError(f"{folder}: not a folder")
        self.folder = folder
        self.notes = []
        if not self.exists("summary.csv"):
            raise UserError(f"{folder}: no summary.csv, so no amisim run to draw")
        first = [self.mtime(n) for n in ("parameters.csv", "impulse.csv") if self.exists(n)]
        self.start = min(first) if first else self.mtime("summary.csv")
        # Files older than the run's first file were left by an earlier run
        # (one of another kind: a folder amisim did not clear).
        self.stale = sorted(n for n in os.listdir(folder) if n.endswith(".csv") and self.exists(n)
                            and self.mtime(n) < self.start - SAME_RUN_SECONDS)
        if "summary.csv" in self.stale:
            raise UserError(f"{folder}: summary.csv is older than the run's other files: no whole run to draw")
        self.summary = self.read_quantities("summary.csv", "channel_tx", "channel")
        if self.value("eye height, time domain [mV]") is None:
            self.stale += [n for n in ("eye.csv", "waveform.csv", "bathtub_time_domain.csv")
                           if self.exists(n) and n not in self.stale]
        self.rx = None
        if self.has("rx_summary.csv"):
            self.rx = self.read_quantities("rx_summary.csv", "value")
        if self.stale:
            self.note(f"left by an earlier run, not drawn: {', '.join(sorted(self.stale))}")

    def path(self, name):
        return os.path.join(self.folder, name)

    def exists(self, name):
        return os.path.isfile(self.path(name))

    def mtime(self, name):
        return os.path.getmtime(self.path(name))

    def has(self, name):
        """True when the run wrote the file (a file left by an earlier run
        counts as missing)."""
        return self.exists(name) and name not in self.stale

    def note(self, text):
        if text not in self.notes:
            self.notes.append(text)

    def read_quantities(self, name, column, second=None):
        """quantity [unit] -> (value, value of the second column or None)."""
        rows = {}
        try:
            with open(self.path(name), newline="") as f:
                reader = csv.DictReader(f)
                needed = {"quantity", "unit", column} | ({second} if second else set())
                if not needed <= set(reader.fieldnames or []):
                    raise UserError(f"{self.path(name)}: not an amisim table (its first line names no "
                                    f"{', '.join(sorted(needed))})")
                for row in reader:
                    key = f"{row['quantity']} [{row['unit']}]" if row["unit"] else row["quantity"]
                    rows[key] = (number(row.get(column)), number(row.get(second)) if second else None)
        except (KeyError, ValueError, csv.Error) as e:
            raise UserError(f"{self.path(name)}: not an amisim table ({e})") from None
        return rows

    def value(self, key, table=None):
        """A quantity of summary.csv (or the given table), None when absent."""
        row = (table if table is not None else self.summary).get(key)
        return row[0] if row else None

    def table(self, name):
        """A CSV file of numbers as a 2-D array (empty cells NaN)."""
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                data = np.genfromtxt(self.path(name), delimiter=",", skip_header=1, ndmin=2)
        except ValueError as e:
            raise UserError(f"{self.path(name)}: not an amisim table ({e})") from None
        if data.size == 0:
            raise UserError(f"{self.path(name)}: no rows")
        return data

    def parameters(self, name):
        """The model's parameter string as a title line, or None."""
        if not self.has(name):
            return None
        with open(self.path(name), newline="") as f:
            rows = list(csv.DictReader(f))
        return rows[0]["parameters_in"] if rows else None


def number(text):
    return float(text) if text not in (None, "") else None


def settings_line(params):
    """'(root (A 1) (B "x"))' -> 'root: A 1, B x'."""
    text = params.strip()
    if text.startswith("(") and text.endswith(")"):
        text = text[1:-1]
    root, _, rest = text.partition(" ")
    items = [p.strip(" ()").replace('"', "") for p in rest.split(")") if p.strip(" ()")]
    return f"{root}: {', '.join(items)}" if items else root


def wrapped(text, width=95):
    """text broken at ', ' into lines of at most width characters."""
    lines, line = [], ""
    for part in text.split(", "):
        candidate = f"{line}, {part}" if line else part
        if len(candidate) > width and line:
            lines.append(line + ",")
            line = part
        else:
            line = candidate
    lines.append(line)
    return "\n".join(lines)


def heading(run, title, with_rx):
    """TITLE and the models with their settings, for a picture's title."""
    lines = [title]
    tx = run.parameters("parameters.csv")
    if tx:
        lines.append(wrapped("Tx " + settings_line(tx)))
    if with_rx:
        rx = run.parameters("rx_parameters.csv")
        if rx:
            lines.append(wrapped("Rx " + settings_line(rx)))
    return "\n".join(lines)


def save_whole(fig, out_path):
    """Writes the picture under a temporary name in the same folder and
    renames it when complete, as amisim writes its files: an interrupted run
    never leaves a truncated PNG under the picture's name."""
    folder, name = os.path.split(out_path)
    temp = os.path.join(folder, f".{name}.plot-{os.getpid()}.tmp")
    try:
        fig.tight_layout()
        fig.savefig(temp, format=os.path.splitext(name)[1][1:] or "png")
        os.replace(temp, out_path)
    finally:
        plt.close(fig)
        if os.path.exists(temp):
            os.remove(temp)


def eye_matrix(run, name):
    """eye.csv or rx_eye.csv: column times [ps], row voltages [mV], counts."""
    with open(run.path(name)) as f:
        header = f.readline().rstrip("\n").split(",")
    times = np.array([float(t) for t in header[1:]])
    grid = run.table(name)
    return times, grid[:, 0], grid[:, 1:]


def density_image(fig, ax, times, volts, counts, label):
    """The eye's histogram on a log colour scale with its colour bar."""
    dt = times[1] - times[0]
    dv = volts[1] - volts[0]
    extent = [times[0] - dt / 2, times[-1] + dt / 2, volts[0] - dv / 2, volts[-1] + dv / 2]
    shown = np.ma.masked_where(counts <= 0, counts)
    top = max(float(counts.max()), 1.0)
    image = ax.imshow(shown, origin="lower", extent=extent, aspect="auto", cmap="inferno",
                      interpolation="nearest", norm=LogNorm(vmin=1.0, vmax=max(top, 10.0)))
    ax.set_facecolor("black")
    fig.colorbar(image, ax=ax, label=label)


def opening_cross(ax, centre, height, width, what):
    """The eye's opening as a cross at the sampling instant, in the legend."""
    ax.plot([centre, centre], [-height / 2, height / 2], color="cyan", lw=1.5,
            label=f"eye height {height:.0f} mV ({what})")
    ax.plot([centre - width / 2, centre + width / 2], [0, 0], color="lime", lw=1.5,
            label=f"eye width {width:.0f} ps ({what})")
    ax.legend(loc="upper right", fontsize=8, framealpha=0.8)


def eye_picture(run, title, out_path):
    times, volts, counts = eye_matrix(run, "eye.csv")
    fig, ax = plt.subplots(figsize=(8.0, 5.4), dpi=110)
    density_image(fig, ax, times, volts, counts, "samples per bin (log scale)")
    ax.set_xlabel("time from the sampling instant [ps]")
    ax.set_ylabel("differential voltage at the receiver [mV]")
    height = run.value("eye height, time domain [mV]")
    width = run.value("eye width, time domain [ps]")
    stat_height = run.value("eye height, statistical [mV]")
    bits = run.value("bits in the eye") or 0
    centre = run.value("eye centre, time domain [ps]") or 0.0
    if height > 0:
        opening_cross(ax, centre, height, width, "at the best phase")
        state = f"eye height {height:.0f} mV, width {width:.0f} ps"
    else:
        state = f"eye closed by {-height:.0f} mV"
    ax.set_title(f"{heading(run, title, False)}\ntime domain: {state} (peak distortion {stat_height:.0f} mV), "
                 f"{bits:.0f} bits", fontsize=9)
    save_whole(fig, out_path)


def pulse_picture(run, title, out_path):
    data = run.table("pulse.csv")
    t, channel, link = data[:, 0], data[:, 1], data[:, 2]
    ui = run.value("unit interval [ps]")
    spb = int(run.value("samples per bit"))
    k0 = int(np.argmax(link))
    # From three bits before the main cursor to fifteen after it.
    lo = max(0, k0 - 3 * spb)
    hi = min(len(t), k0 + 15 * spb)

    fig, ax = plt.subplots(figsize=(8.0, 4.6), dpi=110)
    ax.plot(t[lo:hi], channel[lo:hi], color="0.55", lw=1.2, label="channel alone")
    ax.plot(t[lo:hi], link[lo:hi], color="tab:blue", lw=1.6, label="channel + transmitter")
    if run.has("rx_pulse.csv"):
        rx = run.table("rx_pulse.csv")
        n = min(len(rx), hi)
        ax.plot(rx[lo:n, 0], rx[lo:n, 2], color="tab:green", lw=1.4, label="after the receiver (its AMI_Init)")
    cursors = np.arange(k0 % spb, len(t), spb)
    cursors = cursors[(cursors >= lo) & (cursors < hi)]
    ax.plot(t[cursors], link[cursors], "o", color="tab:red", ms=3.5, label="cursors of channel + transmitter")
    ax.axhline(0.0, color="black", lw=0.6)
    ax.set_xlabel("time [ps]")
    ax.set_ylabel("pulse response [mV]")
    main = run.value("main cursor [mV]")
    isi = run.value("pre-cursor ISI [mV]") + run.value("post-cursor ISI [mV]")
    ax.set_title(f"{heading(run, title, run.rx is not None)}\nmain cursor {main:.0f} mV, ISI {isi:.0f} mV, "
                 f"UI {ui:.0f} ps", fontsize=9)
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=8)
    save_whole(fig, out_path)


def contour_picture(run, title, out_path, contour_name, figures, with_rx):
    """BER contours over the statistical density; figures = (BER target,
    eye height [mV], eye width [ps], COM [dB], what)."""
    data = run.table(contour_name)
    phases = np.unique(data[:, 0])
    volts = np.unique(data[:, 1])
    if len(phases) * len(volts) != len(data):
        raise UserError(f"{run.path(contour_name)}: not a whole grid of phases and thresholds")
    shape = (len(phases), len(volts))
    log_ber = data[:, 2].reshape(shape).T
    log_density = data[:, 3].reshape(shape).T
    ui = run.value("unit interval [ps]")
    t = phases * ui
    target, height, width, com, what = figures

    fig, ax = plt.subplots(figsize=(8.0, 5.6), dpi=110)
    dt = t[1] - t[0] if len(t) > 1 else 1.0
    dv = volts[1] - volts[0] if len(volts) > 1 else 1.0
    extent = [t[0] - dt / 2, t[-1] + dt / 2, volts[0] - dv / 2, volts[-1] + dv / 2]
    shown = np.maximum(log_density, -16)
    image = ax.imshow(shown, origin="lower", extent=extent, aspect="auto", cmap="Blues",
                      interpolation="bilinear", vmin=-16, vmax=max(-1.0, float(shown.max())))
    fig.colorbar(image, ax=ax, label="log10 of the probability of the received value per cell")
    lowest, highest = float(np.min(log_ber)), float(np.max(log_ber))
    handles = []
    for level, colour in zip(BER_LEVELS, BER_COLOURS):
        if lowest < level < highest:
            ax.contour(t, volts, log_ber, levels=[level], colors=[colour], linewidths=1.4, linestyles="solid")
            handles.append(Line2D([], [], color=colour, lw=1.4, label=f"BER 1e{level}"))
    best = best_contour_phase(t, volts, log_ber, np.log10(target))
    if height > 0 and best is not None:
        handles.append(Line2D([], [], color="black", lw=1.0, ls="--",
                              label=f"eye height at BER {target:g}: {height:.0f} mV"))
        ax.plot([best, best], [-height / 2, height / 2], color="black", lw=1.0, ls="--")
    if handles:
        ax.legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=3, fontsize=8,
                  frameon=False)
    else:
        ax.text(0.5, 0.5, f"BER of 1e{BER_LEVELS[-1]} or more at every phase and threshold: no contour",
                transform=ax.transAxes, ha="center", va="center", fontsize=9,
                bbox={"facecolor": "white", "alpha": 0.85, "edgecolor": "0.5"})
    ax.set_xlabel("sampling phase from the window centre [ps]")
    ax.set_ylabel("decision threshold [mV]")
    levels = run.value("levels")
    pam = ", PAM4 (the worst of three eyes)" if levels == 4 else ""
    state = (f"eye height {height:.1f} mV, width {width:.1f} ps" if height > 0 else f"eye closed at BER {target:g}")
    ax.set_title(f"{heading(run, title, with_rx)}\n{what} at BER {target:g}{pam}: {state}, COM-style margin "
                 f"{com:.2f} dB", fontsize=9)
    save_whole(fig, out_path)


def best_contour_phase(t, volts, log_ber, level):
    """The phase [ps] of the tallest run of thresholds below the level."""
    best, tallest = None, 0
    for j in range(log_ber.shape[1]):
        below = log_ber[:, j] <= level
        run_length = longest = 0
        for b in below:
            run_length = run_length + 1 if b else 0
            longest = max(longest, run_length)
        if longest > tallest:
            best, tallest = t[j], longest
    return best


def bathtub_picture(run, title, out_path, bathtub_name, target, width, with_rx, what):
    data = run.table(bathtub_name)
    ui = run.value("unit interval [ps]")
    fig, ax = plt.subplots(figsize=(8.0, 4.8), dpi=110)
    ax.semilogy(data[:, 0] * ui, np.maximum(data[:, 1], 1e-300), color="tab:blue", lw=1.6,
                label=f"{what}, statistical")
    if not with_rx and run.has("bathtub_time_domain.csv"):
        td = run.table("bathtub_time_domain.csv")
        inside = (td[:, 0] >= data[0, 0]) & (td[:, 0] <= data[-1, 0])
        hit = (td[:, 1] > 0) & inside
        if hit.any():
            ber = td[hit, 3]
            spread = np.sqrt(td[hit, 1]) / td[hit, 2]
            ax.errorbar(td[hit, 0] * ui, ber, yerr=np.minimum(spread, ber * 0.999), fmt="o", ms=3.5,
                        color="tab:red", label=f"time domain, errors / bits ({td[0, 2]:.0f} bits, 1 sigma)")
    ax.axhline(target, color="0.4", lw=0.8, ls="--", label=f"target {target:g}")
    floor = max(1e-30, min(target, float(np.min(np.maximum(data[:, 1], 1e-300)))) / 100)
    ax.set_ylim(floor, 1.0)
    ax.set_xlabel("sampling phase from the window centre [ps]")
    ax.set_ylabel("BER at the eye's threshold")
    ax.grid(alpha=0.3, which="both")
    ax.set_title(f"{heading(run, title, with_rx)}\nbathtub: eye width {width:.1f} ps at BER {target:g}", fontsize=9)
    ax.legend(loc="lower left", fontsize=8)
    save_whole(fig, out_path)


def crosstalk_picture(run, title, out_path):
    data = run.table("crosstalk.csv")
    with open(run.path("crosstalk.csv")) as f:
        names = f.readline().rstrip("\n").split(",")[1:]
    ui = run.value("unit interval [ps]")
    spb = int(run.value("samples per bit"))
    victim = run.table("pulse.csv")
    k0 = int(np.argmax(victim[:, 2]))
    # From five UI before the first sample of any path above 1 % of the
    # largest to thirty UI after the last one.
    magnitude = np.max(np.abs(data[:, 1:]), axis=1)
    above = np.nonzero(magnitude > 0.01 * max(float(magnitude.max()), 1e-300))[0]
    lo = max(0, int(above[0]) - 5 * spb) if above.size else 0
    hi = min(len(data), int(above[-1]) + 30 * spb) if above.size else len(data)
    hi = min(hi, lo + 80 * spb)
    data = data[lo:hi]
    k0 -= lo
    t = data[:, 0]
    fig, ax = plt.subplots(figsize=(8.0, 4.6), dpi=110)
    for i, name in enumerate(names):
        label = name.replace("_mV", "").replace("aggressor", "aggressor ")
        line, = ax.plot(t, data[:, i + 1], lw=1.2, label=f"{label}, through its own transmitter")
        samples = np.arange(k0 % spb, len(t), spb)
        ax.plot(t[samples], data[samples, i + 1], "o", ms=2.5, color=line.get_color())
    ax.plot([], [], "o", ms=2.5, color="0.3", label="at the victim's sampling phase, one per UI")
    if 0 <= k0 < len(t):
        ax.axvline(t[k0], color="0.4", lw=0.8, ls="--", label="the victim's main cursor")
    ax.axhline(0.0, color="black", lw=0.6)
    ax.set_xlabel("time [ps]")
    ax.set_ylabel("crosstalk pulse response at the victim [mV]")
    ax.grid(alpha=0.3)
    ax.legend(loc="upper right", fontsize=8)
    extra = ""
    if run.rx is not None:
        after = [f"{k.split(', ', 1)[1].rsplit(' [', 1)[0]} {v[0]:.1f} mV" for k, v in run.rx.items()
                 if k.startswith("crosstalk peak to peak after Rx")]
        if after:
            extra = "\npeak to peak after the receiver: " + "; ".join(after)
    ax.set_title(f"{heading(run, title, False)}\ncrosstalk pulse responses, UI {ui:.0f} ps{extra}", fontsize=9)
    save_whole(fig, out_path)


def rx_eye_picture(run, title, out_path):
    times, volts, counts = eye_matrix(run, "rx_eye.csv")
    rx = run.rx
    fig, ax = plt.subplots(figsize=(8.0, 5.6), dpi=110)
    density_image(fig, ax, times, volts, counts, "decisions' samples per bin (log scale)")
    ax.set_xlabel("time from the recovered sampling instant [ps]")
    ax.set_ylabel("equalised voltage after the receiver [mV]")
    height = run.value("eye height at the recovered clock [mV]", rx)
    width_ui = run.value("eye width at the recovered clock [UI]", rx)
    ui = run.value("unit interval [ps]")
    if height > 0:
        opening_cross(ax, 0.0, height, width_ui * ui, "at the recovered clock")
        state = f"eye height {height:.0f} mV, width {width_ui:.2f} UI"
    else:
        state = f"eye closed by {-height:.0f} mV"
    ber = run.value("BER", rx) or 0.0
    high = run.value("BER 95 % high", rx)
    errors = run.value("bit errors", rx) or 0.0
    compared = run.value("bits compared", rx) or 0.0
    ax.set_title(f"{heading(run, title, True)}\nafter the receiver: {state}; {errors:.0f} errors in "
                 f"{compared:.0f} bits (BER {ber:.2g}, 95 % upper {high:.2g})", fontsize=9)
    save_whole(fig, out_path)


def trailing_mean(values, share):
    """Each value's mean with those before it over the last share of the
    samples so far (at least one): on a log time axis a window that keeps
    its width on screen."""
    sums = np.concatenate([[0.0], np.cumsum(values)])
    index = np.arange(1, len(values) + 1)
    width = np.maximum(1, np.ceil(share * index)).astype(int)
    return (sums[index] - sums[index - width]) / width


def rx_adaptation_picture(run, title, out_path):
    with open(run.path("rx_out_params.csv"), newline="") as f:
        names = f.readline().rstrip("\n").split(",")
    data = run.table("rx_out_params.csv")
    t = data[:, 0]
    keep = t > 0
    fig, (ax_taps, ax_phase) = plt.subplots(2, 1, figsize=(8.0, 6.4), dpi=110, sharex=True,
                                            gridspec_kw={"height_ratios": [3, 1.4]})
    for i, name in enumerate(names):
        if name.startswith("DFE_TAP"):
            ax_taps.plot(t[keep], data[keep, i] * 1e3, lw=1.0, label=name.replace("DFE_TAP", "tap "))
    ax_taps.set_xscale("log")
    ax_taps.set_ylabel("DFE tap as applied [mV per V]")
    ax_taps.grid(alpha=0.3, which="both")
    if "CDR_PHASE" in names:
        phase = data[keep, names.index("CDR_PHASE")]
        ax_phase.plot(t[keep], phase, lw=0.5, color="#c9b3e6", label="after each AMI_GetWave")
        ax_phase.plot(t[keep], trailing_mean(phase, 0.1), lw=1.5, color="tab:purple",
                      label="mean over the last tenth of the time so far")
        ax_phase.legend(loc="lower right", fontsize=7)
    ax_phase.set_ylabel("clock phase [UI]")
    ax_phase.set_xlabel("time [ns], log scale")
    ax_phase.grid(alpha=0.3, which="both")
    lock = run.value("lock time [ns]", run.rx)
    if lock is not None and lock > 0:
        for ax in (ax_taps, ax_phase):
            ax.axvline(lock, color="0.4", lw=0.8, ls="--")
        ax_taps.plot([], [], color="0.4", lw=0.8, ls="--", label=f"clock locked, {lock:.1f} ns")
    ax_taps.legend(loc="lower left", fontsize=7, ncol=5)
    state = f"clock locked at {lock:.1f} ns" if lock is not None and lock > 0 else "clock never locked"
    ax_taps.set_title(f"{heading(run, title, True)}\nreceiver adaptation ({state})", fontsize=9)
    save_whole(fig, out_path)


def rx_jitter_picture(run, title, out_path):
    data = run.table("rx_jitter.csv")
    rx = run.rx
    fig, ax = plt.subplots(figsize=(7.0, 4.4), dpi=110)
    lo, hi, counts = data[:, 0], data[:, 1], data[:, 2]
    ax.bar(lo, counts, width=hi - lo, align="edge", color="tab:blue", edgecolor="none")
    ax.set_xlabel("recovered sampling instant against its mean [UI]")
    ax.set_ylabel("clocks per bin")
    rms = run.value("recovered clock jitter RMS [UI]", rx) or 0.0
    pp = run.value("recovered clock jitter peak to peak [UI]", rx) or 0.0
    ax.set_title(f"{heading(run, title, True)}\nrecovered clock after lock: RMS {rms:.4f} UI, "
                 f"peak to peak {pp:.4f} UI", fontsize=9)
    ax.grid(alpha=0.3)
    save_whole(fig, out_path)


METRIC_NAMES = {"com": "COM-style margin", "eye_height_ber": "eye height at the BER",
                "eye_width_ber": "eye width at the BER", "eye_height_pd": "peak-distortion eye height",
                "eye_width_pd": "peak-distortion eye width", "main_cursor": "main cursor", "isi": "ISI"}


def unit_of(column):
    """'com_dB' -> ('COM-style margin', 'dB'); a column without a unit
    suffix -> (column, '')."""
    for unit in ("dB", "mV", "ps", "UI"):
        if column.endswith("_" + unit):
            stem = column[: -len(unit) - 1]
            return METRIC_NAMES.get(stem, stem), unit
    return column, ""


def heat_map(csv_path, x_name, y_name, metric, best_x, best_y, out_path):
    try:
        with open(csv_path, newline="") as f:
            rows = list(csv.DictReader(f))
    except OSError as e:
        raise UserError(f"{csv_path}: {e.strerror}") from None
    if not rows:
        raise UserError(f"{csv_path}: no points")
    for name in (x_name, y_name, metric):
        if name not in rows[0]:
            raise UserError(f"{csv_path}: no column {name}")
    columns = list(rows[0].keys())
    metrics_from = columns.index("main_cursor_mV") if "main_cursor_mV" in columns else len(columns)
    others = [c for c in columns[:metrics_from] if c not in (x_name, y_name)]
    xs = sorted({float(r[x_name]) for r in rows})
    ys = sorted({float(r[y_name]) for r in rows})
    grid = np.full((len(ys), len(xs)), np.nan)
    for r in rows:
        i, j = ys.index(float(r[y_name])), xs.index(float(r[x_name]))
        v = float(r[metric])
        if np.isnan(grid[i, j]) or v > grid[i, j]:
            grid[i, j] = v

    fig, ax = plt.subplots(figsize=(8.0, 6.0), dpi=110)
    finite = grid[np.isfinite(grid)]
    lo, hi = (finite.min(), finite.max()) if finite.size else (0.0, 1.0)
    image = ax.imshow(np.ma.masked_invalid(grid), origin="lower", aspect="auto", cmap="viridis",
                      vmin=lo, vmax=hi, extent=[-0.5, len(xs) - 0.5, -0.5, len(ys) - 0.5])
    ax.set_xticks(range(len(xs)), [f"{x:g}" for x in xs], fontsize=7)
    ax.set_yticks(range(len(ys)), [f"{y:g}" for y in ys], fontsize=7)
    bx, by = xs.index(float(best_x)), ys.index(float(best_y))
    best = grid[by, bx]
    quantity, unit = unit_of(metric)
    unit_text = f" [{unit}]" if unit else ""
    ax.plot([bx], [by], marker="*", ms=16, color="red", markeredgecolor="white", ls="none",
            label=f"best: {x_name} {best_x}, {y_name} {best_y}")
    ax.legend(loc="lower left", fontsize=8, framealpha=0.85)
    ax.set_xlabel(f"{x_name} (its .ami value)")
    ax.set_ylabel(f"{y_name} (its .ami value)")
    fig.colorbar(image, ax=ax, label=f"{quantity}{unit_text}")
    lines = [f"{quantity}{unit_text} over {x_name} (x) and {y_name} (y)"]
    if others:
        at_best = [r for r in rows if float(r[x_name]) == float(best_x) and float(r[y_name]) == float(best_y)]
        top = max(at_best, key=lambda r: float(r[metric])) if at_best else None
        where = ", ".join(f"{o} {top[o]}" for o in others) if top else ""
        lines.append(f"each cell the best over {', '.join(others)}" + (f" (at the best point: {where})" if where else ""))
    edges = [f"{name} {value} is the end of its swept range" for name, value, values in
             ((x_name, best_x, xs), (y_name, best_y, ys)) if float(value) in (values[0], values[-1]) and len(values) > 1]
    best_line = f"best {x_name} {best_x}, {y_name} {best_y}: {best:.3f}{unit and ' ' + unit}"
    lines.append(best_line + (f" ({'; '.join(edges)})" if edges else ""))
    ax.set_title("\n".join(lines), fontsize=9)
    save_whole(fig, out_path)


def draw_run(run_dir, title, prefix):
    out_folder = os.path.dirname(prefix) or "."
    if not os.path.isdir(out_folder):
        raise UserError(f"{out_folder}: no such folder for the pictures")
    if not os.access(out_folder, os.W_OK):
        raise UserError(f"{out_folder}: Permission denied")
    run = Run(run_dir)
    pictures = []

    def draw(name, needs, function, *args):
        missing = [n for n in needs if not run.has(n)]
        if missing:
            run.note(f"no {' or '.join(missing)}: {name} not drawn")
            return
        out = f"{prefix}_{name}.png"
        function(run, title, out, *args)
        pictures.append(out)

    draw("pulse", ["pulse.csv"], pulse_picture)
    if run.value("eye height, time domain [mV]") is None:
        run.note("no time domain in this run (--no-time-domain): eye not drawn")
    else:
        draw("eye", ["eye.csv"], eye_picture)
    target = run.value("BER target")
    if target is None:
        run.note("no statistical eye at a BER in summary.csv: ber_eye and bathtub not drawn")
    else:
        figures = (target, run.value("eye height at BER [mV]"), run.value("eye width at BER [ps]"),
                   run.value("COM [dB]"), "transmitter alone" if run.rx is not None else "statistical eye")
        draw("ber_eye", ["ber_contour.csv"], contour_picture, "ber_contour.csv", figures, False)
        draw("bathtub", ["bathtub.csv"], bathtub_picture, "bathtub.csv", target, figures[2], False,
             "transmitter alone" if run.rx is not None else "eye")
    if run.exists("crosstalk.csv"):
        draw("crosstalk", ["crosstalk.csv"], crosstalk_picture)
    if run.rx is not None:
        rx = run.rx
        key = next((k for k in rx if k.startswith("eye height at BER ")), None)
        if key is None:
            run.note("rx_summary.csv has no statistical eye at a BER: rx_ber_eye not drawn")
        else:
            rx_target = float(key.split()[4].rstrip(","))
            ui = run.value("unit interval [ps]")
            width_key = key.replace("eye height", "eye width").replace("[mV]", "[UI]")
            rx_width = (run.value(width_key, rx) or 0.0) * ui
            figures = (rx_target, run.value(key, rx), rx_width, run.value("COM-style margin [dB]", rx),
                       "after the receiver")
            draw("rx_ber_eye", ["rx_ber_contour.csv"], contour_picture, "rx_ber_contour.csv", figures, True)
            draw("rx_bathtub", ["rx_bathtub.csv"], bathtub_picture, "rx_bathtub.csv", rx_target, rx_width, True,
                 "after the receiver")
        if run.value("eye height at the recovered clock [mV]", rx) is None:
            run.note("no receiver time domain in this run: rx_eye, rx_adaptation and rx_jitter not drawn")
        else:
            draw("rx_eye", ["rx_eye.csv"], rx_eye_picture)
            draw("rx_adaptation", ["rx_out_params.csv"], rx_adaptation_picture)
            draw("rx_jitter", ["rx_jitter.csv"], rx_jitter_picture)
    if run.notes:
        sys.stderr.write(f"{PROGRAM}: {run_dir}: {'; '.join(run.notes)}\n")
    print(" ".join(pictures))


def main(argv):
    try:
        if len(argv) == 9 and argv[1] == "heatmap":
            heat_map(*argv[2:])
            return 0
        if len(argv) != 4 or argv[1] in ("-h", "--help"):
            sys.stderr.write(f"usage: {PROGRAM} RUN_DIR TITLE OUT_PREFIX   (or: {PROGRAM} heatmap ...; "
                             f"see the top of {argv[0]})\n")
            return 2
        draw_run(*argv[1:])
        return 0
    except UserError as e:
        sys.stderr.write(f"{PROGRAM}: {e}\n")
        return 2
    except OSError as e:
        sys.stderr.write(f"{PROGRAM}: {e.filename or ''}: {e.strerror}\n")
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
