#!/usr/bin/env python3
"""Compares two amisim summary.csv files (quantity,channel,channel_tx,unit).

    scripts/compare_summary.py LINUX.csv WINDOWS.csv [RELATIVE_TOLERANCE]

The rows must name the same quantities in the same order with the same
units, empty fields must match, and every number must agree within the
relative tolerance (default 1e-6: the two builds' FFTs agree to rounding,
far inside the summary's printed digits). Exits 1 naming each difference.
"""
import csv
import sys


def rows(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))


def main():
    a_path, b_path = sys.argv[1], sys.argv[2]
    tolerance = float(sys.argv[3]) if len(sys.argv) > 3 else 1e-6
    a, b = rows(a_path), rows(b_path)
    faults = []
    if len(a) != len(b) or len(a) < 2:
        faults.append(f"{len(a)} rows against {len(b)}")
    for ra, rb in zip(a, b):
        if len(ra) != len(rb) or ra[0] != rb[0] or ra[-1] != rb[-1]:
            faults.append(f"row {ra} against {rb}")
            continue
        for x, y in zip(ra[1:-1], rb[1:-1]):
            if x == y:
                continue
            try:
                fx, fy = float(x), float(y)
            except ValueError:
                faults.append(f"{ra[0]}: {x!r} against {y!r}")
                continue
            if abs(fx - fy) > tolerance * max(abs(fx), abs(fy)) + 1e-12:
                faults.append(f"{ra[0]}: {x} against {y}")
    for f in faults:
        print(f"summary differs: {f}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
