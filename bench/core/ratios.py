#!/usr/bin/env python3
"""Runs bench_core and prints each measurement as a ratio to its memcpy baseline.

Usage: bench/core/ratios.py [path/to/bench_core] [repetitions]

Converters: memcpy speed / converter speed would be the time ratio the other way
round, so each converter's figure is its bytes per second over memcpy's (1.0 is as
fast as memcpy). The transfer passes: time of the pass over the time of memcpy of
its bytes (1.0 is as fast as memcpy). Medians of interleaved repetitions, since the
machine is shared.
"""
import json
import subprocess
import sys
import tempfile


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/default/bench/core/bench_core"
    repetitions = sys.argv[2] if len(sys.argv) > 2 else "9"
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([binary, "--benchmark_min_time=0.1", "--benchmark_repetitions=" + repetitions,
                        "--benchmark_enable_random_interleaving=true", "--benchmark_report_aggregates_only=true",
                        "--benchmark_format=json", "--benchmark_out=" + out.name],
                       check=True, stdout=subprocess.DEVNULL)
        runs = json.load(open(out.name))["benchmarks"]
    median = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}
    copy = median.pop("memcpy/8192")
    print(f"{'memcpy/8192':42} {copy:7.0f} ns")
    for name in sorted(n for n in median if n.startswith("Copy")):
        print(f"{name:42} {median[name]:7.0f} ns   speed {copy / median[name]:.2f} of memcpy")
    pass_copy = median.pop("DataTransfer_memcpy/240")
    print(f"{'DataTransfer_memcpy/240':42} {pass_copy:7.0f} ns")
    for name in sorted(n for n in median if n.startswith("DataTransfer")):
        print(f"{name:42} {median[name]:7.0f} ns   time {median[name] / pass_copy:.2f} x memcpy")


if __name__ == "__main__":
    main()
