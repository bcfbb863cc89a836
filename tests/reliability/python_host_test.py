#!/usr/bin/python3
"""Both built models driven as a Python IBIS-AMI host drives them.

Reads each package (.ibs, .ami) with a strict reading of its own: in the
.ibs no tab, no line past 80 columns, keywords only in column 1 and no
bracket anywhere else (a host that takes any "[" for a keyword stops on
one in free text); in the .ami every String value quoted and every List's
Default equal to its first entry (a host that strips the quotes of List
entries but not of the Default falls back to the first entry). Loads each
library through ctypes, decodes msg and AMI_parameters_out after every call
without a null check, as such hosts do, and drives the same instances in
their order: AMI_Init, 5,020 bits of a +-0.5 V square wave with no channel,
a channel probe, then the data in blocks of whole bits with one clock
buffer of bits plus a few entries that is never cleared. The channel is a
20 dB lossy line built here with numpy (minimum phase from the folded real
cepstrum). After the stated bound the receiver's decisions at its clocks
are all right and its eye is open.

    python_host_test.py BUILD_DIR
"""
import ctypes
import os
import re
import sys

import numpy as np

SPB = 32
BIT_TIME = 100e-12
DT = BIT_TIME / SPB
RECOVERY_BITS = 8000  # the receiver's stated recovery bound after any history
COUNTED_BITS = 6000
BLOCK_BITS = 100
SPARE_CLOCKS = 4

FREE_TEXT = {"notes", "disclaimer", "copyright", "source"}

failures = {}


def check(ok, what):
    """Counts a failure; each distinct one is printed once."""
    if not ok:
        if what not in failures:
            print("FAIL: " + what)
        failures[what] = failures.get(what, 0) + 1


# --------------------------------------------------------------------------
# The packages, read strictly.

def read_ibs(path):
    """The Executable lines of [Algorithmic Model]: {platform: (library, ami)}."""
    name = os.path.basename(path)
    executables = {}
    section = None
    ended = False
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        where = "%s:%d" % (name, number)
        check("\t" not in line, where + ": a tab")
        # Free text and comments within 80 columns; keyword and data lines
        # within IBIS's own 120 (an Executable line names two files).
        free = line.startswith("|") or (section in FREE_TEXT and not line.startswith("["))
        check(len(line) <= (80 if free else 120), where + ": %d columns" % len(line))
        if line.startswith("["):
            close = line.find("]")
            check(close > 0, where + ": a keyword without ]")
            section = line[1:close].strip().lower()
            rest = line[close + 1:]
            check("[" not in rest and "]" not in rest, where + ": a bracket after the keyword")
            if section == "end":
                ended = True
            continue
        check("[" not in line and "]" not in line,
              where + ": a bracket outside column 1" + (" in free text" if section in FREE_TEXT else ""))
        words = line.split()
        if section == "algorithmic model" and words and words[0] == "Executable":
            check(len(words) == 4, where + ": Executable needs platform, library and .ami")
            if len(words) == 4:
                executables[words[1]] = (words[2], words[3])
    check(ended, name + ": no [End]")
    return executables


def ami_tokens(text):
    pos = 0
    while pos < len(text):
        c = text[pos]
        if c == "|":
            end = text.find("\n", pos)
            pos = len(text) if end < 0 else end
        elif c.isspace():
            pos += 1
        elif c in "()":
            yield c
            pos += 1
        elif c == '"':
            end = text.find('"', pos + 1)
            if end < 0:
                raise ValueError("an unended string")
            yield text[pos:end + 1]
            pos = end + 1
        else:
            m = re.match(r'[^\s()"|]+', text[pos:])
            yield m.group(0)
            pos += len(m.group(0))


def read_ami(path):
    """The tree as nested lists: [name, child, ...], leaves as strings."""
    with open(path, encoding="ascii") as f:
        tokens = list(ami_tokens(f.read()))
    stack = [[]]
    for t in tokens:
        if t == "(":
            stack.append([])
        elif t == ")":
            node = stack.pop()
            stack[-1].append(node)
        else:
            stack[-1].append(t)
    check(len(stack) == 1 and len(stack[0]) == 1, os.path.basename(path) + ": not one tree")
    return stack[0][0]


def parameters(branch, path=()):
    """(path, name, {leaf: [values]}) of every parameter under branch."""
    for child in branch[1:]:
        if not isinstance(child, list):
            continue
        leaves = {c[0]: c[1:] for c in child[1:] if isinstance(c, list) and c and isinstance(c[0], str)}
        if "Usage" in leaves:
            yield path, child[0], leaves
        else:
            yield from parameters(child, path + (child[0],))


def unquote(v):
    return v[1:-1] if len(v) >= 2 and v[0] == '"' and v[-1] == '"' else v


def check_ami(tree, name):
    """The In parameters with the default that a host which strips the quotes
    of List entries but not of the Default ends up with."""
    model = [c for c in tree[1:] if isinstance(c, list) and c[0] == "Model_Specific"]
    check(len(model) == 1, name + ": one Model_Specific branch")
    chosen = []
    for path, pname, leaves in parameters(tree):
        where = "%s: %s" % (name, pname)
        ptype = leaves.get("Type", [""])[0]
        usage = leaves.get("Usage", [""])[0]
        if ptype == "String":
            for leaf in ("Value", "Default", "List", "Range", "Corner"):
                for v in leaves.get(leaf, []):
                    check(isinstance(v, str) and v.startswith('"') and v.endswith('"'),
                          where + ": String %s %s not quoted" % (leaf, v))
        if "List" in leaves and "Default" in leaves:
            entries = leaves["List"]
            default = leaves["Default"][0]
            check(unquote(default) == unquote(entries[0]), where + ": Default is not the List's first entry")
        if usage in ("In", "InOut") and path[:1] == ("Model_Specific",):
            if "Default" in leaves:
                written = leaves["Default"][0]
                stripped = [unquote(e) for e in leaves.get("List", [])]
                value = written if not stripped or written in stripped else stripped[0]
            elif "List" in leaves:
                value = unquote(leaves["List"][0])
            else:
                value = leaves.get("Value", ["0"])[0]
            intended = unquote(leaves["Default"][0]) if "Default" in leaves else unquote(value)
            check(unquote(value) == intended, where + ": a host reads the default as %s" % value)
            chosen.append((pname, unquote(value), ptype))
    return chosen


def parameters_in(root, chosen):
    return "(" + root + "".join(
        " (%s %s)" % (n, '"%s"' % v if t == "String" else v) for n, v, t in chosen) + ")"


# --------------------------------------------------------------------------
# The models through ctypes.

D = ctypes.POINTER(ctypes.c_double)
P = ctypes.POINTER(ctypes.c_char_p)


def load(path):
    lib = ctypes.CDLL(path)
    lib.AMI_Init.restype = ctypes.c_long
    lib.AMI_Init.argtypes = [D, ctypes.c_long, ctypes.c_long, ctypes.c_double, ctypes.c_double,
                             ctypes.c_char_p, P, ctypes.POINTER(ctypes.c_void_p), P]
    lib.AMI_GetWave.restype = ctypes.c_long
    lib.AMI_GetWave.argtypes = [D, ctypes.c_long, D, P, ctypes.c_void_p]
    lib.AMI_Close.restype = ctypes.c_long
    lib.AMI_Close.argtypes = [ctypes.c_void_p]
    return lib


def text_of(p, what, limit=2000):
    """p.value.decode() as the host does it; a null fails the run, and so does
    a text that is empty, long or not printable."""
    check(p.value is not None, what + " is null")
    if p.value is None:
        return ""
    s = p.value.decode("ascii", "replace")
    check(0 < len(s) <= limit, what + " is %d characters long" % len(s))
    check(all(0x20 <= ord(c) < 0x7F or c == "\n" for c in s), what + " holds a character that is not text")
    return s


def refusals(lib, name):
    """Calls a host can get wrong: each leaves readable strings."""
    impulse = (ctypes.c_double * 64)()
    for label, interval, handle_given in (("sample_interval 0", 0.0, True), ("null handle", DT, False)):
        out = ctypes.c_char_p()
        msg = ctypes.c_char_p()
        handle = ctypes.c_void_p()
        r = lib.AMI_Init(impulse, 64, 0, interval, BIT_TIME, b"(" + name.encode() + b")", ctypes.byref(out),
                         ctypes.byref(handle) if handle_given else None, ctypes.byref(msg))
        check(r == 0, "%s: AMI_Init with %s returned %d" % (name, label, r))
        text_of(out, "%s AMI_Init's AMI_parameters_out with %s" % (name, label))
        text_of(msg, "%s AMI_Init's msg with %s" % (name, label))
        if handle_given:
            wave = (ctypes.c_double * 64)()
            clocks = (ctypes.c_double * 8)()
            p = ctypes.c_char_p()
            lib.AMI_GetWave(wave, 64, clocks, ctypes.byref(p), handle)
            text_of(p, "%s AMI_GetWave's AMI_parameters_out after a refused AMI_Init" % name)
            lib.AMI_Close(handle)


class Model:
    def __init__(self, lib, name, params_in, impulse):
        self.lib = lib
        self.name = name
        self.impulse = (ctypes.c_double * len(impulse))(*impulse)
        out = ctypes.c_char_p()
        msg = ctypes.c_char_p()
        self.handle = ctypes.c_void_p()
        self.lib.AMI_Init(self.impulse, len(impulse), 0, DT, BIT_TIME, params_in.encode("ascii"),
                          ctypes.byref(out), ctypes.byref(self.handle), ctypes.byref(msg))
        self.params_out = text_of(out, name + " AMI_Init's AMI_parameters_out")
        self.message = text_of(msg, name + " AMI_Init's msg")
        check(self.params_out.startswith("(" + name), name + ": output string without its root")
        self.clock_buffer = (ctypes.c_double * (BLOCK_BITS + SPARE_CLOCKS))()
        self.samples = 0

    def get_wave(self, wave):
        """The waveform through AMI_GetWave in blocks of BLOCK_BITS bits; the
        clock times (up to each list's -1) and each call's Out string."""
        out = np.array(wave, dtype=np.float64)
        clocks = []
        n = BLOCK_BITS * SPB
        for at in range(0, len(out), n):
            block = np.ascontiguousarray(out[at:at + n])
            p = ctypes.c_char_p()
            self.lib.AMI_GetWave(block.ctypes.data_as(D), len(block), self.clock_buffer, ctypes.byref(p),
                                 self.handle)
            text_of(p, self.name + " AMI_GetWave's AMI_parameters_out")
            out[at:at + len(block)] = block
            start = self.samples * DT
            self.samples += len(block)
            for k, t in enumerate(self.clock_buffer):
                if t == -1.0:
                    break
                check(start - BIT_TIME <= t <= self.samples * DT,
                      "%s: clock %g outside its block" % (self.name, t))
                clocks.append(t)
            else:
                check(False, self.name + ": no -1 within the clock buffer")
        check(np.all(np.isfinite(out)), self.name + ": a sample that is not finite")
        return out, np.array(clocks)

    def close(self):
        self.lib.AMI_Close(self.handle)


# --------------------------------------------------------------------------
# The link.

def line(loss_db=20.0, skin=0.3, delay=250e-12, length=2048):
    """Impulse response [V/s] of |H| = exp(-(k_s sqrt f + k_d f)), minimum
    phase, the loss loss_db at half the bit rate, delayed."""
    n = 1 << 16
    f = np.arange(n // 2 + 1) / (n * DT)
    x = f * 2.0 * BIT_TIME
    log_mag = -loss_db * (skin * np.sqrt(x) + (1.0 - skin) * x) * np.log(10.0) / 20.0
    cepstrum = np.fft.irfft(log_mag, n)
    fold = np.zeros(n)
    fold[0] = fold[n // 2] = 1.0
    fold[1:n // 2] = 2.0
    response = np.fft.irfft(np.exp(np.fft.rfft(cepstrum * fold)), n)
    d = int(round(delay / DT))
    h = np.zeros(length)
    h[d:] = response[:length - d] / DT
    return h


def convolve(x, h):
    m = 1 << (len(x) + len(h)).bit_length()
    return np.fft.irfft(np.fft.rfft(x, m) * np.fft.rfft(h * DT, m), m)[:len(x)]


def nrz(bits, amplitude):
    return np.repeat(np.where(np.asarray(bits) != 0, amplitude, -amplitude), SPB).astype(np.float64)


def prbs15(count):
    state = 0x7FFF
    bits = np.zeros(count, dtype=np.uint8)
    for i in range(count):
        bit = ((state >> 14) ^ (state >> 13)) & 1
        state = ((state << 1) | bit) & 0x7FFF
        bits[i] = bit
    return bits


def decide(wave, clocks, start):
    """Values at the sampling instants (clock + T/2) of the clocks after start [s]."""
    t = (clocks + 0.5 * BIT_TIME - start) / DT
    t = t[(t >= 0.0) & (t < len(wave) - 1)]
    i = np.floor(t).astype(int)
    frac = t - i
    return wave[i] * (1.0 - frac) + wave[i + 1] * frac


def run_link(build, packages, amplitude):
    tx_lib, tx_name, tx_in = packages["tx"]
    rx_lib, rx_name, rx_in = packages["rx"]
    h = line()
    tx = Model(tx_lib, tx_name, tx_in, h)
    rx = Model(rx_lib, rx_name, rx_in, np.array(tx.impulse[:]))

    # The probes: a square wave of 8-bit halves at +-0.5 V with no channel,
    # then the channel's response to a step from the transmitter.
    square = nrz((np.arange(5020) // 8) % 2 == 0, 0.5)
    tx.get_wave(square)
    rx.get_wave(square)
    step = np.concatenate([np.zeros(20, dtype=np.uint8), np.ones(300, dtype=np.uint8)])
    sent, _ = tx.get_wave(nrz(step, 0.5))
    rx.get_wave(convolve(sent, h))
    data_start = rx.samples * DT

    bits = prbs15(RECOVERY_BITS + COUNTED_BITS)
    sent, _ = tx.get_wave(nrz(bits, amplitude))
    wave, clocks = rx.get_wave(convolve(sent, h))
    values = decide(wave, clocks, data_start)
    decisions = (values > 0.0).astype(np.uint8)
    tx.close()
    rx.close()

    # The latency from the counted clocks: the lag that matches best.
    first = RECOVERY_BITS
    best = min(range(64), key=lambda lag: np.count_nonzero(
        decisions[first:first + 2000] != bits[first - lag:first + 2000 - lag]))
    counted = decisions[first:len(bits) + best]
    truth = bits[first - best:len(bits)][:len(counted)]
    errors = int(np.count_nonzero(counted != truth))
    v = values[first:first + len(counted)]
    eye = float(v[truth == 1].min() - v[truth == 0].max())
    label = "stimulus +-%g V" % amplitude
    print("%s: latency %d bits, %d errors in %d bits after %d, eye %.3f V" %
          (label, best, errors, len(counted), RECOVERY_BITS, eye))
    check(len(counted) > COUNTED_BITS - 100, label + ": too few decisions")
    check(errors == 0, label + ": %d errors after the recovery bound" % errors)
    check(eye > 0.5 * amplitude, label + ": eye %.3f V not open" % eye)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    packages = {}
    for role, stem in (("tx", "corvane_q4_vtr_ami_tx"), ("rx", "corvane_ami_rx")):
        ibs = os.path.join(build, stem + ".ibs")
        executables = read_ibs(ibs)
        check("Linux_gcc_64" in executables, stem + ".ibs: no Linux_gcc_64 Executable")
        library, ami = executables.get("Linux_gcc_64", (stem + ".so", stem + ".ami"))
        tree = read_ami(os.path.join(build, ami))
        check(tree[0] == stem, "%s: root %s" % (ami, tree[0]))
        chosen = check_ami(tree, ami)
        packages[role] = (load(os.path.join(build, library)), tree[0], parameters_in(tree[0], chosen))
    for role in ("tx", "rx"):
        refusals(packages[role][0], packages[role][1])
    for amplitude in (0.5, 1.0):
        run_link(build, packages, amplitude)
    if failures:
        print("%d failures" % sum(failures.values()))
        return 1
    print("both models driven as a Python host drives them: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
