#!/usr/bin/env python3
"""Prints the medians of zov_bench's JSON output: ours, raw, ratio.

Every benchmark reports ours_ns/raw_ns (time per operation) or
ours_bytes/raw_bytes (memory per object), and ratio = ours / raw.  Each
column is the median over the repetitions; the range is the ratio's lowest
and highest repetition.
"""
import json
import statistics
import sys


def clean(name):
    name = name[3:] if name.startswith("BM_") else name
    for suffix in ("/manual_time", "/iterations:1"):
        name = name.replace(suffix, "")
    return name


def main(path):
    with open(path) as f:
        results = json.load(f)["benchmarks"]
    runs, order, errors = {}, [], {}
    for r in results:
        if r.get("run_type") != "iteration":
            continue
        name = clean(r["run_name"])
        if name not in runs:
            runs[name] = []
            order.append(name)
        if r.get("error_occurred"):
            errors[name] = r.get("error_message", "error")
        else:
            runs[name].append(r)

    width = max([len(n) for n in order] + [9])
    print(f"{'benchmark':<{width}}  {'ours':>10}  {'raw':>10}  {'ratio':>6}  ratio range")
    for name in order:
        reps = runs[name]
        if name in errors or not reps:
            print(f"{name:<{width}}  skipped: {errors.get(name, 'no result')}")
            continue
        unit = "ns" if "ours_ns" in reps[0] else "B"
        key = "ours_ns" if unit == "ns" else "ours_bytes"
        raw_key = key.replace("ours", "raw")
        ours = statistics.median(r[key] for r in reps)
        raw = statistics.median(r[raw_key] for r in reps)
        ratios = [r["ratio"] for r in reps]
        ratio = statistics.median(ratios)
        print(f"{name:<{width}}  {ours:>7.1f} {unit:<2}  {raw:>7.1f} {unit:<2}  {ratio:>6.2f}"
              f"  {min(ratios):.2f}-{max(ratios):.2f}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/bench.json")
