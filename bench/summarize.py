#!/usr/bin/env python3
"""Prints the ratios of one benchmark run from corvane_bench's JSON output.

    bench/summarize.py build/bench.json

With repetitions, each benchmark is taken at its best repetition (the least
disturbed by other work on the machine).
"""

import json
import re
import sys


def best_runs(path):
    """name -> the run with the smallest real time per iteration."""
    with open(path) as f:
        data = json.load(f)
    best = {}
    for run in data["benchmarks"]:
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"])
        if name not in best or run["real_time"] < best[name]["real_time"]:
            best[name] = run
    return data.get("context", {}), best


def by_argument(best, prefix):
    """{first argument: run} for the runs named prefix/<argument>."""
    out = {}
    for name, run in best.items():
        m = re.fullmatch(re.escape(prefix) + r"/(\d+)", name)
        if m:
            out[int(m.group(1))] = run
    return dict(sorted(out.items()))


def main(path):
    context, best = best_runs(path)
    print(f"host: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs at "
          f"{context.get('mhz_per_cpu', '?')} MHz (nominal), load average "
          f"{', '.join(f'{v:.1f}' for v in context.get('load_avg', []))}")

    wave = by_argument(best, "BM_AMI_GetWave")
    floor = by_argument(best, "BM_Recursion_Floor")
    if wave:
        print("\nAMI_GetWave against the floor of its recursion (32 samples per bit, NRZ)")
        print(f"  {'block':>8}  {'GetWave ns/sample':>17}  {'Msample/s':>9}  {'floor ns/sample':>15}  "
              f"{'ratio':>6}  {'heap allocs/call':>16}")
        for block, run in wave.items():
            ns = run["ns_per_sample"]
            line = f"  {block:>8}  {ns:17.3f}  {run['items_per_second'] / 1e6:9.1f}"
            if block in floor:
                f_ns = floor[block]["ns_per_sample"]
                line += f"  {f_ns:15.3f}  {ns / f_ns:6.3f}"
            else:
                line += f"  {'-':>15}  {'-':>6}"
            line += f"  {run.get('heap_allocs_per_call', float('nan')):16g}"
            print(line)

    init = by_argument(best, "BM_AMI_Init")
    init_floor = by_argument(best, "BM_AMI_Init_Floor")
    if init:
        print("\nAMI_Init cost per impulse sample, against the floor of its own work")
        base = init.get(1024, next(iter(init.values())))["ns_per_impulse_sample"]
        print(f"  {'row_size':>8}  {'ns/sample':>10}  {'vs 1024':>8}  {'floor ns':>9}  {'ratio':>6}")
        for rows, run in init.items():
            ns = run["ns_per_impulse_sample"]
            line = f"  {rows:>8}  {ns:10.2f}  {ns / base:8.2f}"
            if rows in init_floor:
                f_ns = init_floor[rows]["ns_per_impulse_sample"]
                line += f"  {f_ns:9.2f}  {ns / f_ns:6.2f}"
            print(line)
        span = [run["ns_per_impulse_sample"] for rows, run in init.items() if rows >= 1024]
        if span:
            print(f"  spread over 1024 .. {max(r for r in init if r >= 1024)}: max/min = {max(span) / min(span):.2f}")

    params = by_argument(best, "BM_ParamString_Long")
    if params or "BM_ParamString_Simulator" in best:
        print("\nRead_AmiParamBranch + Write_AmiParamBranch")
        print(f"  {'bytes':>8}  {'MB/s':>8}  {'ms':>9}  {'cost x per x4 size':>18}  "
              f"{'warnings':>8}  {'list values':>11}")
        rows = []
        if "BM_ParamString_Simulator" in best:
            rows.append(("simulator", best["BM_ParamString_Simulator"]))
        rows += [(str(size), run) for size, run in params.items()]
        previous = None
        for label, run in rows:
            seconds = run["input_bytes"] / run["bytes_per_second"]
            growth = f"{seconds / previous:18.2f}" if previous and label != "simulator" else f"{'':>18}"
            if label != "simulator":
                previous = seconds
            print(f"  {label:>8}  {run['bytes_per_second'] / 1e6:8.1f}  {seconds * 1e3:9.3f}  {growth}  "
                  f"{int(run['warnings']):8d}  {int(run['list_values']):11d}")

    one = best.get("BM_AMI_GetWave_Threads/real_time/threads:1")
    two = best.get("BM_AMI_GetWave_Threads/real_time/threads:2")
    if one and two:
        print("\nAMI_GetWave, one instance per thread (blocks of 4096)")
        print(f"  1 thread : {one['items_per_second'] / 1e6:8.1f} Msample/s")
        print(f"  2 threads: {two['items_per_second'] / 1e6:8.1f} Msample/s in all, "
              f"scaling {two['items_per_second'] / one['items_per_second']:.2f}x")

    eyes = {name: run for name, run in best.items() if name.startswith("BM_StatisticalEye_")}
    if eyes:
        print("\nStatistical eye of one sweep point (64-UI pulse, 4 aggressors, 32 phases per UI), one core")
        for name, run in sorted(eyes.items()):
            ms = run["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
            print(f"  {name[len('BM_StatisticalEye_'):]:<32} {ms:8.2f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build/bench.json"))
