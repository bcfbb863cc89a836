#!/usr/bin/env python3
"""Runs the command blocks of a README in order and checks what they print.

    readme_blocks.py README TREE [--log FILE] [--pictures-into DIR]

Every command block of README (fenced with ``` or indented by four spaces)
runs with bash -e -o pipefail in TREE (a fresh copy of the project), one
after the other, so that a block sees what the blocks before it made. HTML
comments just before a block or after it steer the test; they do not show
when the README is read:

  <!-- readme-test: skip REASON -->
        before a block: not run (it needs what a test machine lacks; the
        reason is printed with it)
  <!-- readme-test: output -->
        before a block: not a command but the output of the command block
        before it; each of its lines must be a line of that output (runs of
        spaces count as one)
  <!-- readme-test: expect [after "MARK"] "TEXT" [#N] = VALUE [+-TOL] -->
        after a block: the first line of its output holding TEXT (past the
        first line holding MARK) has as its N-th number after TEXT (default
        the first) VALUE, within TOL (default half a unit of VALUE's last
        printed digit: 94 is 93.5 to 94.5, 3.7e-6 is 3.65e-6 to 3.75e-6)
  <!-- readme-test: picture PATH -->
        before an image: the picture is drawn as PATH (in TREE) by a command
        block; every image of the README needs one

A line per block; a failing block, expectation or picture is named with its
line in the README and ends the run with status 1 (2 for a malformed
marker). --pictures-into DIR copies each declared picture to the image's own
path under DIR (to refresh the README's pictures).
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

MARKER = re.compile(r"^\s*<!--\s*readme-test:\s*(\w+)\s*(.*?)\s*-->\s*$")
NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?")
IMAGE = re.compile(r"!\[[^\]]*\]\(([^)]+)\)")
BLOCK_SECONDS = 1200


class MarkerError(Exception):
    pass


class Block:
    def __init__(self, line, text, kind):
        self.line, self.text, self.kind = line, text, kind  # kind: command, output
        self.skip = None
        self.expects = []
        self.output = None


def parse(readme):
    """The README's blocks in order, with their markers; and its images with
    their declared pictures."""
    with open(readme) as f:
        lines = f.read().split("\n")
    blocks, images = [], []
    pending = {}  # markers for the next block or image
    i = 0
    previous_blank = True
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line)
        if m:
            word, rest = m.group(1), m.group(2)
            if word == "skip":
                if not rest:
                    raise MarkerError(f"line {i + 1}: skip needs its reason")
                pending["skip"] = rest
            elif word == "output":
                pending["output"] = True
            elif word == "picture":
                if not rest:
                    raise MarkerError(f"line {i + 1}: picture needs the path it is drawn as")
                pending["picture"] = rest
            elif word == "expect":
                commands = [b for b in blocks if b.kind == "command"]
                if not commands:
                    raise MarkerError(f"line {i + 1}: expect before any command block")
                commands[-1].expects.append((i + 1, parse_expect(rest, i + 1)))
            else:
                raise MarkerError(f"line {i + 1}: unknown marker {word!r}")
            i += 1
            continue
        if line.startswith("```"):
            start = i
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            i += 1
            blocks.append(new_block(start + 1, "\n".join(body), pending))
            previous_blank = False
            continue
        if previous_blank and line.startswith("    ") and line.strip():
            start = i
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            blocks.append(new_block(start + 1, "\n".join(body), pending))
            previous_blank = True
            continue
        for path in IMAGE.findall(line):
            images.append((i + 1, path, pending.pop("picture", None)))
        previous_blank = not line.strip()
        i += 1
    if pending:
        raise MarkerError(f"markers at the end of the README apply to nothing: {sorted(pending)}")
    return blocks, images


def new_block(line, text, pending):
    block = Block(line, text, "output" if pending.pop("output", False) else "command")
    block.skip = pending.pop("skip", None)
    if "picture" in pending:
        raise MarkerError(f"line {line}: a picture marker before a block, not an image")
    return block


def parse_expect(text, line):
    """expect [after "MARK"] "TEXT" [#N] = VALUE [+-TOL]."""
    m = re.fullmatch(r'(?:after\s+"([^"]*)"\s+)?"([^"]+)"\s*(?:#(\d+)\s*)?=\s*(\S+)(?:\s*(?:\+-|±)\s*(\S+))?',
                     text)
    if not m:
        raise MarkerError(f'line {line}: expect wants [after "MARK"] "TEXT" [#N] = VALUE [+-TOL], not {text!r}')
    mark, label, nth, value, tol = m.groups()
    if not NUMBER.fullmatch(value):
        raise MarkerError(f"line {line}: {value!r} is not a number")
    if tol is None:
        mantissa, _, exponent = value.lower().partition("e")
        decimals = len(mantissa.split(".")[1]) if "." in mantissa else 0
        tol = 0.5 * 10 ** (int(exponent or 0) - decimals)
    return mark, label, int(nth or 1), float(value), float(tol), value


def squeeze(text):
    return " ".join(text.split())


def check_expect(output, expect):
    """None when the output holds the figure, else what it holds."""
    mark, label, nth, value, tol, written = expect
    lines = [squeeze(line) for line in output.split("\n")]
    if mark is not None:
        at = next((k for k, line in enumerate(lines) if squeeze(mark) in line), None)
        if at is None:
            return f'no line holds "{mark}"'
        lines = lines[at + 1:]
    wanted = squeeze(label)
    for line in lines:
        if wanted in line:
            numbers = NUMBER.findall(line[line.index(wanted) + len(wanted):])
            if len(numbers) < nth:
                return f'"{line}" has no number #{nth} after "{label}"'
            got = float(numbers[nth - 1])
            if abs(got - value) <= tol * (1 + 1e-9):
                return None
            return f'"{label}" is {numbers[nth - 1]}, the README says {written} (+-{tol:g}): "{line}"'
    return f'no line holds "{label}"'


def run_block(block, tree, log):
    script = "set -eo pipefail\n" + block.text + "\n"
    started = time.monotonic()
    try:
        done = subprocess.run(["bash", "-c", script], cwd=tree, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=BLOCK_SECONDS)
        status, output = done.returncode, done.stdout.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        status, output = f"no end within {BLOCK_SECONDS} s", (e.stdout or b"").decode(errors="replace")
    seconds = time.monotonic() - started
    log.write(f"==== README.md:{block.line} ({seconds:.1f} s, status {status})\n{block.text}\n---- output\n{output}\n")
    log.flush()
    return status, output, seconds


def first_line(text):
    line = text.strip().split("\n")[0]
    return line if len(line) <= 70 else line[:67] + "..."


def main(argv):
    args = argv[1:]
    log_path, pictures_into = None, None
    while len(args) > 2:
        if args[-2] == "--log":
            log_path = args[-1]
        elif args[-2] == "--pictures-into":
            pictures_into = args[-1]
        else:
            break
        args = args[:-2]
    if len(args) != 2:
        sys.stderr.write("usage: readme_blocks.py README TREE [--log FILE] [--pictures-into DIR]\n")
        return 2
    readme, tree = args
    try:
        blocks, images = parse(readme)
    except MarkerError as e:
        sys.stderr.write(f"{readme}: {e}\n")
        return 2
    failures = []
    log = open(log_path, "w") if log_path else open(os.devnull, "w")
    last_command = None
    ran = skipped = 0
    for block in blocks:
        where = f"README.md:{block.line}"
        if block.kind == "output":
            if last_command is None or last_command.output is None:
                failures.append(f"{where}: an output block after no command block that ran")
                continue
            have = {squeeze(line) for line in last_command.output.split("\n")}
            missing = [line for line in block.text.split("\n") if line.strip() and squeeze(line) not in have]
            state = "ok" if not missing else "FAILED"
            print(f"{where:16} {state:8}        output of README.md:{last_command.line}")
            for line in missing:
                failures.append(f"{where}: README.md:{last_command.line} did not print: {line.strip()}")
            continue
        last_command = block
        if block.skip:
            skipped += 1
            print(f"{where:16} skipped         {first_line(block.text)}  ({block.skip})")
            continue
        status, output, seconds = run_block(block, tree, log)
        ran += 1
        block.output = output
        if status != 0:
            print(f"{where:16} FAILED {seconds:6.1f} s {first_line(block.text)}")
            tail = "\n".join(output.rstrip().split("\n")[-15:])
            failures.append(f"{where}: exit status {status}; the last lines of its output:\n{tail}")
            break
        bad = [(line, why) for line, e in block.expects if (why := check_expect(output, e)) is not None]
        print(f"{where:16} {'ok' if not bad else 'FAILED':6} {seconds:6.1f} s {first_line(block.text)}"
              + (f"  ({len(block.expects)} figures)" if block.expects else ""))
        failures += [f"README.md:{line}: {why}" for line, why in bad]
    for line, path, picture in images:
        if picture is None:
            failures.append(f"README.md:{line}: {path} has no picture marker naming the command's picture")
        elif not os.path.isfile(os.path.join(tree, picture)):
            failures.append(f"README.md:{line}: {picture} was not drawn by the README's commands")
        elif pictures_into:
            target = os.path.join(pictures_into, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(tree, picture), target)
    log.close()
    for f in failures:
        print(f"FAIL {f}")
    print(f"README: {ran} blocks run, {skipped} skipped, {len(images)} pictures, "
          f"{len(failures)} failures" + (f" (log: {shlex.quote(log_path)})" if log_path else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
