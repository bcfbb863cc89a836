#!/usr/bin/env python3
"""The plotting scripts on what amisim runs really write: every picture the
files allow, one line on standard error naming what is left out, no
traceback and no library warning for a user's mistake.

    plot_scripts_test.py AMISIM SOURCE_DIR BUILD_DIR

Exit 0 when every case holds, 1 otherwise, 77 (skipped) without matplotlib.
"""
import os
import shutil
import subprocess
import sys
import tempfile

AMISIM, SOURCE, BUILD = sys.argv[1:4]
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
PLOT = os.path.join(SOURCE, "host/reports/plot_amisim.py")
CHECK_PLOT = os.path.join(SOURCE, "host/reports/plot_check.py")
TX = os.path.join(BUILD, "corvane_q4_vtr_ami_tx.ibs")
RX = os.path.join(BUILD, "corvane_ami_rx.ibs")
failures = []


def run(args):
    done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


def amisim(*args):
    status, out, err = run([AMISIM, "--no-progress", *args, TX])
    if status != 0:
        raise SystemExit(f"amisim {' '.join(args)} failed: {err.strip()}")


def expect(case, condition, detail):
    if not condition:
        failures.append(f"{case}: {detail}")


def is_png(path):
    with open(path, "rb") as f:
        return f.read(8) == b"\x89PNG\r\n\x1a\n" and os.path.getsize(path) > 10000


def plot(case, script, args, status, pictures, stderr_has):
    """Runs a script; checks its status, the pictures it names and writes,
    and that its standard error is one line holding each of stderr_has (or
    nothing when stderr_has is empty)."""
    got, out, err = run([PYTHON, script, *args])
    expect(case, got == status, f"exit {got}, expected {status}; stderr: {err.strip()}")
    expect(case, "Traceback" not in err and "Warning" not in err, f"stderr: {err}")
    lines = err.splitlines()
    if stderr_has:
        expect(case, len(lines) == 1, f"{len(lines)} lines on stderr: {err}")
        for text in stderr_has:
            expect(case, text in err, f"stderr lacks {text!r}: {err}")
    else:
        expect(case, not lines, f"stderr: {err}")
    named = out.split()
    expect(case, sorted(os.path.basename(p) for p in named) == sorted(pictures),
           f"pictures {named}, expected {pictures}")
    for p in named:
        expect(case, is_png(p), f"{p} is not a whole PNG")


def main():
    try:
        subprocess.run([PYTHON, "-c", "import matplotlib, numpy"], check=True, capture_output=True)
    except subprocess.CalledProcessError:
        print("skipped: matplotlib or numpy missing for " + PYTHON)
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        stat_rx = os.path.join(tmp, "stat_rx")
        amisim("--no-time-domain", "--rx", RX, "-o", stat_rx)
        plot("statistical only, with a receiver", PLOT, [stat_rx, "t", f"{tmp}/a"], 0,
             ["a_pulse.png", "a_ber_eye.png", "a_bathtub.png", "a_rx_ber_eye.png", "a_rx_bathtub.png"],
             ["eye not drawn", "rx_eye, rx_adaptation and rx_jitter not drawn"])

        # A statistical-only run of PAM4, and beside its files the
        # time-domain files of an earlier full run, an hour older (copied
        # in, or left by an amisim that did not clear its folder): named and
        # not drawn.
        full = os.path.join(tmp, "full")
        amisim("--bits", "20000", "-o", full)
        mixed = os.path.join(tmp, "mixed")
        amisim("--no-time-domain", "--modulation", "pam4", "-o", mixed)
        for name in ("eye.csv", "waveform.csv", "bathtub_time_domain.csv"):
            shutil.copyfile(os.path.join(full, name), os.path.join(mixed, name))
            path = os.path.join(mixed, name)
            os.utime(path, (os.path.getmtime(path) - 3600,) * 2)
        plot("earlier run's files in the folder", PLOT, [mixed, "t", f"{tmp}/m"], 0,
             ["m_pulse.png", "m_ber_eye.png", "m_bathtub.png"], ["left by an earlier run", "eye.csv"])

        channels = os.path.join(tmp, "channels")
        subprocess.run([PYTHON, os.path.join(SOURCE, "scripts/touchstone_example.py"), channels], check=True,
                       capture_output=True)
        link = os.path.join(tmp, "link")
        amisim("--bits", "12000", "--channel", f"{channels}/backplane.s4p", "--fext", f"{channels}/fext.s4p",
               "--rx", RX, "-o", link)
        plot("receiver and crosstalk", PLOT, [link, "t", f"{tmp}/l"], 0,
             [f"l_{n}.png" for n in ("pulse", "eye", "ber_eye", "bathtub", "crosstalk", "rx_ber_eye", "rx_bathtub",
                                      "rx_eye", "rx_adaptation", "rx_jitter")], [])

        for case, args, message in [
            ("missing folder", [f"{tmp}/none", "t", f"{tmp}/x"], "no such folder"),
            ("a file, not a folder", [f"{mixed}/summary.csv", "t", f"{tmp}/x"], "not a folder"),
            ("a folder without a run", [channels, "t", f"{tmp}/x"], "no summary.csv"),
            ("pictures into a missing folder", [mixed, "t", f"{tmp}/none/x"], "no such folder for the pictures"),
            ("too few arguments", [mixed], "usage"),
        ]:
            plot(case, PLOT, args, 2, [], [message])
        plot("check folder without flows_agree.csv", CHECK_PLOT, [mixed], 2, [], ["no flows_agree.csv"])
        plot("check of a missing folder", CHECK_PLOT, [f"{tmp}/none"], 2, [], ["no such folder"])
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
