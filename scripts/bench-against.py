#!/usr/bin/env python3
"""Prints, per benchmark, the median time per operation (ours_ns) of the
runs named before=FILE and after=FILE, and after / before; then the same
for the ratio to the raw Lua API measured in the same iterations, which
the machine's load changes less."""
import json
import statistics
import sys


def clean(name):
    name = name[3:] if name.startswith("BM_") else name
    return name.replace("/manual_time", "").replace("/iterations:1", "")


def main(args):
    times, order = {}, []
    for arg in args:
        side, path = arg.split("=", 1)
        with open(path) as f:
            for r in json.load(f)["benchmarks"]:
                if r.get("run_type") != "iteration" or r.get("error_occurred") or "ours_ns" not in r:
                    continue
                name = clean(r["run_name"])
                if name not in times:
                    times[name] = {"before": [], "after": [], "before ratio": [], "after ratio": []}
                    order.append(name)
                times[name][side].append(r["ours_ns"])
                times[name][side + " ratio"].append(r["ratio"])
    width = max([len(n) for n in order] + [9])
    print(f"{'benchmark':<{width}}  {'before ns':>10}  {'after ns':>10}  {'after/before':>12}"
          f"  {'ratio before':>12}  {'ratio after':>11}")
    for name in order:
        before, after = times[name]["before"], times[name]["after"]
        if not before or not after:
            continue
        b, a = statistics.median(before), statistics.median(after)
        rb = statistics.median(times[name]["before ratio"])
        ra = statistics.median(times[name]["after ratio"])
        print(f"{name:<{width}}  {b:>10.1f}  {a:>10.1f}  {a / b:>12.3f}  {rb:>12.2f}  {ra:>11.2f}")


if __name__ == "__main__":
    main(sys.argv[1:])
